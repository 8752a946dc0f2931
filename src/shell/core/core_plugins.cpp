// The shell's built-in command groups. The program is built without a tray group.
#include "shell/app.hpp"
#include "shell/command_table.hpp"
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

void name(Invoke& call) { call.resolve(call.app().context().package_info.name); }
void version(Invoke& call) { call.resolve(call.app().context().config.version.value_or("")); }
void identifier(Invoke& call) { call.resolve(call.app().context().config.identifier); }
void version_of_shell(Invoke& call) { call.resolve(shell_version); }
void bundle_type(Invoke& call) {
    auto kind = package_kind(package_marker());
    call.resolve(kind ? Json(*kind) : Json());
}
// No dock on this platform.
void set_dock_visibility(Invoke& call) { call.resolve(nullptr); }

constexpr Command<CommandHandler> app_commands[] = {
    {"name", name},
    {"version", version},
    {"identifier", identifier},
    {"shell_version", version_of_shell},
    {"bundle_type", bundle_type},
    {"set_dock_visibility", set_dock_visibility},
};

Plugin app_group() { return command_group("app", app_commands); }

// Holds the name "__channel__" among the groups; it answers no command.
Plugin channel_group() {
    Plugin plugin;
    plugin.name = "__channel__";
    return plugin;
}

}  // namespace

std::vector<Plugin> core_plugins() {
    std::vector<Plugin> out;
    out.push_back(path_group());
    out.push_back(event_group());
    out.push_back(window_group());
    out.push_back(webview_group());
    out.push_back(app_group());
    out.push_back(resources_group());
    out.push_back(image_group());
    out.push_back(menu_group());
    out.push_back(channel_group());
    return out;
}

}  // namespace zorbel::shell
