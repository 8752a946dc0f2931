// The table of operations through which a session speaks to its provider: one table per provider
// (ByteDance, Tencent Cloud, Baidu), defined next to that provider's wire format. The session calls
// nothing else of a provider, so its own code stays the same for all three.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "asr/config.hpp"
#include "asr/endpoint.hpp"
#include "asr/websocket.hpp"
#include "asr/ws_options.hpp"
#include "support/expected.hpp"
#include "support/gzip.hpp"

namespace zorbel::asr {

// A provider's first message: text (Baidu's START frame) or binary (ByteDance's full request).
using StartMessage = WsMessage;

// Every `config` an operation gets is a configuration of the table's own provider. Operations keep
// no state: several sessions run them at once.
struct ProviderOps {
    // The provider's service, where connections go unless the caller's options name another place.
    Endpoint (*endpoint)();

    // The opening handshake to `endpoint`: request target and headers, authentication included.
    // Runs once per session on the task that opens it, before any network activity; reads `clock`
    // at most once. Its failure is the session's connect error.
    support::Expected<WsRequest, std::string> (*connect_request)(const ASRConfig& config, const Endpoint& endpoint,
                                                                 const Clock& clock);

    // The message that opens the session before any audio, or none. Runs on the task that opens the
    // session, after the connection is up; cannot fail.
    std::optional<StartMessage> (*start_message)(const ASRConfig& config);

    // One block of 16-bit little-endian mono PCM (any length, 0 included) as the binary message the
    // provider takes. Runs on the sending task (a recorder's audio pump) under the session's writer
    // lock, which also guards `compressor`, the session's own.
    support::Expected<support::Bytes, std::string> (*audio_message)(support::GzipCompressor& compressor,
                                                                    support::Bytes block);

    // A text or binary message from the server as the value the session's callback gets. Run on the
    // session's reader task, one message at a time, in arrival order. A failure ends the session as a
    // frame it cannot read. Today every table reads text as one JSON value and a binary message as a
    // ByteDance server frame, whichever the provider.
    support::Expected<Json, std::string> (*text_result)(std::string_view text);
    support::Expected<Json, std::string> (*binary_result)(std::span<const std::uint8_t> frame);
};

// The tables, each defined with its provider's wire format.
extern const ProviderOps bytedance_ops;
extern const ProviderOps tencent_ops;
extern const ProviderOps baidu_ops;

// The table of the configuration's provider.
const ProviderOps& provider_ops(const ASRConfig& config);

// Operations that more than one table uses.
// Sends the block as it is.
support::Expected<support::Bytes, std::string> pcm_unchanged(support::GzipCompressor& compressor, support::Bytes block);
// The message is one JSON value.
support::Expected<Json, std::string> json_text_result(std::string_view text);

}  // namespace zorbel::asr
