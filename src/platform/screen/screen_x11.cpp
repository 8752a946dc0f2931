// The desktop on X11: monitors from XRandR, pixels from the root window through MIT-SHM where the
// server offers it, else through a plain image request.
#include "platform/screen/screen.hpp"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/xcb.h>

namespace zorbel::platform::screen {
namespace {

using support::unexpected;

// Xlib's error handlers are process-wide, and its defaults (and GDK's) end the process. Ours are put
// in once and stay: they record what befalls the connection that a capture is using and hand
// everything else to the handlers that were there before. They are not swapped per capture, since
// captures run on a worker while the toolkit swaps handlers on the main thread around its own error
// traps: two threads swapping could leave a capture's errors with a handler that ends the process.
struct TrapState {
    Display* display = nullptr;
    std::optional<std::string> error;
};
std::mutex g_trap_mutex;  // held by the one capture that uses the trap
std::atomic<TrapState*> g_trap{nullptr};
std::atomic<XErrorHandler> g_previous_error{nullptr};
std::atomic<XIOErrorHandler> g_previous_io{nullptr};
std::once_flag g_handlers_installed;

std::string error_text(Display* display, const XErrorEvent& event) {
    char text[256] = {};
    XGetErrorText(display, event.error_code, text, sizeof text);
    return text;
}

// Runs on the thread that reads the error: for our connection that is the capture's own thread.
int on_x_error(Display* display, XErrorEvent* event) {
    TrapState* trap = g_trap.load();
    if (trap != nullptr && display == trap->display) {
        if (!trap->error) trap->error = error_text(display, *event);
        return 0;
    }
    const XErrorHandler previous = g_previous_error.load();
    return previous != nullptr ? previous(display, event) : 0;
}

int on_io_error(Display* display) {
    // Returning hands over to the connection's exit handler, which for our connection only records
    // the loss.
    TrapState* trap = g_trap.load();
    if (trap != nullptr && display == trap->display) return 0;
    const XIOErrorHandler previous = g_previous_io.load();
    return previous != nullptr ? previous(display) : 0;
}

void install_handlers_once() {
    std::call_once(g_handlers_installed, [] {
        g_previous_error = XSetErrorHandler(on_x_error);
        g_previous_io = XSetIOErrorHandler(on_io_error);
    });
}

class Trap {
public:
    explicit Trap(Display* display) : lock_(g_trap_mutex) {
        install_handlers_once();
        state_.display = display;
        g_trap = &state_;
    }
    ~Trap() { g_trap = nullptr; }
    Trap(const Trap&) = delete;
    Trap& operator=(const Trap&) = delete;

    // Waits until the server has answered every request so far, then hands over (and clears) the
    // first error it reported.
    std::optional<std::string> take_error() {
        XSync(state_.display, False);
        return std::exchange(state_.error, std::nullopt);
    }

private:
    std::lock_guard<std::mutex> lock_;
    TrapState state_;
};

constexpr const char* kConnectionLost = "the connection to the X server was lost";

// One colour channel of a pixel value, widened or narrowed to 8 bits.
struct Channel {
    unsigned long mask;
    int shift;
    int bits;

    explicit Channel(unsigned long m)
        : mask(m), shift(m ? std::countr_zero(m) : 0), bits(std::popcount(m)) {}

    std::uint8_t operator()(unsigned long pixel) const {
        if (bits == 0) return 0;
        const unsigned long value = (pixel & mask) >> shift;
        if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
        const unsigned long max = (1UL << bits) - 1;
        return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
    }
};

Image to_rgba(XImage* image, const Visual* visual) {
    Image out;
    out.width = static_cast<std::uint32_t>(image->width);
    out.height = static_cast<std::uint32_t>(image->height);
    out.rgba.resize(std::size_t{out.width} * out.height * 4);
    std::uint8_t* dst = out.rgba.data();

    const bool host_lsb = std::endian::native == std::endian::little;
    const bool common_layout = image->bits_per_pixel == 32 && visual->red_mask == 0xff0000 &&
                               visual->green_mask == 0xff00 && visual->blue_mask == 0xff &&
                               (image->byte_order == LSBFirst) == host_lsb;
    if (common_layout) {
        for (int y = 0; y < image->height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                image->data + static_cast<std::size_t>(y) * image->bytes_per_line);
            for (int x = 0; x < image->width; ++x, dst += 4) {
                const std::uint32_t p = row[x];
                dst[0] = static_cast<std::uint8_t>(p >> 16);
                dst[1] = static_cast<std::uint8_t>(p >> 8);
                dst[2] = static_cast<std::uint8_t>(p);
                dst[3] = 255;
            }
        }
        return out;
    }
    const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x, dst += 4) {
            const unsigned long p = XGetPixel(image, x, y);
            dst[0] = red(p);
            dst[1] = green(p);
            dst[2] = blue(p);
            dst[3] = 255;
        }
    }
    return out;
}

class X11Desktop final : public Desktop {
public:
    explicit X11Desktop(Display* display) : display_(display) {
        XSetIOErrorExitHandler(display_, &X11Desktop::on_connection_lost, this);
        Trap trap(display_);
        int major = 0, minor = 0;
        int opcode = 0, event_base = 0, error_base = 0;
        // Asked by name first: libXext's own query writes a complaint to stderr when it is missing.
        shm_ = XQueryExtension(display_, "MIT-SHM", &opcode, &event_base, &error_base) && XShmQueryExtension(display_);
        if (XRRQueryExtension(display_, &event_base, &error_base) &&
            XRRQueryVersion(display_, &major, &minor)) {
            randr_monitors_ = major > 1 || (major == 1 && minor >= 5);
        }
    }

    ~X11Desktop() override {
        Trap trap(display_);
        XCloseDisplay(display_);
    }

    support::Expected<std::vector<Monitor>, std::string> monitors() override {
        if (lost_) return unexpected(std::string(kConnectionLost));
        Trap trap(display_);
        const int screen = DefaultScreen(display_);
        std::vector<Monitor> result;
        if (!randr_monitors_) {
            // A server without RandR 1.5 knows no monitors; its one screen stands for the desktop.
            result.push_back(Monitor{"screen",
                                     Rect{0, 0, static_cast<std::uint32_t>(DisplayWidth(display_, screen)),
                                          static_cast<std::uint32_t>(DisplayHeight(display_, screen))},
                                     true});
            return result;
        }
        int count = 0;
        XRRMonitorInfo* list = XRRGetMonitors(display_, RootWindow(display_, screen), True, &count);
        if (auto error = trap.take_error(); error || lost_) {
            if (list != nullptr) XRRFreeMonitors(list);
            return unexpected(lost_ ? std::string(kConnectionLost) : *error);
        }
        // An empty list comes back as no list with a count of 0; a failed request leaves the count at -1.
        if (list == nullptr && count != 0) return unexpected(std::string("the X server did not list its monitors"));
        for (int i = 0; i < count; ++i) {
            const XRRMonitorInfo& info = list[i];
            Monitor monitor;
            if (char* name = XGetAtomName(display_, info.name)) {
                monitor.name = name;
                XFree(name);
            }
            monitor.rect = Rect{info.x, info.y, static_cast<std::uint32_t>(info.width),
                                static_cast<std::uint32_t>(info.height)};
            monitor.primary = info.primary != 0;
            result.push_back(std::move(monitor));
        }
        if (list != nullptr) XRRFreeMonitors(list);
        if (auto error = trap.take_error(); error || lost_) {
            return unexpected(lost_ ? std::string(kConnectionLost) : *error);
        }
        return result;
    }

    support::Expected<Image, std::string> capture(const Rect& rect) override {
        if (lost_) return unexpected(std::string(kConnectionLost));
        Trap trap(display_);
        if (shm_) {
            if (auto shared = capture_shared(trap, rect)) return std::move(*shared);
            // The server refused to share memory with us (a remote display, for one): from now on
            // read the plain way.
            shm_ = false;
        }
        return capture_plain(trap, rect);
    }

private:
    static void on_connection_lost(Display*, void* self) { static_cast<X11Desktop*>(self)->lost_ = true; }

    support::Expected<Image, std::string> failure(const std::optional<std::string>& error) const {
        if (lost_) return unexpected(std::string(kConnectionLost));
        return unexpected(error.value_or(std::string("the X server returned no image")));
    }

    support::Expected<Image, std::string> capture_plain(Trap& trap, const Rect& rect) {
        const int screen = DefaultScreen(display_);
        XImage* image = XGetImage(display_, RootWindow(display_, screen), rect.x, rect.y, rect.width,
                                  rect.height, AllPlanes, ZPixmap);
        auto error = trap.take_error();
        if (image == nullptr || error || lost_) {
            if (image != nullptr) XDestroyImage(image);
            return failure(error);
        }
        Image out = to_rgba(image, DefaultVisual(display_, screen));
        XDestroyImage(image);
        return out;
    }

    // Nothing when the server cannot attach a shared segment; otherwise the capture's outcome.
    std::optional<support::Expected<Image, std::string>> capture_shared(Trap& trap, const Rect& rect) {
        const int screen = DefaultScreen(display_);
        Visual* visual = DefaultVisual(display_, screen);
        XShmSegmentInfo segment{};
        XImage* image = XShmCreateImage(display_, visual, DefaultDepth(display_, screen), ZPixmap,
                                        nullptr, &segment, rect.width, rect.height);
        if (image == nullptr) return std::nullopt;
        const std::size_t size = static_cast<std::size_t>(image->bytes_per_line) * rect.height;
        segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (segment.shmid < 0) {
            XDestroyImage(image);
            return std::nullopt;
        }
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
            shmctl(segment.shmid, IPC_RMID, nullptr);
            image->data = nullptr;
            XDestroyImage(image);
            return std::nullopt;
        }
        segment.readOnly = False;
        XShmAttach(display_, &segment);
        const bool attached = !trap.take_error() && !lost_;
        // Both sides are attached now (or the server refused): marked for removal, the segment goes
        // with the last detach, even if this process dies.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        std::optional<support::Expected<Image, std::string>> result;
        if (attached) {
            XShmGetImage(display_, RootWindow(display_, screen), image, rect.x, rect.y, AllPlanes);
            const auto error = trap.take_error();
            result = (error || lost_) ? failure(error) : support::Expected<Image, std::string>(to_rgba(image, visual));
            XShmDetach(display_, &segment);
            trap.take_error();
        } else if (lost_) {
            result = failure(std::nullopt);
        }
        shmdt(segment.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        return result;
    }

    Display* display_;
    bool shm_ = false;
    bool randr_monitors_ = false;
    bool lost_ = false;
};

}  // namespace

void install_error_handlers() { install_handlers_once(); }

support::Expected<std::unique_ptr<Desktop>, std::string> open_desktop(const std::optional<std::string>& display) {
    const char* name = display ? display->c_str() : nullptr;
    // Xlib connects under its process-wide lock, which the toolkit takes on the main thread around
    // each of its error traps, and a server that another client has grabbed answers no new
    // connection until the grab ends. So the wait for the server happens first on a bare XCB
    // connection, which holds no lock; Xlib's own connection follows at once. The bare one stays
    // until then: a server whose last client leaves resets itself, and would turn the next one away.
    xcb_connection_t* waited = xcb_connect(name, nullptr);
    Display* connection = XOpenDisplay(name);
    xcb_disconnect(waited);
    if (connection == nullptr) {
        const std::string shown = XDisplayName(name);
        if (shown.empty()) return unexpected(std::string("no X display is set (DISPLAY is empty)"));
        return unexpected("cannot open X display \"" + shown + "\"");
    }
    return std::unique_ptr<Desktop>(std::make_unique<X11Desktop>(connection));
}

}  // namespace zorbel::platform::screen
