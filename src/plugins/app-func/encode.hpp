// The screenshot's two file formats: baseline JPEG with fixed tables and sampling, and lossless WebP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/screen.hpp"
#include "support/expected.hpp"

namespace zorbel::appfunc {

using Bytes = std::vector<std::uint8_t>;

// The quality the JPEG tables are scaled for: 0 counts as 1, anything above 100 as 100.
int effective_jpeg_quality(std::uint8_t quality);

// A baseline JFIF file: components Y, Cb, Cr (ids 1, 2, 3) all sampled 1x1, the standard Huffman
// tables, and the standard quantisation tables scaled for `quality`. The alpha bytes are dropped.
// Fails with the encoder's text (for one, a side above the format's limit).
support::Expected<Bytes, std::string> encode_jpeg(const platform::screen::Image& image, std::uint8_t quality);

// A lossless WebP file (one VP8L chunk) that keeps every colour and the alpha channel exactly.
// `level` is libwebp's lossless effort, 0 (fastest) to 9 (smallest).
support::Expected<Bytes, std::string> encode_webp_lossless(const platform::screen::Image& image,
                                                           int level);

}  // namespace zorbel::appfunc
