// The plugin "app-func": native utilities for the page, "screen_shot" and "get_mac_address". The
// command handler reads the arguments on the main thread; "get_mac_address" is answered there, while
// screenshots are queued for the plugin's own worker (plugins/app-func/shot_queue.hpp), which answers
// them in the order they came.
#pragma once

#include "plugins/app-func/state.hpp"
#include "shell/app.hpp"
#include "shell/invoke.hpp"
#include "shell/plugin.hpp"

namespace zorbel::appfunc {

// The plugin as the application registers it.
shell::Plugin plugin_init(AppFuncOptions options = {});

// Serves "screen_shot" and "get_mac_address"; any other name is left to the shell's not-found answer.
bool plugin_invoke_handler(shell::Invoke& call);

support::Expected<void, std::string> plugin_setup(shell::AppHandle app, const shell::Json& config,
                                                  const AppFuncOptions& options = {});

}  // namespace zorbel::appfunc
