// Plugins as the shell takes them: a name, a command handler, a set-up hook and an optional page script.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/invoke.hpp"
#include "support/expected.hpp"

namespace zorbel::shell {

class AppHandle;

// Returns true when it handled the call. A handler that answers later moves the Invoke away; one that
// does not handle the call leaves it untouched, and the shell answers "Command <name> not found".
using InvokeHandler = std::function<bool(Invoke&)>;
// Runs once while the application is built, with the plugin's configuration (JSON null when none).
using SetupHook = std::function<support::Expected<void, std::string>(AppHandle app, const Json& config)>;

// Names the shell keeps for itself: its core command group and its own name.
inline constexpr const char* reserved_plugin_names[] = {"core", "zorbel-shell"};

struct Plugin {
    std::string name;
    InvokeHandler invoke_handler;
    // The commands its handler answers, read from the same table its dispatch reads (see
    // command_table.hpp); the access catalogue is held against them. Names of static storage.
    std::vector<std::string_view> commands;
    SetupHook setup;
    std::optional<std::string> js_init_script;
};

class PluginBuilder {
public:
    explicit PluginBuilder(std::string name) { plugin_.name = std::move(name); }
    PluginBuilder& invoke_handler(InvokeHandler h) { plugin_.invoke_handler = std::move(h); return *this; }
    PluginBuilder& commands(std::vector<std::string_view> names) { plugin_.commands = std::move(names); return *this; }
    PluginBuilder& setup(SetupHook h) { plugin_.setup = std::move(h); return *this; }
    PluginBuilder& js_init_script(std::string js) { plugin_.js_init_script = std::move(js); return *this; }
    // Fails only for a reserved name.
    support::Expected<Plugin, std::string> build();

private:
    Plugin plugin_;
};

}  // namespace zorbel::shell
