// The line-based input form of the text targets: "first\nsecond\n...", easy to write seeds in by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorbel::fuzz {

// Cuts `rest` at its first line feed: the part before it is returned, `rest` keeps what follows it
// (all of it when there is no line feed, which leaves `rest` empty).
inline std::string_view next_line(std::string_view& rest) {
    const auto lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    return line;
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace zorbel::fuzz
