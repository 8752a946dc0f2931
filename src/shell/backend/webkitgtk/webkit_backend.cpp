#include "shell/backend/webkitgtk/webkit_backend.hpp"

#include <gtk/gtk.h>

#include "shell/backend/webkitgtk/extension_calls.hpp"
#include "shell/backend/webkitgtk/main_loop.hpp"
#include "shell/backend/webkitgtk/main_queue.hpp"
#include "shell/backend/webkitgtk/menu_widgets.hpp"
#include "shell/backend/webkitgtk/scheme_requests.hpp"
#include "shell/backend/webkitgtk/web_context.hpp"
#include "shell/backend/webkitgtk/window_facts.hpp"
#include "shell/backend/webkitgtk/window_registry.hpp"

namespace zorbel::shell::webkit {

// The parts of the back end, wired together. Members are made in order and go in reverse: the windows
// before the requests and calls they cancel, both before the loop whose guard their callbacks run in.
struct WebKitBackend::State {
    explicit State(PageRouter& pages)
        : queue(MainQueue::create(nullptr,
                                  [weak = std::weak_ptr<MainLoop>(loop)](std::exception_ptr error) {
                                      if (auto l = weak.lock()) l->fail(std::move(error));
                                  })),
          requests(std::make_shared<SchemeRequests>(queue, pages)),
          calls(std::make_shared<ExtensionCalls>(queue, pages)),
          windows(*loop, queue, pages, *requests, *calls),
          menus(*loop, queue, windows) {}

    ~State() { shutdown(); }

    // Main thread: hands a request on one of the shell's schemes to the shell, naming the web view that
    // made it. A request that reaches the handler once the back end has gone is refused.
    static WebContext::SchemeHandler scheme_handler(std::weak_ptr<State> weak) {
        return [weak](WebKitURISchemeRequest* request) {
            auto state = weak.lock();
            if (!state) return finish_with_error(request, G_IO_ERROR_CLOSED, "the application has ended");
            state->loop->guard([&] {
                state->requests->take(request, state->windows.webview_id(webkit_uri_scheme_request_get_web_view(request)));
            });
        };
    }

    // Main thread: stops the queue, answers what is still open, closes every window and lets go of the
    // engine. Runs when the loop has ended and again when the back end goes; the second time finds
    // nothing left.
    void shutdown() {
        queue->close();
        requests->cancel_all("the application has ended");
        calls->cancel_all("the application has ended");
        windows.close_all();
        context.reset();
    }

    std::shared_ptr<MainLoop> loop = std::make_shared<MainLoop>();
    std::shared_ptr<MainQueue> queue;
    std::shared_ptr<SchemeRequests> requests;
    std::shared_ptr<ExtensionCalls> calls;
    WebContext context;
    WindowRegistry windows;
    MenuWidgets menus;
};

WebKitBackend::WebKitBackend() : WebKitBackend(Options{}) {}

WebKitBackend::WebKitBackend(Options options) : state_(std::make_shared<State>(pages())), options_(options) {}

// The windows go while the shell's side of the seam, which they report to, is still there.
WebKitBackend::~WebKitBackend() { state_->shutdown(); }

support::Expected<void, std::string> WebKitBackend::init_impl() {
    if (!gtk_init_check(nullptr, nullptr)) return support::unexpected(std::string("GTK could not open a display"));
    return {};
}

int WebKitBackend::run_impl(std::function<void()> on_ready) {
    if (auto code = state_->loop->exit_code()) return *code;
    state_->queue->post([on_ready = std::move(on_ready)] { on_ready(); });
    state_->loop->run();
    state_->shutdown();
    return state_->loop->result();
}

support::Expected<void, std::string> WebKitBackend::create_window_impl(const WindowConfig& config,
                                                                      const WebviewSetup& setup) {
    state_->context.ensure(setup.identifier, setup.bridge, setup.plugin_scripts, State::scheme_handler(state_),
                           options_.web_extension);
    return state_->windows.create(config, setup.window_icon, state_->context);
}

std::vector<std::string> WebKitBackend::window_labels_impl() const { return state_->windows.labels(); }

std::optional<WindowFacts> WebKitBackend::window_facts_impl(std::string_view label) const {
    return state_->windows.facts(label);
}

bool WebKitBackend::change_window_impl(std::string_view label, WindowChange change, bool value) {
    return state_->windows.change(label, change, value);
}

std::vector<MonitorFacts> WebKitBackend::monitors_impl() const { return read_monitors(); }

std::optional<MonitorFacts> WebKitBackend::primary_monitor_impl() const { return read_primary_monitor(); }

std::optional<PhysicalPosition> WebKitBackend::cursor_position_impl() const { return read_cursor_position(); }

std::vector<WebviewFacts> WebKitBackend::webviews_impl() const { return state_->windows.webviews(); }

bool WebKitBackend::change_webview_impl(std::string_view label, WebviewChange change, double value) {
    return state_->windows.change_webview(label, change, value);
}

support::Expected<void, std::string> WebKitBackend::set_window_menu_impl(const std::optional<std::string>& window,
                                                                        std::vector<MenuEntry> bar) {
    return state_->menus.set_bar(window, bar);
}

support::Expected<void, std::string> WebKitBackend::popup_menu_impl(const std::string& window,
                                                                   std::vector<MenuEntry> menu,
                                                                   std::optional<MenuPoint> at) {
    return state_->menus.popup(window, menu, at);
}

void WebKitBackend::post_impl(std::function<void()> task) { state_->queue->post(std::move(task)); }

void WebKitBackend::exit_impl(int code) { state_->loop->request_exit(code); }

}  // namespace zorbel::shell::webkit
