// The ByteDance streaming-recognition wire format: headers, the full client request (gzip JSON),
// audio-only frames (gzip PCM) and the parser of server frames; and the connection request.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "asr/config.hpp"
#include "asr/endpoint.hpp"
#include "asr/ws_options.hpp"
#include "support/expected.hpp"
#include "support/gzip.hpp"

namespace zorbel::asr {

using support::Bytes;

inline constexpr std::string_view bytedance_path = "/api/v2/asr";

// Byte 0: version and header size in 4-byte words (extension / 4 + 1); byte 1: type and flags;
// byte 2: serialization and compression; byte 3: reserved; then the extension. Nibbles are masked.
Bytes bytedance_header(std::uint8_t version, std::uint8_t message_type, std::uint8_t flags,
                       std::uint8_t serialization, std::uint8_t compression, std::uint8_t reserved,
                       std::span<const std::uint8_t> extension = {});

// 0x11 0x20 0x11 0x00: an audio-only request, JSON serialization, gzip.
std::array<std::uint8_t, 4> bytedance_audio_header();

// The request object with every default filled in; two fresh UUIDs where reqid and uid have none.
Json bytedance_request_json(const ByteDanceToken& token);

// The first message of a session: header 0x11 0x10 0x11 0x00, big-endian length, gzip JSON.
Bytes bytedance_full_request(const ByteDanceToken& token);

// One audio block as a binary message: the audio header, the big-endian length of the gzip member
// and the member. The compressor is the session's; each block is a member of its own.
support::Expected<Bytes, std::string> bytedance_audio_frame(support::GzipCompressor& compressor,
                                                            std::span<const std::uint8_t> pcm);

// What a server frame says. Converted to JSON it has the keys "code", "payload_msg",
// "payload_size" and "seq" where present.
struct ByteDanceResponse {
    std::optional<std::int32_t> seq;     // server acknowledgement (type 11)
    std::optional<std::uint32_t> code;   // error response (type 15)
    std::optional<Json> payload_msg;     // the payload, unless serialization is 0 or there is none
    std::uint32_t payload_size = 0;      // the size field as sent, never checked against the payload

    Json to_json() const&;
    Json to_json() &&;  // moves the payload's tree into the result
};

support::Expected<ByteDanceResponse, std::string> parse_bytedance_response(std::span<const std::uint8_t> frame);

// A server frame as the session's callback gets it: the response's JSON form.
support::Expected<Json, std::string> bytedance_result(std::span<const std::uint8_t> frame);

// The opening handshake: wss to the endpoint's /api/v2/asr with "Authorization: Bearer; <token>".
// A token byte that no header value may hold fails with "failed to parse header value".
support::Expected<WsRequest, std::string> bytedance_connect_request(const ByteDanceToken& token,
                                                                    const Endpoint& endpoint);

}  // namespace zorbel::asr
