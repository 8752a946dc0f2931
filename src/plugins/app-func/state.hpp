// The utilities plugin's state in the shell's registry, made by its set-up hook.
#pragma once

#include "shell/app.hpp"

namespace zorbel::appfunc {

// The plugin keeps nothing between calls; the state marks the plugin as set up. It holds no
// application handle: one stored in the registry would keep the application alive through itself.
struct AppFuncState {};

AppFuncState init_desktop(const shell::AppHandle& app);

}  // namespace zorbel::appfunc
