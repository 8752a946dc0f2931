/*
 * Registers the "app-func" plugin and routes its two commands through one table: the builder gets
 * the invoke handler, the command names taken from that same table, and a setup step that hands
 * the result of init_desktop to the application. "screen_shot" only reads its optional quality and
 * format arguments and queues a request carrying the responder and page, so its answer comes later
 * from the worker; "get_mac_address" is queried and answered at once.
 */
#include "plugins/app-func/lib.hpp"

#include <cstdint>
#include <memory>

#include "plugins/app-func/mac.hpp"
#include "plugins/app-func/screenshot.hpp"
#include "shell/command_table.hpp"
#include "support/json_read.hpp"

namespace zorbel::appfunc {
namespace {

void screen_shot_command(shell::Invoke& call) {
    auto args = call.args(shell::optional_arg("quality", support::read_int<std::uint8_t>),
                          shell::optional_arg("format", support::read_string));
    // Bad arguments are rejected here, before anything is queued.
    if (!args) return call.reject(args.error());
    auto& [quality, format] = *args;
    // The call is answered by the worker; the Invoke (and the application it holds) stays here.
    call.app().state<AppFuncState>().shots.push(ShotRequest{quality, std::move(format), call.responder(), call.page()});
}

void mac_address(shell::Invoke& call) {
    auto result = get_mac_address();
    // Failures reach the page as the error's display text, so AppFuncError messages arrive
    // prefixed with "Custom error: ".
    if (result) call.resolve(shell::Json(*result));
    else call.reject(result.error().display());
}

// "set_window_content_protected" is granted but has no handler here: the shell answers it "not found".
constexpr shell::Command<shell::CommandHandler> commands[] = {
    {"screen_shot", screen_shot_command},
    {"get_mac_address", mac_address},
};

}  // namespace

shell::Plugin plugin_init(AppFuncOptions options) {
    shell::PluginBuilder builder("app-func");
    builder.invoke_handler(plugin_invoke_handler).commands(shell::command_names(commands)).setup([options](shell::AppHandle app, const shell::Json& config) {
        return plugin_setup(std::move(app), config, options);
    });
    auto plugin = std::move(builder).build();
    // A plugin that cannot be built is fatal to the application rather than an error result.
    if (!plugin) throw shell::FatalError(plugin.error());
    return std::move(*plugin);
}

bool plugin_invoke_handler(shell::Invoke& call) { return shell::dispatch_command(commands, call); }

support::Expected<void, std::string> plugin_setup(shell::AppHandle app, const shell::Json&,
                                                  const AppFuncOptions& options) {
    app.manage(init_desktop(app, options));
    return {};
}

}  // namespace zorbel::appfunc
