// The shell's window and web-view command groups. Page calls reach them on the main thread, where the
// back end's windows live, so every command answers before it returns.
#pragma once

#include "shell/invoke.hpp"

namespace zorbel::shell {

bool window_commands(Invoke& call);
bool webview_commands(Invoke& call);

}  // namespace zorbel::shell
