/*
 * Builds the failure texts sent back to pages, and the scalar readers built on them. describe
 * renders a value for those texts, quoting strings through debug_quote and numbers through
 * float_text or to_string. invalid_type and detail::invalid_int_value wrap describe's text, and
 * read_bytes calls read_int on each element, so the first bad element's text is the whole failure.
 */
#include "support/json_read.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zorbel::support {

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    // Reading the bytes as unsigned keeps bytes of 0x80 and above from matching the control-byte
    // test, so UTF-8 sequences pass through unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[12];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    // to_chars with no format gives the shortest text that reads back as the same double.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string out(buf, end);
    // A text with no point or exponent looks like an integer: 3.0 prints as "3" and becomes "3.0",
    // while 1e+20 is kept as it is.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    // nlohmann stores parsed non-negative integers as number_unsigned, so most integers are
    // printed through this branch.
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + debug_quote(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "discarded";
    }
    // Reached only if type() returns a value outside the enumerators.
    return "unknown";
}

std::string invalid_type(const Json& value, std::string_view expected) {
    std::string out = "invalid type: " + describe(value) + ", expected ";
    out += expected;
    return out;
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> names, NameList list) {
    std::string out = "unknown variant `";
    out += text;
    out += "`, expected ";
    if (list == NameList::one_of) out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With three names, one_of gives "one of `a`, `b`, `c`" and or_last gives "`a`, `b` or
        // `c`"; with a single name neither form has a separator.
        if (i) out += list == NameList::or_last && i + 1 == names.size() ? " or " : ", ";
        out += '`';
        out += names[i];
        out += '`';
    }
    return out;
}

ReadResult<std::string> read_string(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return unexpected(invalid_type(value, "a string"));
}

ReadResult<bool> read_bool(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    return unexpected(invalid_type(value, "a boolean"));
}

ReadResult<double> read_f64(const Json& value) {
    // Integers pass too and are converted to double.
    if (value.is_number()) return value.get<double>();
    return unexpected(invalid_type(value, "f64"));
}

namespace detail {
// An integer out of range is an "invalid value"; a value that is not an integer at all is an
// "invalid type".
std::string invalid_int_value(const Json& value, std::string_view name) {
    std::string out = "invalid value: " + describe(value) + ", expected ";
    out += name;
    return out;
}
}  // namespace detail

ReadResult<std::vector<std::uint8_t>> read_bytes(const Json& value) {
    if (!value.is_array()) return unexpected(invalid_type(value, "a sequence"));
    std::vector<std::uint8_t> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        auto byte = read_int<std::uint8_t>(item);
        // The first failing element ends the read: [1, 256] fails with "invalid value: integer
        // `256`, expected u8".
        if (!byte) return unexpected(std::move(byte).error());
        out.push_back(*byte);
    }
    return out;
}

}  // namespace zorbel::support
