/*
 * Converts bytes to and from URL percent-escapes. Encoding keeps the unreserved ASCII set and
 * writes every other byte as "%" and two upper-case hex digits. Both decoders share one loop,
 * which differs only in how it treats a malformed escape or an escaped NUL: the lenient decoder
 * copies the "%", and the strict one refuses the whole text.
 */
#include "support/percent.hpp"

#include "support/ascii.hpp"

namespace zorbel::support {

namespace {

// Decodes `text`; with `strict`, a broken escape or an escaped NUL makes the whole text invalid.
std::optional<std::string> decode(std::string_view text, bool strict) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the "%". For "a%4" at i = 1, i + 2 = 3 is not below
        // 3, so high is -1. text[i + 2] is read only when high >= 0, so the read stays in range.
        const int high = text[i] == '%' && i + 2 < text.size() ? ascii::hex_value(text[i + 1]) : -1;
        const int low = high >= 0 ? ascii::hex_value(text[i + 2]) : -1;
        if (text[i] != '%') {
            out += text[i];
        } else if (low >= 0 && (!strict || high * 16 + low != 0)) {
            // "%41" gives 4 * 16 + 1 = 65, "A". The step of i skips both digits, and the loop's
            // ++i moves past the last one.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (strict) {
            return std::nullopt;
        } else {
            out += '%';
        }
    }
    return out;
}

}  // namespace

std::string percent_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    // Taking each byte as unsigned char keeps bytes of 0x80 and above positive, so they compare
    // and print as two hex digits.
    for (unsigned char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            ascii::append_hex(out, c, ascii::HexCase::upper);
        }
    }
    return out;
}

// The lenient decoder never returns nullopt, so the dereference always finds a value.
std::string percent_decode(std::string_view text) { return *decode(text, false); }

std::optional<std::string> percent_decode_strict(std::string_view text) { return decode(text, true); }

}  // namespace zorbel::support
