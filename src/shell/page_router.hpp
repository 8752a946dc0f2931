// The shell's side of the back-end seam: every web view a back end opened and the document it shows,
// and every request its pages make, read by one set of rules whatever the back end: the invoke key and
// the command bridge for the "ipc" scheme, the program's own origin for "zorbel". Who is calling is
// read from what the engine set (the calling web view, the Origin and Referer headers), never from
// anything the page sends in the body.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/backend/page_request.hpp"
#include "shell/own_origin.hpp"
#include "shell/page_channel.hpp"
#include "shell/page_scope.hpp"

namespace zorbel::shell {

namespace detail {
class AppCore;
}

inline constexpr std::string_view ipc_scheme = "ipc";
// The header in which the page bridge presents the launch's invoke key.
inline constexpr std::string_view invoke_key_header = "Zorbel-Invoke-Key";

// The calling frame's URL for the access check. `origin` and `referer` are the request's Origin and
// Referer headers, both set by the engine for the frame that made the call. The Origin header decides
// the origin; a Referer of that same origin adds the path and query. A frame with an opaque origin
// (a sandboxed frame) gets "null", which no URL pattern admits.
std::string caller_url(std::optional<std::string_view> origin, std::optional<std::string_view> referer);

// "scheme://host[:port]" of an absolute URL, or nullopt when it has no authority part.
std::optional<std::string_view> url_origin(std::string_view url);

// Main thread only, every member: the back end calls it from its event loop.
class PageRouter {
public:
    // The schemes whose requests a back end hands to request().
    static constexpr std::array<std::string_view, 2> schemes{ipc_scheme, own_scheme};

    // The application the requests go to; it owns the back end, so it is held weakly.
    void attach(std::weak_ptr<detail::AppCore> app) { app_ = std::move(app); }
    std::shared_ptr<detail::AppCore> app() const { return app_.lock(); }

    // A new web view `label` in the window labelled `window`. `document` reaches the page it shows now:
    // the channels its calls hand over deliver through it.
    WebviewId open_webview(std::string window, std::string label, std::shared_ptr<PageSink> document);
    // The web view committed a new document; calls from now on belong to it. What the old document
    // started ends with it: its sink refuses further messages and its page scope ends (its streams,
    // requests and queued commands with it).
    void start_document(WebviewId webview, std::shared_ptr<PageSink> document);
    // The web view has gone, and its document's page scope ends; a later request naming it is refused.
    void close_webview(WebviewId webview);

    // Reads and routes one request; `reply` is called exactly once, now or later from any thread.
    void request(PageRequest request, PageReply reply);

private:
    // One web view, and the document it shows: the place where whatever a document owns is found.
    struct Webview {
        std::string window;
        std::string label;
        std::uint64_t document = 0;  // documents committed before the current one
        std::shared_ptr<PageSink> sink;
        std::shared_ptr<PageScope> page;  // what the current document owns
    };

    void call(PageRequest request, PageReply reply);
    PageResponse own_origin_response(const PageRequest& request) const;

    std::weak_ptr<detail::AppCore> app_;
    std::unordered_map<WebviewId, Webview> webviews_;
    WebviewId next_webview_ = 1;
};

}  // namespace zorbel::shell
