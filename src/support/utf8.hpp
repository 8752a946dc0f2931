// Strict UTF-8 (RFC 3629) by its lead byte: no overlong forms, no surrogates, nothing past U+10FFFF.
#pragma once

#include <cstddef>

namespace zorbel::support {

struct Utf8Lead {
    std::size_t length;      // bytes in the sequence; 0 when the byte cannot start one
    unsigned char lo, hi;    // bounds of the second byte (every later byte is 0x80..0xBF)
};

constexpr Utf8Lead utf8_lead(unsigned char c) {
    if (c < 0x80) return {1, 0x80, 0xBF};
    if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
    if (c >= 0xE0 && c <= 0xEF) return {3, static_cast<unsigned char>(c == 0xE0 ? 0xA0 : 0x80),
                                        static_cast<unsigned char>(c == 0xED ? 0x9F : 0xBF)};
    if (c >= 0xF0 && c <= 0xF4) return {4, static_cast<unsigned char>(c == 0xF0 ? 0x90 : 0x80),
                                        static_cast<unsigned char>(c == 0xF4 ? 0x8F : 0xBF)};
    return {0, 0, 0};
}

}  // namespace zorbel::support
