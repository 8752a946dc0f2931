// The desktop's monitors and a pixel copy of a rectangle of it, behind an interface that each
// windowing system fills (X11 here).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/expected.hpp"

namespace zorbel::platform::screen {

// A rectangle in desktop pixels: the origin is the top-left corner of the desktop.
struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Monitor {
    std::string name;
    Rect rect;  // the monitor's current mode: its native pixel size, at its place on the desktop
    bool primary = false;
};

// Pixels in rows from top to bottom without padding, each red, green, blue, alpha. A capture is
// always opaque: its alpha bytes are 255.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// One connection to the desktop. Failures come back as the windowing system's error text; none of
// them ends the process.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Every monitor, in the order in which the windowing system lists them.
    virtual support::Expected<std::vector<Monitor>, std::string> monitors() = 0;

    // A copy of the rectangle's pixels as they are on screen now (no cursor drawn over them).
    virtual support::Expected<Image, std::string> capture(const Rect& rect) = 0;
};

// Puts in the process-wide handlers through which captures learn of their X errors (once; later calls
// do nothing). Call it on the thread that runs the windowing toolkit, after the toolkit has opened its
// display: the toolkit swaps handlers there too, and a handler put in before it opened would be
// replaced. A process that never calls it gets them with its first capture.
void install_error_handlers();

// Connects to the desktop of this session; on X11 the display that DISPLAY names, or `display`
// when given.
support::Expected<std::unique_ptr<Desktop>, std::string> open_desktop(
    const std::optional<std::string>& display = std::nullopt);

}  // namespace zorbel::platform::screen
