// The path group: the well-known folders by number, and path texts taken apart and joined.
#pragma once

#include "shell/invoke.hpp"

namespace zorbel::shell {

// The command handler of the group "path". Every command answers at once.
bool path_commands(Invoke& call);

}  // namespace zorbel::shell
