// The utilities plugin's state in the shell's registry, made by its set-up hook.
#pragma once

#include <optional>
#include <string>

#include "plugins/app-func/shot_queue.hpp"
#include "shell/app.hpp"

namespace zorbel::appfunc {

// What plugin_init takes. A test seam: the program uses the defaults.
struct AppFuncOptions {
    std::optional<std::string> display;  // the X display screenshots capture; DISPLAY when not given
};

// The queue of screenshots, whose worker it owns. It holds no application handle: one stored in the
// registry would keep the application alive through itself.
struct AppFuncState {
    explicit AppFuncState(const AppFuncOptions& options) : shots(options.display) {}
    ShotQueue shots;
};

std::shared_ptr<AppFuncState> init_desktop(const shell::AppHandle& app, const AppFuncOptions& options = {});

}  // namespace zorbel::appfunc
