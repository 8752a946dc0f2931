#include "plugins/app-func/lib.hpp"

#include <cstdint>
#include <memory>

#include "plugins/app-func/mac.hpp"
#include "plugins/app-func/screenshot.hpp"
#include "support/json_read.hpp"

namespace zorbel::appfunc {
namespace {

void answer(const shell::Invoke& call, const support::Expected<std::string, AppFuncError>& result) {
    if (result) call.resolve(shell::Json(*result));
    else call.reject(result.error().display());
}

}  // namespace

shell::Plugin plugin_init(AppFuncOptions options) {
    shell::PluginBuilder builder("app-func");
    builder.invoke_handler(plugin_invoke_handler).setup([options](shell::AppHandle app, const shell::Json& config) {
        return plugin_setup(std::move(app), config, options);
    });
    auto plugin = std::move(builder).build();
    if (!plugin) throw shell::FatalError(plugin.error());
    return std::move(*plugin);
}

bool plugin_invoke_handler(shell::Invoke& call) {
    const std::string& command = call.command();
    if (command == "screen_shot") {
        auto quality = call.optional_arg("quality", support::read_int<std::uint8_t>);
        if (!quality) {
            call.reject(quality.error());
            return true;
        }
        auto format = call.optional_arg("format", support::read_string);
        if (!format) {
            call.reject(format.error());
            return true;
        }
        // The call is answered by the worker; the Invoke (and the application it holds) stays here.
        call.app().state<AppFuncState>().shots.push(
            ShotRequest{*quality, std::move(*format), call.responder(), call.page()});
        return true;
    }
    if (command == "get_mac_address") {
        answer(call, get_mac_address());
        return true;
    }
    return false;
}

support::Expected<void, std::string> plugin_setup(shell::AppHandle app, const shell::Json&,
                                                  const AppFuncOptions& options) {
    app.manage(init_desktop(app, options));
    return {};
}

}  // namespace zorbel::appfunc
