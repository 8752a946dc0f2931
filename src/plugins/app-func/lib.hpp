// The plugin "app-func": native utilities for the page, "screen_shot" and "get_mac_address", both
// served on the main thread inside the command handler.
#pragma once

#include "shell/app.hpp"
#include "shell/invoke.hpp"
#include "shell/plugin.hpp"

namespace zorbel::appfunc {

// The plugin as the application registers it.
shell::Plugin plugin_init();

// Serves "screen_shot" and "get_mac_address"; any other name is left to the shell's not-found answer.
bool plugin_invoke_handler(shell::Invoke& call);

support::Expected<void, std::string> plugin_setup(shell::AppHandle app, const shell::Json& config);

}  // namespace zorbel::appfunc
