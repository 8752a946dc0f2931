// The package-kind marker an installer may patch into the program image: three bytes, "UNK" as built.
#pragma once

#include <string_view>

namespace zorbel::shell {

std::string_view package_marker();

}  // namespace zorbel::shell
