// gzip members (RFC 1952) through zlib: a reusable compressor with a fixed member header (deflate
// level 6, no optional fields, MTIME 0, XFL 0, OS 255) and a decompressor with an output cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/expected.hpp"

namespace zorbel::support {

using Bytes = std::vector<std::uint8_t>;

// One compressor kept across calls: each call yields one complete, independent member, but the
// deflate state's memory is allocated once. Not for concurrent use.
class GzipCompressor {
public:
    GzipCompressor();
    ~GzipCompressor();
    GzipCompressor(GzipCompressor&&) noexcept;
    GzipCompressor& operator=(GzipCompressor&&) noexcept;

    // Appends one member holding `data` to `out`.
    Expected<void, std::string> compress(std::span<const std::uint8_t> data, Bytes& out);
    Expected<Bytes, std::string> compress(std::span<const std::uint8_t> data);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One member from a fresh compressor.
Expected<Bytes, std::string> gzip_compress(std::span<const std::uint8_t> data);

// Decompresses gzip data (one or more members). Fails on corrupt or truncated input and when the
// output would exceed `max_output` bytes.
Expected<Bytes, std::string> gzip_decompress(std::span<const std::uint8_t> data, std::size_t max_output);

}  // namespace zorbel::support
