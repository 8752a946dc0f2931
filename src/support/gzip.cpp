/*
 * Wraps zlib for gzip members. A compressor's State owns one z_stream that is set up once; each
 * compress call resets it, installs a fixed header and finishes a whole member in one pass into
 * space sized by deflateBound. Decompression uses a fresh stream on each call. It grows the output
 * in 16 KiB steps, never more than one byte past the cap, and it restarts after the end of each
 * member while input remains. Failures come back as texts holding zlib's message or the text for
 * its return code.
 */
#include "support/gzip.hpp"

#include <cstring>

#include <zlib.h>

namespace zorbel::support {

namespace {
constexpr int gzip_window_bits = 15 + 16;  // zlib's way of asking for a gzip wrapper
// The step by which output buffers grow.
constexpr std::size_t chunk = 16 * 1024;

// z.msg is more specific when zlib sets it; zError gives only the generic text for the return
// code.
std::string zlib_text(const z_stream& z, int rc, const char* what) {
    std::string out = what;
    out += ": ";
    out += z.msg ? z.msg : zError(rc);
    return out;
}
}  // namespace

struct GzipCompressor::State {
    z_stream z{};
    gz_header header{};
    bool ready = false;
    // The init code is kept so that every later call can report why set-up failed; ready also
    // decides whether deflateEnd runs.
    int init_rc = Z_OK;

    State() {
        // Level 6, a 15-bit window with the gzip wrapper, and memLevel 8.
        init_rc = deflateInit2(&z, 6, Z_DEFLATED, gzip_window_bits, 8, Z_DEFAULT_STRATEGY);
        ready = init_rc == Z_OK;
    }
    ~State() {
        if (ready) deflateEnd(&z);
    }
};

GzipCompressor::GzipCompressor() : state_(std::make_unique<State>()) {}
GzipCompressor::~GzipCompressor() = default;
GzipCompressor::GzipCompressor(GzipCompressor&&) noexcept = default;
GzipCompressor& GzipCompressor::operator=(GzipCompressor&&) noexcept = default;

Expected<void, std::string> GzipCompressor::compress(std::span<const std::uint8_t> data, Bytes& out) {
    auto& s = *state_;
    if (!s.ready) return unexpected(zlib_text(s.z, s.init_rc, "gzip compressor"));
    // The reset makes each call an independent member while reusing the memory allocated at
    // construction.
    int rc = deflateReset(&s.z);
    if (rc != Z_OK) return unexpected(zlib_text(s.z, rc, "gzip compressor"));
    // zlib writes XFL from the level (0 at level 6); the header fixes MTIME 0 and OS 255 (unknown)
    // so that the same input always gives the same bytes on every system.
    std::memset(&s.header, 0, sizeof s.header);
    s.header.time = 0;
    s.header.os = 255;
    rc = deflateSetHeader(&s.z, &s.header);
    if (rc != Z_OK) return unexpected(zlib_text(s.z, rc, "gzip compressor"));

    // Output is appended, and start marks where this member begins, so a failure can cut out back
    // to the caller's original bytes.
    const std::size_t start = out.size();
    out.resize(start + deflateBound(&s.z, data.size()));
    s.z.next_in = const_cast<Bytef*>(data.data());
    s.z.avail_in = static_cast<uInt>(data.size());
    s.z.next_out = out.data() + start;
    s.z.avail_out = static_cast<uInt>(out.size() - start);
    rc = deflate(&s.z, Z_FINISH);
    // With Z_FINISH, Z_OK or Z_BUF_ERROR means the output ran out of room before the member ended,
    // so the buffer is grown by one chunk and deflate resumes.
    while (rc == Z_OK || rc == Z_BUF_ERROR) {
        // deflateBound is exact enough that this does not happen, but a larger header would need it.
        const std::size_t used = out.size() - s.z.avail_out;
        out.resize(out.size() + chunk);
        s.z.next_out = out.data() + used;
        s.z.avail_out = static_cast<uInt>(out.size() - used);
        rc = deflate(&s.z, Z_FINISH);
    }
    if (rc != Z_STREAM_END) {
        out.resize(start);
        return unexpected(zlib_text(s.z, rc, "gzip compression failed"));
    }
    // The bound was an upper limit, so the unused tail is trimmed.
    out.resize(out.size() - s.z.avail_out);
    return {};
}

Expected<Bytes, std::string> GzipCompressor::compress(std::span<const std::uint8_t> data) {
    Bytes out;
    auto done = compress(data, out);
    if (!done) return unexpected(std::move(done).error());
    return out;
}

Expected<Bytes, std::string> gzip_compress(std::span<const std::uint8_t> data) {
    GzipCompressor compressor;
    return compressor.compress(data);
}

Expected<Bytes, std::string> gzip_decompress(std::span<const std::uint8_t> data, std::size_t max_output) {
    z_stream z{};
    int rc = inflateInit2(&z, gzip_window_bits);
    // On an init failure there is nothing to end; the guard below is set up only after success.
    if (rc != Z_OK) return unexpected(zlib_text(z, rc, "gzip decompressor"));
    // The guard runs inflateEnd on every return path once init has succeeded.
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};

    Bytes out;
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    for (;;) {
        const std::size_t used = out.size();
        // At most max_output + 1 bytes are ever allowed, and that extra byte is how overflow is
        // noticed: with max_output 10 and nothing written yet, room is min(16384, 11) = 11, and 11
        // written bytes exceed 10 and break.
        const std::size_t room = std::min(chunk, max_output + 1 - used);
        out.resize(used + room);
        z.next_out = out.data() + used;
        z.avail_out = static_cast<uInt>(room);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - z.avail_out);
        if (out.size() > max_output) break;
        if (rc == Z_STREAM_END) {
            // Input left after the end of a member starts another member, so the stream is reset
            // and the loop continues.
            if (z.avail_in == 0) return out;
            // Another member follows, as in a concatenated .gz file.
            rc = inflateReset(&z);
            if (rc != Z_OK) return unexpected(zlib_text(z, rc, "gzip decompression failed"));
            continue;
        }
        // inflate could not proceed, and no input is left to give it.
        if (rc == Z_BUF_ERROR && z.avail_in == 0) return unexpected(std::string("gzip data ends early"));
        if (rc != Z_OK && rc != Z_BUF_ERROR) return unexpected(zlib_text(z, rc, "invalid gzip data"));
        // All input was taken and output room remains, yet the member did not end, so the data is
        // truncated.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) return unexpected(std::string("gzip data ends early"));
    }
    return unexpected("decompressed data exceeds " + std::to_string(max_output) + " bytes");
}

}  // namespace zorbel::support
