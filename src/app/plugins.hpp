// The program's plugins and the shell's published ones, each as its constructor builds it.
#pragma once

#include "shell/plugin.hpp"

namespace zorbel::app {

shell::Plugin app_func_plugin();
shell::Plugin os_plugin();
shell::Plugin http_plugin();
shell::Plugin shell_plugin();
shell::Plugin micphone_recorder_plugin();
shell::Plugin sse_plugin();
shell::Plugin speaker_recorder_plugin();

}  // namespace zorbel::app
