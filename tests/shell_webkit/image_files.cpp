// The files of image_files.hpp, made with the codec libraries the program links.
#include "image_files.hpp"

#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <utility>

namespace zorbel::webtest {

// Writes in two passes through libpng's simplified API. The first call, given no buffer, only sets
// `size` to the bytes the file needs; the second call fills `out` and sets `size` to the bytes
// written. A row stride of 0 lets libpng derive the stride from the width and the RGBA format. If
// the second write fails, the function returns an empty vector.
Bytes encode_png(const Bytes& px, int w, int h) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr);
    Bytes out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

// Compresses with TurboJPEG at quality 90 and 4:4:4 sampling, so no chroma is subsampled. A pitch
// of 0 means rows of w * 4 bytes. The library allocates `data`, which is copied out and then
// freed; if compression fails, `out` stays empty.
Bytes encode_jpeg(const Bytes& px, int w, int h) {
    tjhandle tj = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    Bytes out;
    if (tjCompress2(tj, px.data(), w, 0, h, TJPF_RGBA, &data, &size, TJSAMP_444, 90, 0) == 0) out.assign(data, data + size);
    tjFree(data);
    tjDestroy(tj);
    return out;
}

Bytes encode_webp(const Bytes& px, int w, int h) {
    std::uint8_t* data = nullptr;
    // Rows are w * 4 bytes apart. A failed encode returns a size of 0, which leaves `out` empty.
    const std::size_t size = WebPEncodeLosslessRGBA(px.data(), w, h, w * 4, &data);
    Bytes out(data, data + size);
    WebPFree(data);
    return out;
}

Bytes jpeg_bomb() {
    Bytes jpeg = encode_jpeg(Bytes(8 * 8 * 4, 128), 8, 8);
    // Searches from offset 2, past the start-of-image marker, for the first FF `code` pair. If
    // there is none, it returns an index with fewer than ten bytes after it, and both callers test
    // for that.
    auto marker = [&](std::uint8_t code) {
        std::size_t i = 2;
        while (i + 9 < jpeg.size() && !(jpeg[i] == 0xff && jpeg[i + 1] == code)) ++i;
        return i;
    };
    const std::size_t frame = marker(0xc0);  // FF C0, length, precision, height, width
    if (frame + 9 >= jpeg.size()) return {};
    // In the frame header, height sits 5 bytes after the marker and width 7 bytes after it, both
    // big-endian: 2048 becomes 08 00 and 16384 becomes 40 00.
    for (auto [at, value] : {std::pair{frame + 5, 2048}, std::pair{frame + 7, 16384}}) {
        jpeg[at] = static_cast<std::uint8_t>(value >> 8);
        jpeg[at + 1] = static_cast<std::uint8_t>(value & 0xff);
    }
    const std::size_t scan = marker(0xda);
    if (scan + 9 >= jpeg.size()) return {};
    // The scan header's length counts its own two bytes. Resizing to that end keeps the marker and
    // the header and drops all entropy-coded data; the end-of-image marker is then appended.
    jpeg.resize(scan + 2 + (jpeg[scan + 2] << 8 | jpeg[scan + 3]));
    jpeg.insert(jpeg.end(), {0xff, 0xd9});
    return jpeg;
}

Bytes webp_bomb() {
    Bytes stream;
    std::size_t bit = 0;
    auto put = [&](std::uint32_t value, int bits) {  // least significant bit first
        for (int i = 0; i < bits; ++i, ++bit) {
            // Bit number `bit` of the stream lands in byte bit / 8, so a new zero byte is started
            // every eight bits.
            if (bit % 8 == 0) stream.push_back(0);
            stream.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << (bit % 8));
        }
    };
    put(0x2f, 8);         // signature
    put(16384 - 1, 14);   // width
    put(2048 - 1, 14);    // height
    put(0, 1 + 3);        // alpha hint, version
    put(0, 1 + 1 + 1);    // no transform, no colour cache, one group of prefix codes
    for (std::uint32_t symbol : {0u, 0u, 0u, 255u, 0u}) {  // green, red, blue, alpha, distance
        put(1, 1);        // a simple code
        put(0, 1);        // of one symbol
        put(1, 1);        // written in 8 bits
        put(symbol, 8);
    }
    auto le32 = [](Bytes& out, std::size_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // The bitstream is 8 + 14 + 14 + 4 + 3 + 5 * 11 = 98 bits, which is 13 bytes, padded to 14.
    // The RIFF size counts 'WEBP', the 8-byte chunk header and the padded payload (4 + 8 + 14 =
    // 26). The chunk size keeps the unpadded 13.
    const std::size_t padded = stream.size() + stream.size() % 2;  // chunks take an even number of bytes
    Bytes file{'R', 'I', 'F', 'F'};
    le32(file, 4 + 8 + padded);
    file.insert(file.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
    le32(file, stream.size());
    file.insert(file.end(), stream.begin(), stream.end());
    // When the stream has an odd length, this adds the zero pad byte, giving 12 + 8 + 14 = 34
    // bytes in all.
    file.resize(12 + 8 + padded);
    return file;
}

}  // namespace zorbel::webtest
