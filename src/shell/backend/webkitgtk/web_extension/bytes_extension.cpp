// The program's web-process extension: the engine loads it into every web process the program starts.
// It gives each frame's window the function the page bridge reads handed-over bytes with (see
// bytes_handover_protocol.hpp): the program answers with a sealed memory file, read here straight into
// a new ArrayBuffer. (A buffer cannot wrap the mapping itself: the engine keeps its buffers in a cage
// of its own.)
#include <cerrno>
#include <cstdint>
#include <memory>

#include <unistd.h>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include "shell/backend/webkitgtk/bytes_handover_protocol.hpp"

namespace {

namespace protocol = zorbel::shell::webkit::handover;

struct ObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using Ref = std::unique_ptr<T, ObjectUnref>;

WebKitWebExtension* extension = nullptr;

// One call of the page's function, waiting for the program's answer.
struct Take {
    Ref<JSCValue> resolve;
    Ref<JSCValue> reject;
};

void settle(JSCValue* function, JSCValue* value) {
    Ref<JSCValue> result(jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE));
}

void fail(const Take& take, const char* text) {
    Ref<JSCValue> value(jsc_value_new_string(jsc_value_get_context(take.reject.get()), text));
    settle(take.reject.get(), value.get());
}

// Reads `size` bytes of `fd` into a new ArrayBuffer of the caller's context; null with the reason in
// `error` when the engine cannot make the buffer or the file is shorter.
Ref<JSCValue> read_buffer(JSCContext* context, int fd, std::uint64_t size, const char*& error) {
    Ref<JSCValue> constructor(jsc_context_get_value(context, "ArrayBuffer"));
    Ref<JSCValue> buffer(jsc_value_constructor_call(constructor.get(), G_TYPE_DOUBLE, static_cast<double>(size), G_TYPE_NONE));
    gsize length = 0;
    auto* data = static_cast<char*>(buffer && jsc_value_is_array_buffer(buffer.get())
                                        ? jsc_value_array_buffer_get_data(buffer.get(), &length)
                                        : nullptr);
    if (!data || length != size) {
        jsc_context_clear_exception(context);
        error = "the page cannot hold a buffer of this size";
        return nullptr;
    }
    for (std::uint64_t done = 0; done < size;) {
        const ssize_t n = pread(fd, data + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "the handed-over bytes were cut short";
            return nullptr;
        }
        done += static_cast<std::uint64_t>(n);
    }
    return buffer;
}

void answered(GObject* page, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Take> take(static_cast<Take*>(data));
    GError* error = nullptr;
    Ref<WebKitUserMessage> reply(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error));
    if (!reply) {
        fail(*take, error ? error->message : "the program did not answer");
        g_clear_error(&error);
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(reply.get());
    GUnixFDList* files = webkit_user_message_get_fd_list(reply.get());
    if (g_strcmp0(webkit_user_message_get_name(reply.get()), protocol::bytes_message) != 0 || !parameters ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64) || !files || g_unix_fd_list_get_length(files) != 1) {
        const bool text = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING);
        fail(*take, text ? g_variant_get_string(parameters, nullptr) : "the program answered with no bytes");
        return;
    }
    const int fd = g_unix_fd_list_get(files, 0, nullptr);
    const char* reason = "the handed-over bytes could not be read";
    Ref<JSCValue> buffer;
    if (fd >= 0) {
        buffer = read_buffer(jsc_value_get_context(take->resolve.get()), fd, g_variant_get_uint64(parameters), reason);
        close(fd);
    }
    if (buffer) settle(take->resolve.get(), buffer.get());
    else fail(*take, reason);
}

// The page's function: (token, resolve, reject). `data` is the page's id: the function may outlive its
// page object, so the page is looked up at each call.
void take_bytes(JSCValue* token, JSCValue* resolve, JSCValue* reject, gpointer data) {
    if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
    auto take = std::make_unique<Take>(Take{Ref<JSCValue>(JSC_VALUE(g_object_ref(resolve))),
                                            Ref<JSCValue>(JSC_VALUE(g_object_ref(reject)))});
    WebKitWebPage* page = webkit_web_extension_get_page(extension, GPOINTER_TO_SIZE(data));
    if (!page || !jsc_value_is_string(token)) return fail(*take, "no bytes are held under this token");
    gchar* text = jsc_value_to_string(token);
    WebKitUserMessage* message = webkit_user_message_new(protocol::take_message, g_variant_new_take_string(text));
    webkit_web_page_send_message_to_view(page, message, nullptr, answered, take.release());
}

void window_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    Ref<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    Ref<JSCValue> function(jsc_value_new_function(context.get(), protocol::take_function, G_CALLBACK(take_bytes),
                                                  GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_NONE,
                                                  3, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
    // Configurable, so the bridge can take it off the window before the page's own scripts run.
    Ref<JSCValue> window(jsc_context_get_global_object(context.get()));
    jsc_value_object_define_property_data(window.get(), protocol::take_function, JSC_VALUE_PROPERTY_CONFIGURABLE,
                                          function.get());
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* web_extension) {
    extension = web_extension;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_cleared), nullptr);
}
