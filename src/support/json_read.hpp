// The value-level reading rules shared by every reader of page JSON: how an offending value is
// described in a failure text, and readers of strings, booleans and fixed-width integers.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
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
