// Looks at top-level windows the way a window manager would, through a connection of its own to the
// X display, and asks them to close as a window manager does.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zorbel::webtest {

class X11Probe {
public:
    X11Probe();  // throws std::runtime_error without a display
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };

    // Top-level windows (children of the root), optionally only those of process `pid`, only mapped ones.
    std::vector<::Window> top_levels(std::optional<pid_t> pid = std::nullopt, bool viewable_only = true);
    // The first mapped top-level window titled `title` (of `pid` when given), waiting up to `timeout`.
    std::optional<::Window> wait_for(const std::string& title, std::optional<pid_t> pid, std::chrono::milliseconds timeout);

    std::string title(::Window window);
    Geometry geometry(::Window window);
    bool viewable(::Window window);
    std::optional<pid_t> pid(::Window window);
    // Names of the atoms in an ATOM-list property such as _NET_WM_STATE.
    std::vector<std::string> atoms(::Window window, const char* property);
    // A CARDINAL (or other 32-bit) list property, such as _NET_WM_ICON or _MOTIF_WM_HINTS.
    std::vector<long> cardinals(::Window window, const char* property);
    std::optional<XSizeHints> normal_hints(::Window window);
    // The input field of WM_HINTS, when set.
    std::optional<bool> accepts_input(::Window window);

    // Sends WM_DELETE_WINDOW, as a window manager's close button does.
    void close(::Window window);

private:
    Display* display_;
};

}  // namespace zorbel::webtest
