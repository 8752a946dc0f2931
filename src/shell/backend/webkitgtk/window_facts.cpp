/*
 * Reads what GTK and GDK report about windows, web views, monitors and the pointer into the
 * shell's facts records, in physical pixels. Positions and sizes pass through the two helpers,
 * which multiply GDK's logical values by the scale factor of the widget or monitor in question. A
 * window not yet realized is described by the position and size GTK will ask for. Theme,
 * maximizable, minimizable and always-on-top come from the window's config record rather than from
 * GTK. The display readers return nothing when there is no default display.
 */
#include "shell/backend/webkitgtk/window_facts.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "shell/backend/webkitgtk/glib_ptr.hpp"

namespace zorbel::shell::webkit {

namespace {

// GDK works in logical pixels; a scale factor turns them into the display's own.
PhysicalPosition physical_position(int x, int y, int scale) { return {x * scale, y * scale}; }
// A negative width or height counts as zero before scaling, so the unsigned cast never wraps: -1
// at scale 2 gives 0, and 300 at scale 2 gives 600.
PhysicalSize physical_size(int width, int height, int scale) {
    return {static_cast<std::uint32_t>(std::max(width, 0) * scale), static_cast<std::uint32_t>(std::max(height, 0) * scale)};
}

MonitorFacts monitor_facts(GdkMonitor* monitor) {
    MonitorFacts facts;
    // Each monitor uses its own scale factor, so two monitors with different scales are each
    // measured in their own pixels.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // On X11 GDK names a monitor after its RandR output ("HDMI-1"); the maker's model is not known.
    if (const char* model = gdk_monitor_get_model(monitor)) facts.name = model;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    facts.position = physical_position(area.x, area.y, scale);
    facts.size = physical_size(area.width, area.height, scale);
    // The same rectangle is reused for the work area, so the full geometry must be copied out
    // before this call overwrites it.
    gdk_monitor_get_workarea(monitor, &area);
    facts.work_position = physical_position(area.x, area.y, scale);
    facts.work_size = physical_size(area.width, area.height, scale);
    facts.scale_factor = scale;
    return facts;
}

// The desktop's theme: a dark variant asked for by the settings or named by the theme.
Theme desktop_theme() {
    GtkSettings* settings = gtk_settings_get_default();
    // With no default settings, such as when there is no display, the theme falls back to light.
    if (!settings) return Theme::Light;
    gboolean prefer_dark = FALSE;
    char* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    // g_object_get hands back a new string that the caller must free; owned frees it when the
    // function returns, so the view below stays valid while it is used.
    GCharsPtr owned(name);
    const std::string_view theme = name ? name : "";
    // For example, "Adwaita-dark" or "Foo:dark" gives Dark, while "Adwaita" gives Light unless the
    // settings prefer a dark variant.
    const bool dark = prefer_dark || theme.ends_with("-dark") || theme.ends_with("-Dark") || theme.ends_with(":dark");
    return dark ? Theme::Dark : Theme::Light;
}

}  // namespace

WindowFacts read_window_facts(GtkWindow* window, const WindowConfig& config) {
    WindowFacts facts;
    GtkWidget* widget = GTK_WIDGET(window);
    if (const char* title = gtk_window_get_title(window)) facts.title = title;
    const int scale = gtk_widget_get_scale_factor(widget);
    facts.scale_factor = scale;
    if (GdkWindow* native = gtk_widget_get_window(widget)) {
        int x = 0, y = 0;
        gdk_window_get_origin(native, &x, &y);
        facts.inner_position = physical_position(x, y, scale);
        facts.inner_size = physical_size(gdk_window_get_width(native), gdk_window_get_height(native), scale);
        // Without a window manager there is no frame and the extents are the window itself.
        GdkRectangle frame{};
        gdk_window_get_frame_extents(native, &frame);
        facts.outer_position = physical_position(frame.x, frame.y, scale);
        facts.outer_size = physical_size(frame.width, frame.height, scale);
        const GdkWindowState state = gdk_window_get_state(native);
        facts.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
        facts.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
        facts.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
        // A window without its native window never reaches this, so its facts carry no monitor.
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(native), native))
            facts.monitor = monitor_facts(monitor);
    } else {
        // Not on the display yet: what GTK will ask for.
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(window, &x, &y);
        gtk_window_get_size(window, &width, &height);
        facts.inner_position = facts.outer_position = physical_position(x, y, scale);
        facts.inner_size = facts.outer_size = physical_size(width, height, scale);
    }
    // A theme fixed in the window's record wins over the desktop's.
    facts.theme = config.theme ? *config.theme : desktop_theme();
    facts.focused = gtk_window_is_active(window);
    facts.decorated = gtk_window_get_decorated(window);
    facts.resizable = gtk_window_get_resizable(window);
    facts.closable = gtk_window_get_deletable(window);
    // GTK 3 has no getters for these flags, so the window's record is the only source.
    facts.maximizable = config.maximizable;
    facts.minimizable = config.minimizable;
    facts.visible = gtk_widget_get_visible(widget);
    facts.enabled = gtk_widget_get_sensitive(widget);
    facts.always_on_top = config.always_on_top;
    return facts;
}

void read_view_geometry(WebKitWebView* view, WebviewFacts& facts) {
    GtkWidget* widget = GTK_WIDGET(view);
    const int scale = gtk_widget_get_scale_factor(widget);
    int x = 0, y = 0;
    // The position is relative to the view's top-level window; a view that is its own top level
    // stays at 0,0.
    if (GtkWidget* top = gtk_widget_get_toplevel(widget); top && top != widget)
        gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
    facts.position = physical_position(x, y, scale);
    // The size is the view's current allocation, which is 0 by 0 if the view has not been
    // allocated yet.
    facts.size = physical_size(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget), scale);
}

std::vector<MonitorFacts> read_monitors() {
    std::vector<MonitorFacts> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    const int count = gdk_display_get_n_monitors(display);
    // Indexes that yield no monitor are skipped, so the list can be shorter than count.
    for (int i = 0; i < count; ++i)
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) out.push_back(monitor_facts(monitor));
    return out;
}

std::optional<MonitorFacts> read_primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) return std::nullopt;
    return monitor_facts(monitor);
}

std::optional<PhysicalPosition> read_cursor_position() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    GdkScreen* screen = nullptr;
    int x = 0, y = 0;
    // Only the coordinates are used; the screen the pointer is on is not reported.
    gdk_device_get_position(pointer, &screen, &x, &y);
    // The pointer's position is in the screen's own pixels already on X11.
    return PhysicalPosition{x, y};
}

}  // namespace zorbel::shell::webkit
