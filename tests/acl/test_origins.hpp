// Product origins for access tests, fixed here so that results do not depend on how the build was
// configured.
#pragma once

#include "config/access.hpp"

namespace zorbel::test {

inline constexpr const char* web = "https://app.zorbel.com";
inline constexpr const char* sibling_web = "https://app.quillet.com";
inline constexpr const char* api = "https://api.zorbel.com";
inline constexpr const char* sibling_api = "https://api.quillet.com";

inline config::ProductOrigins test_origins() { return {{web, sibling_web}, {api, sibling_api}}; }

}  // namespace zorbel::test
