#include "bytedance_wire.hpp"

#include <zlib.h>

namespace zorbel::peers::bytedance {

namespace {
void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
std::uint32_t get_u32(std::string_view b) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(b[i]);
    return v;
}
std::string frame(std::uint8_t type, std::uint8_t serialization, std::uint8_t compression) {
    std::string out;
    out += static_cast<char>(0x11);
    out += static_cast<char>(type << 4);
    out += static_cast<char>((serialization << 4) | compression);
    out += '\0';
    return out;
}
}  // namespace

std::string gzip(std::string_view data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::optional<std::string> gunzip(std::string_view data) {
    z_stream z{};
    if (inflateInit2(&z, 31) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    int rc = Z_OK;
    while (rc == Z_OK) {
        char buf[16384];
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

std::optional<ClientFrame> decode_client_frame(std::string_view data) {
    if (data.size() < 8) return std::nullopt;
    ClientFrame f;
    for (int i = 0; i < 4; ++i) f.header[i] = static_cast<std::uint8_t>(data[i]);
    f.length = get_u32(data.substr(4, 4));
    f.gzip = std::string(data.substr(8));
    if (f.length != f.gzip.size()) return std::nullopt;
    auto payload = gunzip(f.gzip);
    if (!payload) return std::nullopt;
    f.payload = std::move(*payload);
    return f;
}

std::string full_response(std::string_view payload, std::uint8_t serialization, std::uint8_t compression,
                          std::optional<std::uint32_t> size) {
    const std::string body = compression == 1 ? gzip(payload) : std::string(payload);
    std::string out = frame(9, serialization, compression);
    put_u32(out, size.value_or(static_cast<std::uint32_t>(body.size())));
    out += body;
    return out;
}

std::string error_response(std::uint32_t code, std::string_view payload, std::uint8_t serialization,
                           std::uint8_t compression) {
    const std::string body = compression == 1 ? gzip(payload) : std::string(payload);
    std::string out = frame(15, serialization, compression);
    put_u32(out, code);
    put_u32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    return out;
}

}  // namespace zorbel::peers::bytedance
