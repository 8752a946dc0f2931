/*
 * Turns a WindowConfig into calls on a GtkWindow, its WebKitSettings and its WebKitWebView, in
 * three steps: view settings before the view exists, window fields before the view is added, view
 * fields after. Logical sizes and positions are rounded and clamped to the 16-bit X11 range.
 * Window-manager functions GTK has no setter for wait for the realize signal in a heap-held
 * Functions record, freed with that handler. An optional key handler changes the view's zoom with
 * Ctrl keys.
 */
#include "shell/backend/webkitgtk/window_settings.hpp"

#include <algorithm>
#include <cmath>

#include "shell/backend/webkitgtk/glib_ptr.hpp"

namespace zorbel::shell::webkit {

namespace {

// X11 sizes and positions are 16-bit.
int pixels(double logical) { return static_cast<int>(std::lround(std::clamp(logical, 0.0, 32767.0))); }
// Positions may be negative, sizes may not: lround(-5.4) gives -5 here, while pixels(-5.4) gives
// 0, and 40000.6 becomes 32767 in both.
int position(double logical) { return static_cast<int>(std::lround(std::clamp(logical, -32768.0, 32767.0))); }

// The window-manager functions GTK has no direct setter for (minimise, maximise) are set once the
// window has its X window.
struct Functions {
    bool resizable, minimizable, maximizable, closable;
};

void on_realize(GtkWidget* widget, gpointer data) {
    const auto* f = static_cast<const Functions*>(data);
    // Moving is always allowed; each other function is added only when the config allows it, so
    // minimizable false leaves MINIMIZE out.
    int functions = GDK_FUNC_MOVE;
    if (f->resizable) functions |= GDK_FUNC_RESIZE;
    if (f->minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (f->maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (f->closable) functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

gboolean on_zoom_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    // Without Ctrl the handler returns FALSE, so the key goes on to the page.
    if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
    auto* view = WEBKIT_WEB_VIEW(data);
    double zoom = webkit_web_view_get_zoom_level(view);
    switch (event->keyval) {
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        // Each step multiplies by 1.1: 1.0 becomes 1.1, then 1.21; minus divides by the same
        // factor, and 0 resets to 1.0.
        case GDK_KEY_KP_Add: zoom *= 1.1; break;
        case GDK_KEY_minus:
        case GDK_KEY_KP_Subtract: zoom /= 1.1; break;
        case GDK_KEY_0:
        case GDK_KEY_KP_0: zoom = 1.0; break;
        default: return FALSE;
    }
    // The level stays within 0.25 to 5.0, so plus at 5.0 leaves it at 5.0; TRUE stops the key
    // going further.
    webkit_web_view_set_zoom_level(view, std::clamp(zoom, 0.25, 5.0));
    return TRUE;
}

}  // namespace

void apply_window_fields(GtkWindow* window, const WindowConfig& config, GtkWindow* parent,
                         const std::optional<WindowIcon>& icon) {
    gtk_window_set_title(window, config.title.c_str());
    const int width = pixels(config.width), height = pixels(config.height);
    gtk_window_set_default_size(window, width, height);
    // A window that cannot be resized keeps its request, not its default size.
    if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(window), width, height);
    gtk_window_set_resizable(window, config.resizable);

    GdkGeometry geometry{};
    int hints = 0;
    // When only one minimum is given the other is 0; a missing maximum below becomes 32767, the
    // largest X11 size.
    if (config.min_width || config.min_height) {
        geometry.min_width = pixels(config.min_width.value_or(0));
        geometry.min_height = pixels(config.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        geometry.max_width = pixels(config.max_width.value_or(32767));
        geometry.max_height = pixels(config.max_height.value_or(32767));
        hints |= GDK_HINT_MAX_SIZE;
    }
    // Hints are set only when some bound was given; the null widget makes them apply to the window
    // itself.
    if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));

    // Centring wins over an explicit position, and a position needs both x and y.
    if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    else if (config.x && config.y) gtk_window_move(window, position(*config.x), position(*config.y));

    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_deletable(window, config.closable);
    // The realize handler is connected only when some function is withheld; otherwise the window
    // manager's defaults stand.
    if (!config.minimizable || !config.maximizable || !config.closable || !config.resizable) {
        auto* functions = new Functions{config.resizable, config.minimizable, config.maximizable, config.closable};
        // The destroy notifier frees the Functions record when this handler is disconnected, so
        // each window owns its own copy.
        g_signal_connect_data(window, "realize", G_CALLBACK(on_realize), functions,
                              [](gpointer data, GClosure*) { delete static_cast<Functions*>(data); },
                              GConnectFlags{});
    }
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_keep_below(window, config.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_accept_focus(window, config.focusable);
    // Focus on map only when focus is requested and the window may take focus at all.
    gtk_window_set_focus_on_map(window, config.focus && config.focusable);
    if (config.visible_on_all_workspaces) gtk_window_stick(window);
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    if (config.window_classname) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_window_set_wmclass(window, config.window_classname->c_str(), config.window_classname->c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    if (parent) gtk_window_set_transient_for(window, parent);
    if (config.transparent) {
        // The RGBA visual is set only if the screen offers one; app-paintable is set either way.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window))))
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    }
    // The byte check guards the pixbuf's reads: 32 x 32 needs 4096 bytes, and the size_t product
    // cannot overflow the 32-bit fields.
    if (icon && icon->width > 0 && icon->height > 0 && icon->rgba.size() >= std::size_t{icon->width} * icon->height * 4) {
        // The pixels are static data of the program image, so the pixbuf may point at them.
        GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                              static_cast<int>(icon->width), static_cast<int>(icon->height),
                                                              static_cast<int>(icon->width * 4), nullptr, nullptr));
        gtk_window_set_icon(window, pixbuf.get());
    }
}

void apply_view_settings(WebKitSettings* settings, const WindowConfig& config) {
    if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
#ifdef NDEBUG
    constexpr bool devtools_by_default = false;
#else
    constexpr bool devtools_by_default = true;
#endif
    // Developer tools default to on in builds without NDEBUG and off with it, unless the config
    // decides.
    webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(devtools_by_default));
    // Scripting is only ever turned off here; otherwise WebKit's default stands.
    if (config.javascript_disabled) webkit_settings_set_enable_javascript(settings, FALSE);
}

void apply_view_fields(GtkWindow* window, WebKitWebView* view, const WindowConfig& config) {
    // Transparency wins over a configured background colour and uses zero alpha.
    if (config.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    } else if (config.background_color) {
        const auto& c = *config.background_color;
        // Channels of 0 to 255 map to 0.0 to 1.0; 128 becomes about 0.502.
        GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
        webkit_web_view_set_background_color(view, &rgba);
    }
    // The handler is on the window, with the view as its data, so it sees keys wherever focus lies
    // in the window.
    if (config.zoom_hotkeys_enabled) g_signal_connect(window, "key-press-event", G_CALLBACK(on_zoom_key), view);
}

}  // namespace zorbel::shell::webkit
