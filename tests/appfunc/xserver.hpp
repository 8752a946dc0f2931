// A private X server for screenshot tests and benchmarks, and a client that paints its root window
// and sets up its monitors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <X11/Xlib.h>

namespace zorbel::appfunc::test {

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// A colour that tells its position: red and green the low bytes of x and y, blue their high nibbles.
Rgb coordinate_colour(int x, int y);

// Xvfb on a display number it picks itself, with one screen of the given size.
class PrivateXServer {
public:
    // `depth` 24 or 16; `options` go to Xvfb as they are (such as "-extension", "MIT-SHM").
    PrivateXServer(unsigned width, unsigned height, unsigned depth = 24, std::vector<std::string> options = {});
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return display_; }
    // Ends the server at once, as a crash would.
    void kill();

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A client connection kept open for a test: monitors set through it live as long as it does.
class Painter {
public:
    explicit Painter(const std::string& display);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    unsigned width() const;
    unsigned height() const;
    // Fills the whole root window, pixel by pixel, and waits until the server has it.
    void paint(const std::function<Rgb(int x, int y)>& colour);
    // Marks the screen's (first) output as the primary one.
    void mark_output_primary();
    void add_monitor(const std::string& name, int x, int y, unsigned width, unsigned height, bool primary);
    // Switches every CRTC off: the server then lists no monitor at all.
    void disable_outputs();

private:
    Display* display_ = nullptr;
};

}  // namespace zorbel::appfunc::test
