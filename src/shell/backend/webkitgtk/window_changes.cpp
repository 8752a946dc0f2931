#include "shell/backend/webkitgtk/window_changes.hpp"

#include <mutex>

#include "support/log_line.hpp"

namespace zorbel::shell::webkit {

void close_window(GtkWindow* window) {
    // gtk_window_close does nothing for a window without its native window (one opened hidden): it
    // gets one, still unmapped, first.
    gtk_widget_realize(GTK_WIDGET(window));
    gtk_window_close(window);
}

void change_window(GtkWindow* window, WindowConfig& config, WindowChange change, bool value) {
    GtkWidget* widget = GTK_WIDGET(window);
    switch (change) {
        case WindowChange::Close: close_window(window); break;
        case WindowChange::Hide: gtk_widget_hide(widget); break;
        case WindowChange::Show: gtk_widget_show(widget); break;
        case WindowChange::ToggleMaximize: {
            if (!config.maximizable || !config.resizable) break;
            GdkWindow* native = gtk_widget_get_window(widget);
            if (native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_MAXIMIZED)) gtk_window_unmaximize(window);
            else gtk_window_maximize(window);
            break;
        }
        case WindowChange::SetSkipTaskbar:
            config.skip_taskbar = value;
            gtk_window_set_skip_taskbar_hint(window, value);
            break;
        case WindowChange::SetContentProtected: {
            // X11 has no way to keep a window out of screen captures: the flag is kept and reported once.
            config.content_protected = value;
            static std::once_flag reported;
            std::call_once(reported, [] {
                support::log_line(stderr, "content protection has no X11 equivalent; windows are not protected from capture");
            });
            break;
        }
    }
}

void change_view(WebKitWebView* view, WebviewChange change, double value) {
    switch (change) {
        case WebviewChange::Close: break;
        case WebviewChange::Hide: gtk_widget_hide(GTK_WIDGET(view)); break;
        case WebviewChange::Show: gtk_widget_show(GTK_WIDGET(view)); break;
        case WebviewChange::SetZoom: webkit_web_view_set_zoom_level(view, value); break;
        case WebviewChange::ToggleDevtools: {
            // Developer tools open only where the view's settings allow them (debug builds, or a
            // window whose settings ask for them).
            if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view))) break;
            WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
            if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
            else webkit_web_inspector_show(inspector);
            break;
        }
    }
}

}  // namespace zorbel::shell::webkit
