// The requests the engine hands over on the shell's schemes ("ipc" and "zorbel"), while they wait for
// their answer. Each becomes a PageRequest for the shell's side of the seam, which reads it and answers
// (CORS included); the answer may come from any thread and is written back on the main thread, through
// the main queue, after any channel traffic queued before it. A request whose page goes away, or that
// is still open when the program ends, is finished with an error.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include <webkit2/webkit2.h>

#include "shell/backend/page_request.hpp"
#include "shell/backend/webkitgtk/glib_ptr.hpp"
#include "shell/backend/webkitgtk/main_queue.hpp"
#include "shell/page_router.hpp"

namespace zorbel::shell::webkit {

// Finishes `request` with an error of the GIO domain; the page sees a failed fetch.
void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text);

// Main thread only, but for the replies, which post to it.
class SchemeRequests final : public std::enable_shared_from_this<SchemeRequests> {
public:
    // `pages` outlives this table's open requests: they are finished before the back end goes.
    SchemeRequests(std::shared_ptr<MainQueue> queue, PageRouter& pages) : queue_(std::move(queue)), pages_(pages) {}

    // Takes a request of the web view the shell knows as `webview` (0: none) and hands it to the shell.
    void take(WebKitURISchemeRequest* request, WebviewId webview);
    // Finishes every open request of `view` with `text`.
    void cancel(WebKitWebView* view, const char* text);
    // Finishes every open request with `text`.
    void cancel_all(const char* text);

private:
    struct Open {
        GObjectPtr<WebKitURISchemeRequest> request;
        WebKitWebView* view;  // for cancel(); never dereferenced
    };

    void finish(std::uint64_t id, PageResponse response);

    std::shared_ptr<MainQueue> queue_;
    PageRouter& pages_;
    std::unordered_map<std::uint64_t, Open> open_;
    std::uint64_t next_id_ = 1;
};

}  // namespace zorbel::shell::webkit
