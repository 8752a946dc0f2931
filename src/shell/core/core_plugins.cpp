// The shell's built-in command groups. The program is built without a tray group.
#include "shell/app.hpp"
#include "shell/core/event_commands.hpp"
#include "shell/core/image_commands.hpp"
#include "shell/core/menu_commands.hpp"
#include "shell/core/package_marker.hpp"
#include "shell/core/path_commands.hpp"
#include "shell/core/resource_table.hpp"
#include "shell/core/window_groups.hpp"

namespace zorbel::shell {

namespace {

// The shell's own version, reported by the app group.
constexpr const char* shell_version = "1.0.0";

Plugin group(std::string name, InvokeHandler handler = {}, SetupHook setup = {}) {
    Plugin plugin;
    plugin.name = std::move(name);
    plugin.invoke_handler = std::move(handler);
    plugin.setup = std::move(setup);
    return plugin;
}

bool app_commands(Invoke& call) {
    const auto& ctx = call.app().context();
    const auto& cmd = call.command();
    if (cmd == "name") call.resolve(ctx.package_info.name);
    else if (cmd == "version") call.resolve(ctx.config.version.value_or(""));
    else if (cmd == "identifier") call.resolve(ctx.config.identifier);
    else if (cmd == "shell_version") call.resolve(shell_version);
    else if (cmd == "bundle_type") {
        auto kind = package_kind(package_marker());
        call.resolve(kind ? Json(*kind) : Json());
    } else if (cmd == "set_dock_visibility") call.resolve(nullptr);  // no dock on this platform
    else return false;
    return true;
}

}  // namespace

std::vector<Plugin> core_plugins() {
    std::vector<Plugin> out;
    out.push_back(group("path", path_commands));
    out.push_back(event_group());
    out.push_back(group("window", window_commands));
    out.push_back(group("webview", webview_commands, manage_page_windows));
    out.push_back(group("app", app_commands));
    out.push_back(group("resources", resource_commands, manage_resource_table));
    out.push_back(group("image", image_commands, manage_images));
    out.push_back(group("menu", menu_commands, manage_menus));
    out.push_back(group("__channel__"));
    return out;
}

}  // namespace zorbel::shell
