#include "app/plugins.hpp"

#include "plugins/app-func/lib.hpp"
#include "plugins/sse/lib.hpp"
#include "shell/app.hpp"
#include "shell/published/published.hpp"

namespace zorbel::app {

namespace {

// Building a plugin fails only for a reserved name, which none of ours is; a failure is fatal.
shell::Plugin built(support::Expected<shell::Plugin, std::string> plugin) {
    if (!plugin) throw shell::FatalError(plugin.error());
    return std::move(*plugin);
}

// A plugin that is registered in its place but serves no command yet.
shell::Plugin frame(const char* name) { return built(shell::PluginBuilder(name).build()); }

}  // namespace

shell::Plugin app_func_plugin() { return appfunc::plugin_init(); }
shell::Plugin os_plugin() { return shell::published::os_plugin(); }
shell::Plugin http_plugin() { return shell::published::http_plugin(); }
shell::Plugin shell_plugin() { return shell::published::shell_plugin(); }
shell::Plugin micphone_recorder_plugin() { return frame("desktop-micphone-recorder"); }
shell::Plugin sse_plugin() { return sse::plugin_init(); }
shell::Plugin speaker_recorder_plugin() { return frame("windows-speaker-recorder"); }

}  // namespace zorbel::app
