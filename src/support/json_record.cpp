/*
 * Holds the non-template parts of record reading: the fixed failure texts that the header's
 * templates return, and the debug text of a string field. Each text is plain concatenation, and
 * unknown_field lists keys in the order it is given them, each in backticks.
 */
#include "support/json_record.hpp"

namespace zorbel::support {

namespace {
// The noun is singular only for 1: "1 element", "3 elements".
std::string elements(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " element" : " elements");
}
}  // namespace

std::string invalid_length_struct(std::size_t k, std::string_view name, std::size_t n) {
    std::string out = "invalid length " + std::to_string(k) + ", expected struct ";
    out += name;
    out += " with " + elements(n);
    return out;
}

std::string invalid_length_extra(std::size_t k, std::size_t n, ExtraElements style) {
    std::string out = "invalid length " + std::to_string(k) + ", expected ";
    // The fewer_in_array form does not state n at all.
    if (style == ExtraElements::fewer_in_array)
        out += "fewer elements in array";
    else
        out += elements(n) + " in sequence";
    return out;
}

std::string missing_field(std::string_view key) {
    std::string out = "missing field `";
    out += key;
    out += '`';
    return out;
}

std::string duplicate_field(std::string_view key) {
    std::string out = "duplicate field `";
    out += key;
    out += '`';
    return out;
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys) {
    std::string out = "unknown field `";
    out += key;
    out += "`, expected one of ";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) out += ", ";
        out += '`';
        out += keys[i];
        out += '`';
    }
    return out;
}

// Strings show quoted and escaped, just as failure texts describe them.
void debug_value(std::string& out, const std::string& text) {
    out += debug_quote(text);
}

}  // namespace zorbel::support
