#include "shell/backend/webkitgtk/scheme_requests.hpp"

#include <algorithm>
#include <string>

#include "shell/call_limits.hpp"

namespace zorbel::shell::webkit {

namespace {

// What reading a body stream came to: its end, the limit, or a failure of the stream.
enum class Read { ended, cut, failed };

// Appends what `stream` holds, up to `limit` bytes in all. Reads straight into the string, in steps
// that grow with it.
Read read_into(GInputStream* stream, std::string& out, std::size_t limit) {
    std::size_t used = out.size();
    Read result = Read::cut;
    while (used < limit) {
        if (out.size() - used < 16384) out.resize(std::min(limit, std::max<std::size_t>(out.size() * 2, 65536)));
        gssize n = g_input_stream_read(stream, out.data() + used, out.size() - used, nullptr, nullptr);
        if (n <= 0) {
            result = n == 0 ? Read::ended : Read::failed;
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    out.resize(used);
    return result;
}

// The request as the engine handed it over: every header, and the body; of a body larger than the
// shell reads on the main thread, the first bytes and a reader of the rest, which stops once the body
// is larger than any call may be.
PageRequest page_request(WebKitURISchemeRequest* request, const std::shared_ptr<MainQueue>& queue) {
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
    GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
    const Read first = body ? read_into(body.get(), out.body, inline_body_limit + 1) : Read::ended;
    if (first == Read::failed) {
        out.read_rest = [](std::string&) { return false; };
    } else if (first == Read::cut) {
        auto stream = std::make_shared<GObjectPtr<GInputStream>>(std::move(body));
        out.read_rest = [stream, queue](std::string& text) {
            const bool read = read_into(stream->get(), text, argument_size_limit + 1) != Read::failed;
            // The stream goes back to be released on the main thread: its last reference frees the
            // engine's copy of the body, which only that thread may touch.
            auto taken = std::make_shared<GObjectPtr<GInputStream>>(std::move(*stream));
            queue->post([taken = std::move(taken)] {});
            return read;
        };
    }
    if (auto* view = webkit_uri_scheme_request_get_web_view(request))
        if (const char* page = webkit_web_view_get_uri(view)) out.view_url = page;
    return out;
}

void respond(WebKitURISchemeRequest* request, PageResponse reply) {
    // The body moves into the stream as it is; the stream frees it with its last reference.
    auto* holder = new std::string(std::move(reply.body));
    const auto size = static_cast<gint64>(holder->size());
    GBytesPtr bytes(g_bytes_new_with_free_func(holder->data(), holder->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, holder));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(reply.status), nullptr);
    if (!reply.content_type.empty()) webkit_uri_scheme_response_set_content_type(response.get(), reply.content_type.c_str());
    // The response takes the headers over.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The engine takes the content type above for the body's type only; a page script reading the
    // response's headers (the bridge telling bytes from JSON) finds it only among these.
    if (!reply.content_type.empty()) soup_message_headers_append(headers, "Content-Type", reply.content_type.c_str());
    for (const auto& [name, value] : reply.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, code, text));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void SchemeRequests::take(WebKitURISchemeRequest* request, WebviewId webview) {
    PageRequest page = page_request(request, queue_);
    page.webview = webview;
    const std::uint64_t id = next_id_++;
    open_.emplace(id, Open{add_ref(request), webkit_uri_scheme_request_get_web_view(request)});
    // The reply may come from any thread; the request is finished on the main thread only, at once when
    // the reply comes on it with nothing queued ahead (a command answered where it ran).
    PageReply reply = [queue = queue_, weak = weak_from_this(), id](PageResponse response) {
        queue->run_or_post([weak, id, response = std::move(response)]() mutable {
            if (auto self = weak.lock()) self->finish(id, std::move(response));
        });
    };
    pages_.request(std::move(page), std::move(reply));
}

void SchemeRequests::finish(std::uint64_t id, PageResponse response) {
    auto it = open_.find(id);
    if (it == open_.end()) return;
    Open done = std::move(it->second);
    open_.erase(it);
    respond(done.request.get(), std::move(response));
}

void SchemeRequests::cancel(WebKitWebView* view, const char* text) {
    for (auto it = open_.begin(); it != open_.end();) {
        if (it->second.view != view) {
            ++it;
            continue;
        }
        finish_with_error(it->second.request.get(), G_IO_ERROR_CANCELLED, text);
        it = open_.erase(it);
    }
}

void SchemeRequests::cancel_all(const char* text) {
    auto open = std::move(open_);
    open_.clear();
    for (auto& [id, o] : open) finish_with_error(o.request.get(), G_IO_ERROR_CANCELLED, text);
}

}  // namespace zorbel::shell::webkit
