// The default window icon: the product's logo, 32 x 32 RGBA, in static data.
#pragma once

#include <array>
#include <cstdint>

namespace zorbel::config {

inline constexpr std::uint32_t icon_size = 32;
extern const std::array<std::uint8_t, icon_size * icon_size * 4> default_icon_rgba;

}  // namespace zorbel::config
