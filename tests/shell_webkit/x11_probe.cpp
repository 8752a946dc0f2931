/*
 * Inspects top-level X windows over a private Xlib connection, opened in the constructor and
 * closed in the destructor, and asks them to close with WM_DELETE_WINDOW. Listing and polling
 * build on the per-window readers: wait_for calls top_levels, which filters with viewable and pid,
 * and pid reads _NET_WM_PID through cardinals, as atoms does. A process-wide error handler,
 * installed on construction, swallows X errors raised on this connection, so a window vanishing
 * mid-query does not reach Xlib's default handler, which exits.
 */
#include "x11_probe.hpp"

#include <X11/Xatom.h>

#include <stdexcept>
#include <thread>

namespace zorbel::webtest {

namespace {
// Windows come and go while they are looked at; an error about this connection is no failure. Errors
// on other connections (GTK's, in the same process) go to the handler that was there before.
Display* probe_display = nullptr;
XErrorHandler previous_handler = nullptr;
// Returning 0 makes Xlib carry on; the failed request leaves its outputs unset or reports failure
// to the caller.
int on_x_error(Display* display, XErrorEvent* event) {
    if (display == probe_display) return 0;
    return previous_handler ? previous_handler(display, event) : 0;
}
}  // namespace

X11Probe::X11Probe() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("cannot open the X display");
    probe_display = display_;
    XErrorHandler old = XSetErrorHandler(on_x_error);
    // Guards against a second probe recording this same handler as the one to chain to, which
    // would make it call itself for foreign errors.
    if (old != on_x_error) previous_handler = old;
}

X11Probe::~X11Probe() { XCloseDisplay(display_); }

std::vector<::Window> X11Probe::top_levels(std::optional<pid_t> pid, bool viewable_only) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    std::vector<::Window> out;
    // XQueryTree lists the root's children bottom to top in stacking order, so the result keeps
    // that order.
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        if (viewable_only && !viewable(children[i])) continue;
        // A window without _NET_WM_PID yields nullopt, which never equals an engaged pid, so it is
        // dropped whenever a pid is asked for.
        if (pid && this->pid(children[i]) != pid) continue;
        out.push_back(children[i]);
    }
    if (children) XFree(children);
    return out;
}

std::optional<::Window> X11Probe::wait_for(const std::string& title, std::optional<pid_t> pid,
                                           std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The do-while checks at least once, even with a zero timeout; the 50 ms sleep sets the
    // polling rate.
    do {
        for (::Window w : top_levels(pid))
            if (this->title(w) == title) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::string X11Probe::title(::Window window) {
    Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    // Length 1024 is counted in 32-bit units, so up to 4096 bytes of UTF8_STRING are read; data is
    // only kept when the server returned some.
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024, False, utf8,
                           &type, &format, &items, &after, &data) == Success && data) {
        out.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
        return out;
    }
    char* name = nullptr;
    // Falls back to the older WM_NAME property; an empty string means neither was found.
    if (XFetchName(display_, window, &name) && name) {
        out = name;
        XFree(name);
    }
    return out;
}

X11Probe::Geometry X11Probe::geometry(::Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    int x = 0, y = 0;
    ::Window child = 0;
    // Translating the window's own origin (0, 0) into root coordinates gives its position on
    // screen; size comes from the attributes, which stay zero if the query fails.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

bool X11Probe::viewable(::Window window) {
    XWindowAttributes attributes{};
    // IsViewable needs the window and all its ancestors mapped, not just the window.
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

std::optional<pid_t> X11Probe::pid(::Window window) {
    auto values = cardinals(window, "_NET_WM_PID");
    if (values.empty()) return std::nullopt;
    return static_cast<pid_t>(values[0]);
}

std::vector<std::string> X11Probe::atoms(::Window window, const char* property) {
    std::vector<std::string> out;
    for (long atom : cardinals(window, property)) {
        char* name = XGetAtomName(display_, static_cast<Atom>(atom));
        if (name) {
            out.emplace_back(name);
            XFree(name);
        }
    }
    return out;
}

std::vector<long> X11Probe::cardinals(::Window window, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    // 1 << 20 units of 32 bits allows up to 4 MiB, enough for large lists such as icons.
    if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 1 << 20, False,
                           AnyPropertyType, &type, &format, &items, &after, &data) != Success || !data)
        return out;
    // Xlib hands 32-bit properties over as longs.
    if (format == 32) out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + items);
    // Data is freed whatever the format, so non-32-bit properties come back empty without leaking.
    XFree(data);
    return out;
}

std::optional<XSizeHints> X11Probe::normal_hints(::Window window) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display_, window, &hints, &supplied)) return std::nullopt;
    return hints;
}

std::optional<bool> X11Probe::accepts_input(::Window window) {
    XWMHints* hints = XGetWMHints(display_, window);
    if (!hints) return std::nullopt;
    std::optional<bool> out;
    // nullopt both when WM_HINTS is absent and when it exists without InputHint set.
    if (hints->flags & InputHint) out = hints->input != False;
    XFree(hints);
    return out;
}

void X11Probe::close(::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // NoEventMask sends the event to the client that created the window; the flush puts it on the
    // wire now rather than with a later request.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

}  // namespace zorbel::webtest
