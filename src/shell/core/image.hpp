// An image the page holds in the resource table: straight (not premultiplied) RGBA rows, 4 bytes a
// pixel, no padding; the decoders that make one from PNG, JPEG or WebP bytes within fixed limits, and
// the reduction that makes a small picture (a menu icon) of one.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "support/expected.hpp"

namespace zorbel::shell {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// What one image may be: a side of at most 16384 pixels and at most 2^25 pixels (128 MiB of RGBA).
inline constexpr std::uint32_t max_image_side = 16384;
inline constexpr std::uint64_t max_image_pixels = std::uint64_t{1} << 25;

// Empty when `width` x `height` fits the limits, else the failure text.
std::string image_size_error(std::uint64_t width, std::uint64_t height);

// Told the size a file claims once its header is read and found within the limits, before any pixel
// is allocated: an empty text lets the decoding go on, any other text is its failure.
using ImageSizeCheck = std::function<std::string(std::uint32_t width, std::uint32_t height)>;

// Decodes PNG, JPEG or WebP, told apart by their leading bytes. The dimensions are checked against the
// limits and by `check` before any pixel is decoded; a damaged or unsupported file is a failure text.
support::Expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes, const ImageSizeCheck& check = {});

// `image` reduced to fit within `side` x `side` pixels with its proportions kept (each side at least
// one pixel): each new pixel is the mean of the pixels it covers, their colours weighted by their alpha.
// An image that fits already comes back unchanged. One pass over the pixels, no copy of them.
Image reduced_to_fit(const Image& image, std::uint32_t side);

}  // namespace zorbel::shell
