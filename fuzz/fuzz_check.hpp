// What every fuzz target uses to report a broken property: the property's text and a crash, which
// libFuzzer turns into a saved input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(condition, ...)                                                             \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            ::zorbel::fuzz::detail::explain(__VA_ARGS__);                                      \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace zorbel::fuzz::detail {
inline void explain() {}
template <class... Parts>
void explain(const Parts&... parts) {
    ((std::fprintf(stderr, "  %.*s\n", static_cast<int>(std::string_view(parts).size()), std::string_view(parts).data())),
     ...);
}
}  // namespace zorbel::fuzz::detail
