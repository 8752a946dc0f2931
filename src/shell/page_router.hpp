// The shell's side of the back-end seam: every web view a back end opened and the document it shows,
// and every call and request its pages make, read by one set of rules whatever the back end: the invoke
// key and the command bridge for page calls, whichever transport carried them (a call value, or an "ipc"
// scheme request turned into one), the program's own origin for "zorbel". Who is calling is read from
// what the engine set (the calling web view, the calling document's origin and address), never from
// anything the page sends in the body.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/backend/page_request.hpp"
#include "shell/invoke.hpp"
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

// Argument bodies up to this size are read on the main thread, larger ones on the shell's runtime. JSON
// is read at some 30 to 100 MB/s, so 64 KiB cost the loop a millisecond or two, about what the trip to
// a worker and back costs a call in waiting (bench/shell/call_body_bench.cpp).
inline constexpr std::size_t inline_body_limit = 64 * 1024;

// "scheme://host[:port]" of an absolute URL, or nullopt when it has no authority part.
std::optional<std::string_view> url_origin(std::string_view url);

// A call's arguments from its body: raw bytes, or JSON text (none: an empty object). Every body of every
// transport is read here, by one reader with one size and one depth limit (shell/call_limits.hpp). Any
// thread.
support::Expected<InvokeBody, std::string> read_call_body(bool bytes, std::string text, std::string_view command);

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
    // The web view has gone, and its document's page scope ends; a later request naming it is refused, and
    // so are its calls still being read.
    void close_webview(WebviewId webview);

    // Reads and routes one request of the shell's schemes; `reply` is called exactly once, now or later
    // from any thread. An "ipc" request is a page call: answered as call() answers, readable by the
    // calling origin.
    void request(PageRequest request, PageReply reply);
    // Reads and routes one page call; `answer` is called exactly once, now or later from any thread. The
    // calls of one web view reach the application in the order they came, whichever transport carried
    // them and whichever of them were read on a worker.
    void call(CallRequest request, CallAnswer answer);

private:
    // A call of a web view that waits for its body to be read, or for an earlier call that does.
    struct Waiting {
        std::uint64_t id = 0;
        bool ready = false;
        std::optional<std::string> refusal;  // why its body could not be read
        detail::InvokeRequest request;       // body filled in once ready
    };

    // Calls of one document not answered yet; counted down by the answers, which may come on any thread.
    using InFlight = std::shared_ptr<std::atomic<std::size_t>>;

    // One web view, and the document it shows: the place where whatever a document owns is found.
    struct Webview {
        std::string window;
        std::string label;
        std::uint64_t document = 0;  // documents committed before the current one
        std::shared_ptr<PageSink> sink;
        std::shared_ptr<PageScope> page;  // what the current document owns
        std::deque<Waiting> waiting;      // in the order the calls came
        InFlight in_flight = std::make_shared<std::atomic<std::size_t>>(0);
    };

    // The scheme transport's adapter: the page bridge's POST request becomes a call value; CORS
    // preflights and other methods end here.
    void scheme_call(PageRequest request, PageReply reply);
    // Main thread: a waiting call's body has been read (`off_main`: on a worker); hands on every call
    // at the front that is ready.
    void body_read(WebviewId webview, std::uint64_t id, support::Expected<InvokeBody, std::string> body,
                   bool off_main);
    void dispatch_ready(WebviewId webview);
    PageResponse own_origin_response(const PageRequest& request) const;

    std::weak_ptr<detail::AppCore> app_;
    std::unordered_map<WebviewId, Webview> webviews_;
    WebviewId next_webview_ = 1;
    std::uint64_t next_waiting_ = 1;
};

}  // namespace zorbel::shell
