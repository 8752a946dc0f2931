// The value-level reading rules shared by every reader of page JSON: how an offending value is
// described in a failure text, and readers of strings, booleans and fixed-width integers.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/expected.hpp"

namespace zorbel::support {

using Json = nlohmann::json;

template <class T>
using ReadResult = Expected<T, std::string>;

// Text in double quotes with backslash escapes for the quote, the backslash and control characters.
std::string debug_quote(std::string_view text);

// Shortest text that reads back as the same double; an integral value ends in ".0".
std::string float_text(double value);

// What a failure text calls a JSON value: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Json& value);

// "invalid type: {what}, expected {expected}"
std::string invalid_type(const Json& value, std::string_view expected);

// How a failure text lists the names it expected: "one of `a`, `b`, `c`" (the general form), or
// "`a`, `b` or `c`" (the window options' own form).
enum class NameList { one_of, or_last };

// "unknown variant `{text}`, expected one of `a`, `b`" (or the or_last form of `names`).
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names,
                            NameList list = NameList::one_of);

// The value named `text` in a table of {name, value} pairs; the failure lists every name in order.
template <class T, std::size_t N>
ReadResult<T> variant_named(std::string_view text, const std::array<std::pair<std::string_view, T>, N>& variants,
                            NameList list = NameList::one_of) {
    for (const auto& [name, value] : variants)
        if (name == text) return value;
    std::array<std::string_view, N> names;
    for (std::size_t i = 0; i < N; ++i) names[i] = variants[i].first;
    return unexpected(unknown_variant(text, names, list));
}

// Any JSON value, as the caller's own: a member a later step reads by its own rules. The value is
// not copied; it lives as long as the JSON it was read from.
inline ReadResult<const Json*> read_any(const Json& value) { return &value; }

ReadResult<std::string> read_string(const Json& value);
ReadResult<bool> read_bool(const Json& value);
// Any JSON number, integers included.
ReadResult<double> read_f64(const Json& value);

namespace detail {
template <class T>
constexpr std::string_view int_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
    else static_assert(sizeof(T) == 0, "unsupported integer type");
}
std::string invalid_int_value(const Json& value, std::string_view name);
}  // namespace detail

// A JSON integer within T's range. Fractions and exponents (16000.0, 1e3) are floating point and fail.
template <class T>
ReadResult<T> read_int(const Json& value) {
    constexpr auto name = detail::int_name<T>();
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(v);
        return unexpected(detail::invalid_int_value(value, name));
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if constexpr (std::is_signed_v<T>) {
            if (v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max())
                return static_cast<T>(v);
        } else {
            if (v >= 0 && static_cast<std::uint64_t>(v) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return static_cast<T>(v);
        }
        return unexpected(detail::invalid_int_value(value, name));
    }
    return unexpected(invalid_type(value, name));
}

// Bytes as a page sends them in JSON: a sequence of integers 0 to 255.
ReadResult<std::vector<std::uint8_t>> read_bytes(const Json& value);

}  // namespace zorbel::support
