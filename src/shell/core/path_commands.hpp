// The path group: the well-known folders by number, and path texts taken apart and joined.
#pragma once

#include "shell/plugin.hpp"

namespace zorbel::shell {

// The group "path". Every command answers at once.
Plugin path_group();

}  // namespace zorbel::shell
