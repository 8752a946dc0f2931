/*
 * Keeps the windows this back end opened in a vector searched by label, and their web views in a
 * map keyed by view pointer that holds each view's shell number and channels. create fills the
 * settings, then makes the view, then the window. It records both, opens the view with the page
 * router, and connects GTK signals that reach the registry by address. A committed load starts a
 * new document; a destroyed window is dropped, its open calls are cancelled, and the loop is asked
 * to exit when the last one goes, unless close_all is running.
 */
#include "shell/backend/webkitgtk/window_registry.hpp"

#include <algorithm>
#include <iostream>

#include "shell/backend/webkitgtk/window_changes.hpp"
#include "shell/backend/webkitgtk/window_facts.hpp"
#include "shell/backend/webkitgtk/window_settings.hpp"

namespace zorbel::shell::webkit {

support::Expected<void, std::string> WindowRegistry::create(const WindowConfig& config,
                                                            const std::optional<WindowIcon>& icon,
                                                            const WebContext& context) {
    // Labels are unique: a duplicate fails here, before any GTK or WebKit object is made.
    for (const auto& w : windows_)
        if (w.label == config.label) return support::unexpected("a window labelled `" + w.label + "` already exists");

    // The settings reach the view as a construction property, so they are filled in before the
    // view exists.
    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    apply_view_settings(settings.get(), config);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.context(),
                                              "user-content-manager", context.content(), "settings", settings.get(),
                                              "is-ephemeral", static_cast<gboolean>(config.incognito), nullptr));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* parent = nullptr;
    // A parent label that names no open window leaves `parent` null, and the window opens with no
    // transient parent; unique labels mean at most one match.
    if (config.parent)
        for (const auto& w : windows_)
            if (w.label == *config.parent) parent = GTK_WINDOW(w.widget);
    apply_window_fields(GTK_WINDOW(window), config, parent, icon);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // View fields come after the window fields and after the view is added, since they may connect
    // a key handler on the window that acts on this view.
    apply_view_fields(GTK_WINDOW(window), view, config);

    // The record keeps its own copy of the config, which change() later passes to change_window.
    windows_.push_back(Window{config.label, window, view, config});
    // A window's own web view carries the window's label.
    auto channels = std::make_shared<ViewChannels>(queue_, view);
    // The first sink is made with generation 0; document_committed replaces it with one at the
    // channels' next generation.
    const WebviewId id = pages_.open_webview(config.label, config.label, std::make_shared<DocumentSink>(channels, 0));
    views_.emplace(view, View{id, channels});
    // The registry outlives every window (close_all), so the signals may hold it by address.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         auto* self = static_cast<WindowRegistry*>(data);
                         self->loop_.guard([&] { self->destroyed(widget); });
                     }),
                     this);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                         // Only a committed load counts as a new document, not its start or
                         // finish.
                         if (event != WEBKIT_LOAD_COMMITTED) return;
                         auto* self = static_cast<WindowRegistry*>(data);
                         self->loop_.guard([&] { self->document_committed(v); });
                     }),
                     this);
    // Page calls that the program's web-process extension carries.
    g_signal_connect(view, "user-message-received",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitUserMessage* message, gpointer data) -> gboolean {
                         auto* self = static_cast<WindowRegistry*>(data);
                         bool taken = false;
                         // Messages from a view whose entry is gone reach calls_ with webview id
                         // 0.
                         self->loop_.guard([&] { taken = self->calls_.take(v, self->webview_id(v), message); });
                         // The signal's result reports whether calls_ took the message; false
                         // leaves it unhandled.
                         return taken;
                     }),
                     this);
    // This handler needs no registry, so no user data is passed; it only logs, naming the page by
    // its URI when the view has one.
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer) {
                         std::cerr << "the web process of " << (webkit_web_view_get_uri(v) ? webkit_web_view_get_uri(v) : "a page")
                                   << (reason == WEBKIT_WEB_PROCESS_CRASHED ? " crashed" : " was ended") << '\n';
                     }),
                     nullptr);

    // Loading starts before the window is shown, whether or not it is visible.
    webkit_web_view_load_uri(view, load_address(config.url).c_str());
    if (config.visible) {
        gtk_widget_show_all(window);
        if (config.focus && config.focusable) gtk_widget_grab_focus(GTK_WIDGET(view));
    } else {
        // A hidden window still shows its view, so showing the window later shows its content too.
        gtk_widget_show(GTK_WIDGET(view));
    }
    return {};
}

WebviewId WindowRegistry::webview_id(WebKitWebView* view) const {
    auto found = views_.find(view);
    // 0 also once destroyed() has removed the view's entry.
    return found == views_.end() ? 0 : found->second.id;
}

std::optional<WindowRegistry::Native> WindowRegistry::native(std::string_view label) const {
    const Window* w = find(label);
    if (!w) return std::nullopt;
    return Native{w->label, GTK_WINDOW(w->widget), w->view};
}

std::vector<WindowRegistry::Native> WindowRegistry::natives() const {
    std::vector<Native> out;
    for (const auto& w : windows_) out.push_back(Native{w.label, GTK_WINDOW(w.widget), w.view});
    return out;
}

void WindowRegistry::close_all() {
    // Set first, because each gtk_widget_destroy below runs destroyed(), which would otherwise
    // request loop exit when the vector empties.
    closing_all_ = true;
    std::vector<GtkWidget*> open;
    // The widgets are copied out first because each destroy erases from windows_ while it is being
    // walked.
    for (const auto& w : windows_) open.push_back(w.widget);
    for (GtkWidget* w : open) gtk_widget_destroy(w);
}

std::vector<std::string> WindowRegistry::labels() const {
    std::vector<std::string> out;
    for (const auto& w : windows_) out.push_back(w.label);
    return out;
}

WindowRegistry::Window* WindowRegistry::find(std::string_view label) {
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const Window& w) { return w.label == label; });
    return it == windows_.end() ? nullptr : &*it;
}

const WindowRegistry::Window* WindowRegistry::find(std::string_view label) const {
    // The const overload reuses the non-const search and hands the result back as const.
    return const_cast<WindowRegistry*>(this)->find(label);
}

std::optional<WindowFacts> WindowRegistry::facts(std::string_view label) const {
    const Window* w = find(label);
    if (!w) return std::nullopt;
    return read_window_facts(GTK_WINDOW(w->widget), w->config);
}

bool WindowRegistry::change(std::string_view label, WindowChange what, bool value) {
    Window* w = find(label);
    if (!w) return false;
    change_window(GTK_WINDOW(w->widget), w->config, what, value);
    return true;
}

std::vector<WebviewFacts> WindowRegistry::webviews() const {
    std::vector<WebviewFacts> out;
    for (const auto& w : windows_) {
        // Both labels are the window's: each window holds one view, carrying its label.
        WebviewFacts facts{w.label, w.label, {}, {}};
        read_view_geometry(w.view, facts);
        out.push_back(std::move(facts));
    }
    return out;
}

bool WindowRegistry::change_webview(std::string_view label, WebviewChange what, double value) {
    Window* w = find(label);
    if (!w) return false;
    // A web view fills its window, so closing it closes the window; the window goes on a later turn
    // of the loop, as with a window manager's close.
    if (what == WebviewChange::Close) close_window(GTK_WINDOW(w->widget));
    else change_view(w->view, what, value);
    return true;
}

void WindowRegistry::document_committed(WebKitWebView* view) {
    auto found = views_.find(view);
    if (found == views_.end()) return;
    auto& v = found->second;
    // The generation advances before the new sink is made, so the sink carries the new generation.
    v.channels->next_document();
    pages_.start_document(v.id, std::make_shared<DocumentSink>(v.channels, v.channels->generation()));
}

void WindowRegistry::destroyed(GtkWidget* widget) {
    // The destroy signal gives only the widget, so the search is by widget, not label.
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const Window& w) { return w.widget == widget; });
    if (it == windows_.end()) return;
    // The view pointer is copied out because erasing the record invalidates `it`.
    WebKitWebView* view = it->view;
    windows_.erase(it);
    if (auto v = views_.find(view); v != views_.end()) {
        // The channels are detached and the router told before the map entry goes, while the id is
        // still at hand.
        v->second.channels->detach();
        pages_.close_webview(v->second.id);
        views_.erase(v);
    }
    // Calls still open for this page can no longer be answered.
    requests_.cancel(view, "the page has gone away");
    calls_.cancel(view, "the page has gone away");
    // Exit code 0 when the last window closes on its own; close_all suppresses this.
    if (windows_.empty() && !closing_all_) loop_.request_exit(0);
}

}  // namespace zorbel::shell::webkit
