// Reads what GTK and GDK know of a window, its web view, the monitors and the pointer, in the physical
// pixels of the X display. Main thread only.
#pragma once

#include <optional>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/backend/window_facts.hpp"
#include "shell/window_config.hpp"

namespace zorbel::shell::webkit {

// `config` supplies what GTK keeps no record of (whether the window may be minimised or maximised,
// its configured theme and keep-above request).
WindowFacts read_window_facts(GtkWindow* window, const WindowConfig& config);

// `view`'s place inside its window's client area and its size.
void read_view_geometry(WebKitWebView* view, WebviewFacts& facts);

std::vector<MonitorFacts> read_monitors();
std::optional<MonitorFacts> read_primary_monitor();
std::optional<PhysicalPosition> read_cursor_position();

}  // namespace zorbel::shell::webkit
