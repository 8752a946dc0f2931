// The ByteDance binary framing as a test peer sees it, written apart from the client's own code so
// that a fault on one side is not mirrored on the other: decoding client frames, building replies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorbel::peers::bytedance {

struct ClientFrame {
    std::array<std::uint8_t, 4> header{};
    std::uint32_t length = 0;      // the big-endian length field
    std::string gzip;              // the bytes after the length field
    std::string payload;           // those bytes gunzipped
};

// Nullopt unless the frame is a header, a length equal to what follows, and one whole gzip member.
std::optional<ClientFrame> decode_client_frame(std::string_view frame);

std::string gzip(std::string_view data);
std::optional<std::string> gunzip(std::string_view data);

// A server frame with a 4-byte header: type 9 (size, payload), 11 (seq, optional size and payload)
// or 15 (code, size, payload). `size` defaults to the payload's real length.
std::string full_response(std::string_view payload, std::uint8_t serialization = 1, std::uint8_t compression = 1,
                          std::optional<std::uint32_t> size = std::nullopt);
std::string error_response(std::uint32_t code, std::string_view payload, std::uint8_t serialization = 1,
                           std::uint8_t compression = 1);

}  // namespace zorbel::peers::bytedance
