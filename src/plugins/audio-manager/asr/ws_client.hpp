// One speech-recognition session: connects to the configured provider, sends its first message,
// streams PCM blocks in the provider's framing, hands every server result to a callback from its
// reader task, and reports Started, Closed and Error on its own status channel. What differs between
// providers comes from the provider's table of operations (provider.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "asr/config.hpp"
#include "asr/provider.hpp"
#include "asr/websocket.hpp"
#include "asr/ws_options.hpp"
#include "runtime/channel.hpp"
#include "runtime/mutex.hpp"
#include "support/expected.hpp"
#include "support/gzip.hpp"

namespace zorbel::asr {

using runtime::AsyncMutex;
using runtime::Receiver;
using runtime::Sender;

struct WsStatus {
    enum class Kind { Started, Closed, Error };
    Kind kind = Kind::Started;
    std::string error;  // the display text of an Error

    static WsStatus started() { return {Kind::Started, {}}; }
    static WsStatus closed() { return {Kind::Closed, {}}; }
    static WsStatus failed(std::string text) { return {Kind::Error, std::move(text)}; }
    bool operator==(const WsStatus&) const = default;
};

// The reader locks the mutex around every call, so results reach the callable one at a time.
using AsrResultFn = std::function<void(Json)>;
using AsrResultCallback = std::shared_ptr<AsyncMutex<AsrResultFn>>;
AsrResultCallback make_result_callback(AsrResultFn fn);

// The write half with the session's gzip compressor, both used only under the writer lock.
struct WriterState {
    WsWriteHalf half;
    support::GzipCompressor compressor;
};
using WsWriter = std::shared_ptr<AsyncMutex<WriterState>>;

// Baidu and ByteDance only; a Tencent Cloud session has no first message.
std::optional<StartMessage> build_start_message(const ASRConfig& config);

// Opens the provider's WebSocket connection (bearer header, signed URL or serial number) with the
// caller's options.
Task<support::Expected<WsHalves, std::string>> connect_asr_provider(const ASRConfig& config, const WsOptions& options);

class WsClient {
public:
    explicit WsClient(ASRConfig config);
    WsClient(WsClient&&) noexcept = default;
    WsClient& operator=(WsClient&&) noexcept = default;

    // Connects with `options`, starts the reader on the calling task's executor, sends the first
    // message and queues Started. On failure only the error comes back; nobody receives an event of it.
    static Task<support::Expected<WsClient, std::string>> connect(ASRConfig config,
                                                                  std::optional<AsrResultCallback> callback,
                                                                  WsOptions options);

    // A reader already running keeps the callback it started with.
    void set_callback(AsrResultCallback callback) { callback_ = std::move(callback); }

    // One block of 16-bit little-endian mono PCM as one binary message.
    Task<support::Expected<void, std::string>> send_audio(support::Bytes block);

    // Starts the closing handshake (waiting, bounded, for the peer's answer) and queues Closed.
    Task<void> close();

    // Clone it to wait on the session's events.
    const Receiver<WsStatus>& ws_status_rx() const { return ws_status_rx_; }
    const ASRConfig& provider_config() const { return provider_config_; }

private:
    void spawn_reader(const boost::asio::any_io_executor& executor, WsReadHalf reader);
    static Task<void> read_loop(const ProviderOps& ops, Sender<WsStatus> status, WsReadHalf reader,
                                std::optional<AsrResultCallback> callback, WsWriter writer);

    ASRConfig provider_config_;
    const ProviderOps* ops_;  // the provider's table, for as long as the program runs
    Sender<WsStatus> ws_status_tx_;
    Receiver<WsStatus> ws_status_rx_;
    std::optional<WsWriter> writer_;
    std::optional<AsrResultCallback> callback_;
};

}  // namespace zorbel::asr
