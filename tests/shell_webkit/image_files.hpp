// Image files the image-group tests and benchmarks make for themselves: PNG, JPEG and lossless WebP of
// given pixels, and tiny files that claim 16384 x 2048 pixels (decompression bombs).
#pragma once

#include <cstdint>
#include <vector>

namespace zorbel::webtest {

using Bytes = std::vector<std::uint8_t>;

// Files of `w` x `h` RGBA pixels.
Bytes encode_png(const Bytes& px, int w, int h);
Bytes encode_jpeg(const Bytes& px, int w, int h);
Bytes encode_webp(const Bytes& px, int w, int h);

// A few hundred bytes of JPEG whose frame header claims 16384 x 2048 pixels: an 8 x 8 image with its
// size changed and its scan cut off after the scan header. A decoder takes it as a truncated file, as
// browsers do, and fills the whole frame.
Bytes jpeg_bomb();
// A WebP file of 34 bytes for 16384 x 2048 opaque black pixels: a lossless bitstream with no transform
// and five prefix codes of one symbol each, so that no pixel costs a bit.
Bytes webp_bomb();

}  // namespace zorbel::webtest
