// The shell's published plugins that the program registers: operating-system facts, HTTP fetch and
// link opening.
#pragma once

#include "shell/plugin.hpp"

namespace zorbel::shell::published {

Plugin os_plugin();
Plugin http_plugin();
Plugin shell_plugin();

}  // namespace zorbel::shell::published
