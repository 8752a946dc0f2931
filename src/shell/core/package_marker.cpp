#include "shell/core/package_marker.hpp"

namespace zorbel::shell {

namespace {
// Writable and kept out of constant folding, so a packaging tool can patch the bytes in place.
struct Marker {
    const char* text;
    unsigned long length;
};
[[gnu::used]] volatile Marker package_kind_marker = {"UNK", 3};
}  // namespace

std::string_view package_marker() {
    return std::string_view(package_kind_marker.text, package_kind_marker.length);
}

}  // namespace zorbel::shell
