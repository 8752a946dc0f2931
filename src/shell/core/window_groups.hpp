// The shell's window and web-view command groups. Page calls reach them on the main thread, where the
// back end's windows live, so every command answers before it returns.
#pragma once

#include "shell/plugin.hpp"
#include "shell/window_config.hpp"
#include "support/json_read.hpp"

namespace zorbel::shell {

Plugin window_group();
// The web-view group, whose set-up makes the table of the windows pages opened, which bounds them per page.
Plugin webview_group();

// The `options` of create_webview_window: a window's settings in which the page named its label and
// address, held to what a page may ask for (see webview_commands.cpp).
support::ReadResult<WindowConfig> read_page_window(const Json& options);

}  // namespace zorbel::shell
