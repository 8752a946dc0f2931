// The "image" group: new {rgba, width, height}, from_bytes {bytes}, from_path {path} -> rid;
// rgba {rid} -> the pixels as raw bytes; size {rid} -> {"width", "height"}. The images a page holds
// are within a budget of pixels per page.
#pragma once

#include "shell/plugin.hpp"

namespace zorbel::shell {

// What one page's images may hold together: 2^26 pixels (256 MiB of RGBA), two images of the largest
// size.
inline constexpr std::uint64_t max_page_image_pixels = std::uint64_t{1} << 26;

// The group; its set-up puts the pages' pixel budget in place.
Plugin image_group();

}  // namespace zorbel::shell
