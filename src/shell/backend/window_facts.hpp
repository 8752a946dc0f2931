// What a back end reports about its windows, web views and monitors, and the changes the shell's
// window and web-view command groups ask of them. Positions and sizes are physical pixels of the
// display (logical units times the scale factor), positions relative to the desktop's origin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/window_config.hpp"

namespace zorbel::shell {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct MonitorFacts {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    // The part of the monitor that windows may use (without panels and docks).
    PhysicalPosition work_position;
    PhysicalSize work_size;
    double scale_factor = 1.0;
};

struct WindowFacts {
    std::string title;
    PhysicalPosition inner_position;  // the client area
    PhysicalSize inner_size;
    PhysicalPosition outer_position;  // the frame the window manager drew around it, when there is one
    PhysicalSize outer_size;
    double scale_factor = 1.0;
    std::optional<Theme> theme;  // none when the desktop says nothing
    bool fullscreen = false, minimized = false, maximized = false, focused = false, decorated = true,
         resizable = true, maximizable = true, minimizable = true, closable = true, visible = true, enabled = true,
         always_on_top = false;
    std::optional<MonitorFacts> monitor;  // the monitor that holds most of the window
};

struct WebviewFacts {
    std::string label;
    std::string window;              // the label of the window that holds it
    PhysicalPosition position;       // inside its window's client area
    PhysicalSize size;
};

enum class WindowChange { Close, Hide, Show, ToggleMaximize, SetSkipTaskbar, SetContentProtected };
enum class WebviewChange { Close, Hide, Show, ToggleDevtools, SetZoom };

}  // namespace zorbel::shell
