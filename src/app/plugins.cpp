/*
 * Each plugin constructor forwards to its plugin library's init function or to the shell's
 * published plugin and adds nothing of its own; the order in which plugins are registered is set
 * by assemble in start.cpp.
 */
#include "app/plugins.hpp"

#include "plugins/app-func/lib.hpp"
#include "plugins/desktop-micphone-recorder/lib.hpp"
#include "plugins/sse/lib.hpp"
#include "plugins/windows-speaker-recorder/lib.hpp"
#include "shell/published/published.hpp"

namespace zorbel::app {

shell::Plugin app_func_plugin() { return appfunc::plugin_init(); }
shell::Plugin os_plugin() { return shell::published::os_plugin(); }
shell::Plugin http_plugin() { return shell::published::http_plugin(); }
shell::Plugin shell_plugin() { return shell::published::shell_plugin(); }
shell::Plugin micphone_recorder_plugin() { return recorder::micphone::plugin_init(); }
shell::Plugin sse_plugin() { return sse::plugin_init(); }
shell::Plugin speaker_recorder_plugin() { return recorder::speaker::plugin_init(); }

}  // namespace zorbel::app
