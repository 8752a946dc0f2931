#include "config/icon.hpp"

namespace zorbel::config {

namespace {

// A rounded square in the product's blue with a white "Z", drawn at compile time.
constexpr std::array<std::uint8_t, icon_size * icon_size * 4> draw_logo() {
    std::array<std::uint8_t, icon_size * icon_size * 4> px{};
    constexpr int n = static_cast<int>(icon_size);
    constexpr int radius = 7;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Distance outside the rounded corner decides transparency.
            int cx = x < radius ? radius - x : (x >= n - radius ? x - (n - 1 - radius) : 0);
            int cy = y < radius ? radius - y : (y >= n - radius ? y - (n - 1 - radius) : 0);
            bool inside = cx * cx + cy * cy <= radius * radius;
            bool bar = (y >= 7 && y <= 9 && x >= 8 && x <= 23) || (y >= 22 && y <= 24 && x >= 8 && x <= 23);
            // The diagonal runs from (23, 10) down to (8, 21).
            int diag = (x - 8) * 11 + (y - 21) * 15;  // zero on the line through both ends
            bool stroke = y >= 9 && y <= 22 && diag >= -30 && diag <= 30;
            bool letter = inside && (bar || stroke);
            auto* p = &px[static_cast<std::size_t>((y * n + x) * 4)];
            if (!inside) {
                p[0] = p[1] = p[2] = p[3] = 0;
            } else if (letter) {
                p[0] = p[1] = p[2] = 255;
                p[3] = 255;
            } else {
                p[0] = 0x3b;
                p[1] = 0x5b;
                p[2] = 0xdb;
                p[3] = 255;
            }
        }
    }
    return px;
}

}  // namespace

constinit const std::array<std::uint8_t, icon_size * icon_size * 4> default_icon_rgba = draw_logo();

}  // namespace zorbel::config
