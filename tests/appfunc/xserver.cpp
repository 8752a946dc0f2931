/*
 * Starts Xvfb as a child process, learns the display number it picks through a pipe, and offers an
 * Xlib client that paints the root window and rearranges RandR outputs and monitors.
 * PrivateXServer owns the child's pid. Both its destructor and the constructor's failure path stop
 * it through kill(), which kills and reaps the child and then resets pid_ to -1, so calling it
 * more than once is harmless. Painter owns one Display connection from its constructor to its
 * destructor. Each method that changes the server ends with XSync, so the server has handled the
 * request before the call returns.
 */
#include "xserver.hpp"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

// Passed to posix_spawnp, so Xvfb inherits this process's environment unchanged.
extern char** environ;

namespace zorbel::appfunc::test {

// Coordinates 0..4095 map to distinct colours, because bits 8..11 of each axis go into blue.
// Example: x = 300 (0x12C), y = 5 gives r = 0x2C, g = 0x05, b = 0x10.
Rgb coordinate_colour(int x, int y) {
    return Rgb{static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(y & 0xFF),
               static_cast<std::uint8_t>(((x >> 8) & 0x0F) << 4 | ((y >> 8) & 0x0F))};
}

// Blocks until Xvfb reports its display, for up to 20 seconds of silence. It throws if the spawn
// fails or no full line arrives, and stops the child first in the second case.
PrivateXServer::PrivateXServer(unsigned width, unsigned height, unsigned depth, std::vector<std::string> options) {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child. Only the copy that dup2 places at fd 3
    // survives exec, because dup2 does not carry the close-on-exec flag over.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The write end goes to Xvfb, which writes its display number there once it accepts clients.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Fd 3 must match the "-displayfd", "3" argument below.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // Xvfb's stdout and stderr go here, so its log does not mix into the test output.
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, devnull, 1);
    posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    // For example, 1024, 768 and 24 give "1024x768x24".
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must stay alive and unchanged until
    // posix_spawnp returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawnp searches PATH for "Xvfb". It returns an error number instead of setting errno,
    // which is why rc goes to strerror.
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end. If Xvfb exits without writing, read then returns 0 and
    // the loop ends instead of waiting out the poll timeout.
    close(fds[1]);
    close(devnull);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error(std::string("cannot start Xvfb: ") + std::strerror(rc));
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Reads at most 16 bytes at a time until a newline appears. It stops early on a 20-second poll
    // timeout, a poll error, end of file or a read error.
    while (number.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // Without a newline the child may still be running, so kill() stops and reaps it before the
    // throw.
    if (number.find('\n') == std::string::npos) {
        kill();
        throw std::runtime_error("Xvfb did not report its display");
    }
    // The text before the newline becomes the display name, for example "42\n" gives ":42".
    number.resize(number.find('\n'));
    display_ = ':';
    display_ += number;
}

PrivateXServer::~PrivateXServer() { kill(); }

// Sends SIGKILL and then waits, so no zombie is left behind. With pid_ at -1, later calls,
// including the one from the destructor, do nothing.
void PrivateXServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// The constructor throws when the connection fails, so every other method can use display_ without
// checking it.
Painter::Painter(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
}

Painter::~Painter() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

// Both sizes are read from the default screen at each call, so they follow any size change the
// server reports on this connection.
unsigned Painter::width() const { return static_cast<unsigned>(DisplayWidth(display_, DefaultScreen(display_))); }
unsigned Painter::height() const { return static_cast<unsigned>(DisplayHeight(display_, DefaultScreen(display_))); }

namespace {

// An 8-bit channel value narrowed to the mask's width and put at its place.
unsigned long place(std::uint8_t value, unsigned long mask) {
    // Example with the 16-bit mask 0xF800: shift 11, bits 5, 0xFF >> 3 = 0x1F, placed as 0xF800.
    // With the 24-bit mask 0xFF0000 the value is shifted up by 16 unchanged. Masks wider than 8
    // bits get extra low zero bits.
    const int shift = std::countr_zero(mask), bits = std::popcount(mask);
    const unsigned long narrowed = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
    return (narrowed << shift) & mask;
}

}  // namespace

// Builds a client-side image the size of the screen and calls colour once per pixel, row by row.
// It then uploads the image to the root window in one request.
void Painter::paint(const std::function<Rgb(int x, int y)>& colour) {
    const int screen = DefaultScreen(display_);
    const unsigned w = width(), h = height();
    Visual* visual = DefaultVisual(display_, screen);
    // The data pointer is null and bytes_per_line is 0, so Xlib computes the row stride with
    // 32-bit padding for the default depth. The buffer is allocated next from that stride.
    XImage* image = XCreateImage(display_, visual, DefaultDepth(display_, screen), ZPixmap, 0, nullptr, w, h, 32, 0);
    // malloc rather than new, because XDestroyImage releases the data buffer together with the
    // image.
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * h));
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            const Rgb c = colour(static_cast<int>(x), static_cast<int>(y));
            XPutPixel(image, static_cast<int>(x), static_cast<int>(y),
                      place(c.r, visual->red_mask) | place(c.g, visual->green_mask) | place(c.b, visual->blue_mask));
        }
    }
    const Window root = RootWindow(display_, screen);
    // Copies the whole image to the root window's origin with the screen's default GC.
    XPutImage(display_, root, DefaultGC(display_, screen), image, 0, 0, 0, 0, w, h);
    XSync(display_, False);
    // Releases both the XImage and the pixel buffer allocated above.
    XDestroyImage(image);
}

void Painter::mark_output_primary() {
    const Window root = DefaultRootWindow(display_);
    // The resource list is fetched fresh each time, so it reflects outputs changed earlier through
    // this or another connection.
    XRRScreenResources* resources = XRRGetScreenResources(display_, root);
    if (resources == nullptr || resources->noutput == 0) throw std::runtime_error("the server has no output");
    // Only outputs[0] is used. On a server with several outputs the others keep their primary
    // state.
    XRRSetOutputPrimary(display_, root, resources->outputs[0]);
    XRRFreeScreenResources(resources);
    XSync(display_, False);
}

void Painter::add_monitor(const std::string& name, int x, int y, unsigned width, unsigned height, bool primary) {
    // Allocates a monitor with zero outputs; only its geometry and name are set below.
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display_, 0);
    // The name is interned with only_if_exists False, so a new name creates its atom.
    monitor->name = XInternAtom(display_, name.c_str(), False);
    monitor->x = x;
    monitor->y = y;
    monitor->width = static_cast<int>(width);
    monitor->height = static_cast<int>(height);
    // The physical size in millimetres is a quarter of the pixel size, for example 1920 x 1080
    // gives 480 x 270.
    monitor->mwidth = static_cast<int>(width / 4);
    monitor->mheight = static_cast<int>(height / 4);
    monitor->primary = primary ? True : False;
    XRRSetMonitor(display_, DefaultRootWindow(display_), monitor);
    // The server keeps its own copy after XRRSetMonitor, so the local allocation can be freed at
    // once.
    XFree(monitor);
    XSync(display_, False);
}

// Each CRTC is given no mode and an empty output list, which switches it off.
void Painter::disable_outputs() {
    const Window root = DefaultRootWindow(display_);
    XRRScreenResources* resources = XRRGetScreenResources(display_, root);
    if (resources == nullptr) throw std::runtime_error("the server has no screen resources");
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRSetCrtcConfig(display_, resources, resources->crtcs[i], CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
    }
    XRRFreeScreenResources(resources);
    XSync(display_, False);
}

}  // namespace zorbel::appfunc::test
