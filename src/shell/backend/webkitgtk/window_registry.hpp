// The windows this back end opened and the web view in each: made from their settings, reported to the
// shell's side of the seam (opened, each new document, gone), and found again by native widget or view.
// The window, web-view and menu operations of the shell's command groups find their windows here.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/backend/page_request.hpp"
#include "shell/backend/window_facts.hpp"
#include "shell/backend/webkitgtk/extension_calls.hpp"
#include "shell/backend/webkitgtk/main_loop.hpp"
#include "shell/backend/webkitgtk/main_queue.hpp"
#include "shell/backend/webkitgtk/scheme_requests.hpp"
#include "shell/backend/webkitgtk/view_channels.hpp"
#include "shell/backend/webkitgtk/web_context.hpp"
#include "shell/context.hpp"
#include "shell/page_router.hpp"
#include "shell/window_config.hpp"
#include "support/expected.hpp"

namespace zorbel::shell::webkit {

class WindowRegistry {
public:
    // Every reference outlives the registry's windows: the back end closes them all before any goes.
    WindowRegistry(MainLoop& loop, std::shared_ptr<MainQueue> queue, PageRouter& pages, SchemeRequests& requests,
                   ExtensionCalls& calls)
        : loop_(loop), queue_(std::move(queue)), pages_(pages), requests_(requests), calls_(calls) {}
    WindowRegistry(const WindowRegistry&) = delete;

    // Opens a window with its web view in `context`, loading the configured address.
    support::Expected<void, std::string> create(const WindowConfig& config, const std::optional<WindowIcon>& icon,
                                                const WebContext& context);
    // The shell's number of `view`; 0 for a view this registry does not hold.
    WebviewId webview_id(WebKitWebView* view) const;
    // Destroys every window; the last one going no longer ends the loop.
    void close_all();

    // The windows by label, for the shell's window and web-view commands. Each window holds one web
    // view, which carries the window's label.
    std::vector<std::string> labels() const;
    std::optional<WindowFacts> facts(std::string_view label) const;
    bool change(std::string_view label, WindowChange change, bool value);
    std::vector<WebviewFacts> webviews() const;
    bool change_webview(std::string_view label, WebviewChange change, double value);

    // An open window and its web view.
    struct Native {
        std::string label;
        GtkWindow* window;
        WebKitWebView* view;
    };
    // The window labelled `label`, if one is open.
    std::optional<Native> native(std::string_view label) const;
    // Every open window, in the order they were opened.
    std::vector<Native> natives() const;

private:
    struct Window {
        std::string label;
        GtkWidget* widget;  // owned by GTK until destroyed
        WebKitWebView* view;
        WindowConfig config;  // as opened, with the flags the commands changed since
    };
    struct View {
        WebviewId id;
        std::shared_ptr<ViewChannels> channels;
    };

    Window* find(std::string_view label);
    const Window* find(std::string_view label) const;
    void document_committed(WebKitWebView* view);
    void destroyed(GtkWidget* widget);

    MainLoop& loop_;
    std::shared_ptr<MainQueue> queue_;
    PageRouter& pages_;
    SchemeRequests& requests_;
    ExtensionCalls& calls_;
    std::vector<Window> windows_;
    std::unordered_map<WebKitWebView*, View> views_;
    bool closing_all_ = false;
};

}  // namespace zorbel::shell::webkit
