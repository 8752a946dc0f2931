#include "shell/backend/webkitgtk/extension_calls.hpp"

#include <string>

#include "shell/backend/webkitgtk/call_message.hpp"
#include "shell/backend/webkitgtk/extension_protocol.hpp"

namespace zorbel::shell::webkit {

namespace {

// A byte string value that owns `bytes`, without copying them.
GVariant* byte_string(std::string bytes) {
    auto* holder = new std::string(std::move(bytes));
    GBytesPtr data(g_bytes_new_with_free_func(holder->data(), holder->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, holder));
    return g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, data.get(), TRUE);
}

// `type` says how the page bridge reads `body`: JSON text, bytes, or (status 0) a plain text.
void reply(WebKitUserMessage* message, guint32 status, const char* type, std::string body, const SealedBytes* sealed) {
    GVariant* parameters = g_variant_new("(ust@ay)", status, type, static_cast<guint64>(sealed ? sealed->size : 0),
                                         byte_string(std::move(body)));
    // The reply is floating: sending takes it.
    webkit_user_message_send_reply(message, webkit_user_message_new_with_fd_list(extension::reply_message, parameters,
                                                                                 sealed ? sealed->file.get() : nullptr));
}

void reply(WebKitUserMessage* message, CallResponse response, const SealedBytes* sealed) {
    reply(message, static_cast<guint32>(response.status), response.bytes ? "application/octet-stream" : "application/json",
          std::move(response.body), sealed);
}

// An answer the call never got from the shell: status 0, the text as it is.
void fail(WebKitUserMessage* message, const char* text) { reply(message, 0, "text/plain", text, nullptr); }

}  // namespace

bool ExtensionCalls::take(WebKitWebView* view, WebviewId webview, WebKitUserMessage* message) {
    if (g_strcmp0(webkit_user_message_get_name(message), extension::call_message) != 0) return false;
    // A large inline body's value goes back to be released on the main thread, which the engine's copy
    // of the message belongs to.
    auto read = read_call_message(webkit_user_message_get_parameters(message), webkit_user_message_get_fd_list(message),
                                  [queue = queue_](GVariant* v) { queue->post([v] { g_variant_unref(v); }); });
    if (!read) {
        fail(message, unreadable_call_text);
        return true;
    }
    CallRequest call = std::move(*read);
    call.webview = webview;
    const std::uint64_t id = next_id_++;
    open_.emplace(id, Open{add_ref(message), view});
    // A command answered where it ran, with nothing queued ahead, is answered at once.
    CallAnswer answer = [queue = queue_, weak = weak_from_this(), id](CallResponse response) {
        // Shared: a posted task is copyable.
        std::shared_ptr<SealedBytes> sealed;
        if (auto file = seal(response.body)) sealed = std::make_shared<SealedBytes>(std::move(*file));
        queue->run_or_post([weak, id, response = std::move(response), sealed = std::move(sealed)]() mutable {
            if (auto self = weak.lock()) self->finish(id, std::move(response), std::move(sealed));
        });
    };
    pages_.call(std::move(call), std::move(answer));
    return true;
}

void ExtensionCalls::finish(std::uint64_t id, CallResponse response, std::shared_ptr<SealedBytes> sealed) {
    auto it = open_.find(id);
    if (it == open_.end()) return;
    Open done = std::move(it->second);
    open_.erase(it);
    reply(done.message.get(), std::move(response), sealed.get());
}

void ExtensionCalls::cancel(WebKitWebView* view, const char* text) {
    for (auto it = open_.begin(); it != open_.end();) {
        if (it->second.view != view) {
            ++it;
            continue;
        }
        fail(it->second.message.get(), text);
        it = open_.erase(it);
    }
}

void ExtensionCalls::cancel_all(const char* text) {
    auto open = std::move(open_);
    open_.clear();
    for (auto& [id, o] : open) fail(o.message.get(), text);
}

}  // namespace zorbel::shell::webkit
