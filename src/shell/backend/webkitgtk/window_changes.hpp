// The changes the shell's window and web-view command groups make to a GTK window and its web view.
// Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/backend/window_facts.hpp"
#include "shell/window_config.hpp"

namespace zorbel::shell::webkit {

// `config` is the window's record, kept current for what GTK does not report back (the content
// protection flag). Close asks the window to close as a window manager would; it is destroyed when
// nothing refuses.
void change_window(GtkWindow* window, WindowConfig& config, WindowChange change, bool value);

// Asks `window` to close as a window manager would, on a later turn of the loop; it is destroyed when
// nothing refuses. Also a window that was never shown, which GTK would not ask at all.
void close_window(GtkWindow* window);

// Close is not handled here: a web view is closed with its window.
void change_view(WebKitWebView* view, WebviewChange change, double value);

}  // namespace zorbel::shell::webkit
