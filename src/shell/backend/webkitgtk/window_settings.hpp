// Turns a window's settings into GTK window state and WebKit view settings, as far as GTK 3 on X11
// and WebKitGTK express them.
#pragma once

#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/context.hpp"
#include "shell/window_config.hpp"

namespace zorbel::shell::webkit {

// Applies the native window's fields; call before the window is shown. `parent` is the window named
// by the config's parent label, when it exists.
void apply_window_fields(GtkWindow* window, const WindowConfig& config, GtkWindow* parent,
                         const std::optional<WindowIcon>& icon);

// Applies the web view's page settings (user agent, developer tools, scripting).
void apply_view_settings(WebKitSettings* settings, const WindowConfig& config);

// Applies the web view's look and, when asked for, the zoom hotkeys on its window.
void apply_view_fields(GtkWindow* window, WebKitWebView* view, const WindowConfig& config);

}  // namespace zorbel::shell::webkit
