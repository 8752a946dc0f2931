// The nesting of a JSON value, the oracle of the targets that read JSON with a depth limit.
#pragma once

#include <algorithm>
#include <cstddef>

#include "support/json_read.hpp"

namespace zorbel::fuzz {

// Levels of arrays and objects: a scalar has none, "[]" one.
inline std::size_t depth_of(const support::Json& value) {
    std::size_t inner = 0;
    if (value.is_structured())
        for (const auto& item : value) inner = std::max(inner, depth_of(item));
    return value.is_structured() ? inner + 1 : 0;
}

}  // namespace zorbel::fuzz
