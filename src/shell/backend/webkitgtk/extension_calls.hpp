// Page calls that the program's web-process extension carries over a web view's message channel
// (extension_protocol.hpp), handed to the shell as a call value (shell/backend/page_request.hpp): its
// origin and address are the calling document's as the extension read them from the document itself,
// its invoke key the one the bridge presented. The reply may come from any thread and
// goes back on the main thread, after any channel traffic queued before it; a large byte reply goes as a
// sealed memory file, made on the thread that answered. Calls still open when their page goes away, or
// when the program ends, are answered with an error.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include <webkit2/webkit2.h>

#include "shell/backend/page_request.hpp"
#include "shell/backend/webkitgtk/glib_ptr.hpp"
#include "shell/backend/webkitgtk/main_queue.hpp"
#include "shell/backend/webkitgtk/sealed_bytes.hpp"
#include "shell/page_router.hpp"

namespace zorbel::shell::webkit {

// Main thread only, but for the replies, which post to it.
class ExtensionCalls final : public std::enable_shared_from_this<ExtensionCalls> {
public:
    // `pages` outlives this table's open calls: they are answered before the back end goes.
    ExtensionCalls(std::shared_ptr<MainQueue> queue, PageRouter& pages) : queue_(std::move(queue)), pages_(pages) {}

    // Takes `message` of `view`, which the shell knows as `webview`, when it is a call; false otherwise.
    bool take(WebKitWebView* view, WebviewId webview, WebKitUserMessage* message);
    // Answers every open call of `view` with `text`.
    void cancel(WebKitWebView* view, const char* text);
    // Answers every open call with `text`.
    void cancel_all(const char* text);

private:
    struct Open {
        GObjectPtr<WebKitUserMessage> message;
        WebKitWebView* view;  // for cancel(); never dereferenced
    };

    void finish(std::uint64_t id, CallResponse response, std::shared_ptr<SealedBytes> sealed);

    std::shared_ptr<MainQueue> queue_;
    PageRouter& pages_;
    std::unordered_map<std::uint64_t, Open> open_;
    std::uint64_t next_id_ = 1;
};

}  // namespace zorbel::shell::webkit
