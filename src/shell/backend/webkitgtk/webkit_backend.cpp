#include "shell/backend/webkitgtk/webkit_backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "shell/backend/webkitgtk/main_queue.hpp"
#include "shell/backend/webkitgtk/transport.hpp"
#include "shell/backend/webkitgtk/window.hpp"

namespace zorbel::shell::webkit {

namespace {

std::string read_all(GInputStream* stream) {
    std::string out;
    if (!stream) return out;
    char buffer[16384];
    for (;;) {
        gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

void respond(WebKitURISchemeRequest* request, PageResponse reply) {
    auto* holder = new std::string(std::move(reply.body));
    const auto size = static_cast<gint64>(holder->size());
    GBytes* bytes = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
    if (!reply.content_type.empty()) webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
    SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : reply.headers) soup_message_headers_append(out, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, out);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// The request as the engine handed it over: every header, the whole body.
PageRequest page_request(WebKitURISchemeRequest* request) {
    PageRequest out;
    out.url = webkit_uri_scheme_request_get_uri(request);
    if (const char* method = webkit_uri_scheme_request_get_http_method(request)) out.method = method;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&it, &name, &value)) out.headers.emplace_back(name, value);
    }
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    out.body = read_all(stream);
    if (stream) g_object_unref(stream);
    if (auto* view = webkit_uri_scheme_request_get_web_view(request))
        if (const char* page = webkit_web_view_get_uri(view)) out.view_url = page;
    return out;
}

// The channel traffic of one web view. Producers on any thread queue items; one flush on the main
// thread turns everything queued so far into as few scripts as it can. Each document the view loads
// is a generation: channels handed over by one document end with it, so a later document (whose
// channel ids start again at 1) never receives their messages.
class ViewChannels final : public std::enable_shared_from_this<ViewChannels> {
public:
    ViewChannels(std::shared_ptr<MainQueue> queue, WebKitWebView* view) : queue_(std::move(queue)), view_(view) {}

    bool current(std::uint64_t generation) const { return generation_.load() == generation; }
    std::uint64_t generation() const { return generation_.load(); }

    bool push(std::uint64_t generation, ChannelItem item) {
        bool schedule = false;
        {
            std::lock_guard lock(mutex_);
            items_.emplace_back(generation, std::move(item));
            schedule = !scheduled_;
            scheduled_ = true;
        }
        if (schedule && !queue_->post([self = shared_from_this()] { self->flush(); })) return false;
        return true;
    }
    // Main thread: a new document was committed.
    void next_document() { generation_.fetch_add(1); }
    // Main thread, while the web view is being destroyed.
    void detach() {
        generation_.store(gone);
        view_ = nullptr;
    }

private:
    static constexpr std::uint64_t gone = ~std::uint64_t{0};

    void flush() {
        std::vector<std::pair<std::uint64_t, ChannelItem>> queued;
        {
            std::lock_guard lock(mutex_);
            queued.swap(items_);
            scheduled_ = false;
        }
        if (!view_) return;
        std::vector<ChannelItem> items;
        items.reserve(queued.size());
        const auto now = generation_.load();
        for (auto& [generation, item] : queued)
            if (generation == now) items.push_back(std::move(item));
        for (const auto& script : delivery_scripts(items))
            webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
    }

    std::shared_ptr<MainQueue> queue_;
    WebKitWebView* view_;  // main thread only; null once the view is gone
    std::atomic<std::uint64_t> generation_{0};
    std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, ChannelItem>> items_;
    bool scheduled_ = false;
};

// What a call's channels hold: the document that made the call.
class DocumentSink final : public PageSink {
public:
    DocumentSink(std::shared_ptr<ViewChannels> view, std::uint64_t generation)
        : view_(std::move(view)), generation_(generation) {}

    bool channel_message(std::uint32_t id, std::uint64_t index, std::string json) override {
        if (!view_->current(generation_)) return false;
        return view_->push(generation_, ChannelItem{id, index, false, message_expression(std::move(json))});
    }
    void channel_end(std::uint32_t id, std::uint64_t count) override {
        if (view_->current(generation_)) view_->push(generation_, ChannelItem{id, count, true, {}});
    }

private:
    std::shared_ptr<ViewChannels> view_;
    std::uint64_t generation_;
};

}  // namespace

struct WebKitBackend::State : std::enable_shared_from_this<State> {
    struct View {
        WebviewId id;
        std::shared_ptr<ViewChannels> channels;
    };
    struct Window {
        std::string label;
        GtkWidget* widget;
        WebKitWebView* view;
    };
    struct Pending {
        WebKitURISchemeRequest* request;
        WebKitWebView* view;
    };

    PageRouter* pages = nullptr;  // the back end's; it outlives this state's windows
    std::shared_ptr<MainQueue> queue;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);

    std::mutex exit_mutex;
    std::optional<int> exit_code;

    // Main thread only.
    std::exception_ptr failure;
    bool shutting_down = false;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::vector<Window> windows;
    std::unordered_map<WebKitWebView*, View> views;
    std::unordered_map<std::uint64_t, Pending> pending;
    std::uint64_t next_request = 1;

    ~State() {
        shutdown();
        g_main_loop_unref(loop);
    }

    void request_exit(int code) {
        {
            std::lock_guard lock(exit_mutex);
            if (!exit_code) exit_code = code;
        }
        g_main_loop_quit(loop);
        // A quit asked for before the loop runs would be lost; this one waits for the loop.
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_HIGH);
        g_source_set_callback(
            source, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; },
            g_main_loop_ref(loop), [](gpointer l) { g_main_loop_unref(static_cast<GMainLoop*>(l)); });
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }

    void fail(std::exception_ptr error) {
        if (!failure) failure = std::move(error);
        g_main_loop_quit(loop);
    }

    // Runs a callback that GTK or WebKit called: nothing may unwind into their frames.
    template <class F>
    void guard(F&& f) {
        try {
            f();
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void ensure_context(const Backend::WebviewSetup& setup) {
        if (context) return;
        const std::string id(setup.identifier);
        if (!id.empty()) {
            // The web view's profile lives in the per-user folders named after the application.
            gchar* data = g_build_filename(g_get_user_data_dir(), id.c_str(), "webview", nullptr);
            gchar* cache = g_build_filename(g_get_user_cache_dir(), id.c_str(), "webview", nullptr);
            WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
                "base-data-directory", data, "base-cache-directory", cache, nullptr);
            context = webkit_web_context_new_with_website_data_manager(manager);
            g_object_unref(manager);
            g_free(data);
            g_free(cache);
        } else {
            context = webkit_web_context_new();
        }
        auto handler = [](WebKitURISchemeRequest* request, gpointer data) {
            auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
            if (!state) {
                GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the application has ended");
                webkit_uri_scheme_request_finish_error(request, error);
                g_error_free(error);
                return;
            }
            state->guard([&] { state->handle_request(request); });
        };
        auto drop = [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); };
        for (std::string_view name : PageRouter::schemes) {
            const std::string scheme(name);
            webkit_web_context_register_uri_scheme(context, scheme.c_str(), handler,
                                                   new std::weak_ptr<State>(weak_from_this()), drop);
            WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
            webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        }
        content = webkit_user_content_manager_new();
        const std::string page_script(setup.page_script);
        WebKitUserScript* script =
            webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    support::Expected<void, std::string> create_window(const WindowConfig& config, const Backend::WebviewSetup& setup) {
        for (const auto& w : windows)
            if (w.label == config.label) return support::unexpected("a window labelled `" + w.label + "` already exists");
        ensure_context(setup);

        WebKitSettings* settings = webkit_settings_new();
        apply_view_settings(settings, config);
        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                  content, "settings", settings, "is-ephemeral",
                                                  static_cast<gboolean>(config.incognito), nullptr));
        g_object_unref(settings);

        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* parent = nullptr;
        if (config.parent)
            for (const auto& w : windows)
                if (w.label == *config.parent) parent = GTK_WINDOW(w.widget);
        apply_window_fields(GTK_WINDOW(window), config, parent, setup.window_icon);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        apply_view_fields(GTK_WINDOW(window), view, config);

        windows.push_back(Window{config.label, window, view});
        // A window's own web view carries the window's label.
        auto channels = std::make_shared<ViewChannels>(queue, view);
        const WebviewId id = pages->open_webview(config.label, config.label, std::make_shared<DocumentSink>(channels, 0));
        views.emplace(view, View{id, channels});
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                             auto* state = static_cast<State*>(data);
                             state->guard([&] { state->window_destroyed(widget); });
                         }),
                         this);
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                             if (event != WEBKIT_LOAD_COMMITTED) return;
                             auto* state = static_cast<State*>(data);
                             state->guard([&] { state->document_committed(v); });
                         }),
                         this);
        g_signal_connect(view, "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer) {
                             std::cerr << "the web process of " << (webkit_web_view_get_uri(v) ? webkit_web_view_get_uri(v) : "a page")
                                       << (reason == WEBKIT_WEB_PROCESS_CRASHED ? " crashed" : " was ended") << '\n';
                         }),
                         nullptr);

        webkit_web_view_load_uri(view, load_address(config.url).c_str());
        if (config.visible) {
            gtk_widget_show_all(window);
            if (config.focus && config.focusable) gtk_widget_grab_focus(GTK_WIDGET(view));
        } else {
            gtk_widget_show(GTK_WIDGET(view));
        }
        return {};
    }

    void document_committed(WebKitWebView* view) {
        auto found = views.find(view);
        if (found == views.end()) return;
        auto& v = found->second;
        v.channels->next_document();
        pages->start_document(v.id, std::make_shared<DocumentSink>(v.channels, v.channels->generation()));
    }

    void window_destroyed(GtkWidget* widget) {
        auto it = std::find_if(windows.begin(), windows.end(), [&](const Window& w) { return w.widget == widget; });
        if (it == windows.end()) return;
        WebKitWebView* view = it->view;
        windows.erase(it);
        if (auto v = views.find(view); v != views.end()) {
            v->second.channels->detach();
            pages->close_webview(v->second.id);
            views.erase(v);
        }
        // Calls still open for this page can no longer be answered.
        for (auto p = pending.begin(); p != pending.end();) {
            if (p->second.view != view) {
                ++p;
                continue;
            }
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the page has gone away");
            webkit_uri_scheme_request_finish_error(p->second.request, error);
            g_error_free(error);
            g_object_unref(p->second.request);
            p = pending.erase(p);
        }
        if (windows.empty() && !shutting_down) request_exit(0);
    }

    void handle_request(WebKitURISchemeRequest* request) {
        PageRequest page = page_request(request);
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        if (auto found = views.find(view); found != views.end()) page.webview = found->second.id;
        const std::uint64_t id = next_request++;
        pending.emplace(id, Pending{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), view});
        // The reply may come from any thread; the request is finished on the main thread only.
        PageReply reply = [queue = queue, weak = weak_from_this(), id](PageResponse response) {
            queue->post([weak, id, response = std::move(response)]() mutable {
                if (auto state = weak.lock()) state->finish(id, std::move(response));
            });
        };
        pages->request(std::move(page), std::move(reply));
    }

    void finish(std::uint64_t id, PageResponse response) {
        auto it = pending.find(id);
        if (it == pending.end()) return;
        Pending done = std::move(it->second);
        pending.erase(it);
        respond(done.request, std::move(response));
        g_object_unref(done.request);
    }

    // Main thread: closes every window, answers what is still open, and lets go of the engine.
    void shutdown() {
        shutting_down = true;
        if (queue) queue->close();
        for (auto& [id, p] : pending) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the application has ended");
            webkit_uri_scheme_request_finish_error(p.request, error);
            g_error_free(error);
            g_object_unref(p.request);
        }
        pending.clear();
        std::vector<GtkWidget*> open;
        for (const auto& w : windows) open.push_back(w.widget);
        for (GtkWidget* w : open) gtk_widget_destroy(w);
        if (content) g_object_unref(std::exchange(content, nullptr));
        if (context) g_object_unref(std::exchange(context, nullptr));
    }
};

WebKitBackend::WebKitBackend() : state_(std::make_shared<State>()) {
    state_->pages = &pages();
    state_->queue = MainQueue::create(nullptr, [weak = std::weak_ptr<State>(state_)](std::exception_ptr error) {
        if (auto state = weak.lock()) state->fail(std::move(error));
    });
}

// The windows go while the shell's side of the seam, which they report to, is still there.
WebKitBackend::~WebKitBackend() { state_->shutdown(); }

support::Expected<void, std::string> WebKitBackend::init_impl() {
    if (!gtk_init_check(nullptr, nullptr)) return support::unexpected(std::string("GTK could not open a display"));
    return {};
}

int WebKitBackend::run_impl(std::function<void()> on_ready) {
    {
        std::lock_guard lock(state_->exit_mutex);
        if (state_->exit_code) return *state_->exit_code;
    }
    state_->queue->post([on_ready = std::move(on_ready)] { on_ready(); });
    g_main_loop_run(state_->loop);
    state_->shutdown();
    if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
    std::lock_guard lock(state_->exit_mutex);
    return state_->exit_code.value_or(0);
}

support::Expected<void, std::string> WebKitBackend::create_window_impl(const WindowConfig& config,
                                                                      const WebviewSetup& setup) {
    return state_->create_window(config, setup);
}

void WebKitBackend::post_impl(std::function<void()> task) { state_->queue->post(std::move(task)); }

void WebKitBackend::exit_impl(int code) { state_->request_exit(code); }

}  // namespace zorbel::shell::webkit
