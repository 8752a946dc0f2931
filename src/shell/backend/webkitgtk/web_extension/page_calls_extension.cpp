// The program's web-process extension: the engine loads it into every web process the program starts.
// It gives each document's window the function the page bridge makes its calls with, and carries them
// to the program over the web view's message channel (extension_protocol.hpp).
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include "shell/backend/webkitgtk/extension_protocol.hpp"
#include "shell/backend/webkitgtk/sealed_bytes.hpp"

namespace {

namespace protocol = zorbel::shell::webkit::extension;
using zorbel::shell::webkit::read_sealed;
using zorbel::shell::webkit::SealedBytes;

struct ObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using Ref = std::unique_ptr<T, ObjectUnref>;

WebKitWebExtension* extension = nullptr;
// A world of the extension's own, where no page script runs: who is calling is read there.
WebKitScriptWorld* reading_world = nullptr;

// What a document's function knows of its caller: the frame (a weak pointer, null once the frame has
// gone) and the page's id (the function may outlive its page object, so the page is looked up at each call).
struct Caller {
    WebKitFrame* frame;
    guint64 page;
};

void forget_caller(gpointer data) {
    auto* caller = static_cast<Caller*>(data);
    if (caller->frame) g_object_remove_weak_pointer(G_OBJECT(caller->frame), reinterpret_cast<gpointer*>(&caller->frame));
    delete caller;
}

// A call waiting for the program's answer.
struct Call {
    Ref<JSCValue> settle;
};

void settle(const Call& call, unsigned status, JSCValue* value) {
    Ref<JSCValue> result(jsc_value_function_call(call.settle.get(), G_TYPE_UINT, status, JSC_TYPE_VALUE, value, G_TYPE_NONE));
}

void fail(const Call& call, const char* text) {
    Ref<JSCValue> value(jsc_value_new_string(jsc_value_get_context(call.settle.get()), text));
    settle(call, 0, value.get());
}

// A new ArrayBuffer of `size` bytes in `context` and where its bytes are; null when the engine cannot
// make one that large. (A buffer cannot wrap memory of ours: the engine keeps its buffers in a cage.)
Ref<JSCValue> new_buffer(JSCContext* context, std::uint64_t size, char*& data) {
    Ref<JSCValue> constructor(jsc_context_get_value(context, "ArrayBuffer"));
    Ref<JSCValue> buffer(jsc_value_constructor_call(constructor.get(), G_TYPE_DOUBLE, static_cast<double>(size), G_TYPE_NONE));
    gsize length = 0;
    data = buffer && jsc_value_is_array_buffer(buffer.get())
               ? static_cast<char*>(jsc_value_array_buffer_get_data(buffer.get(), &length))
               : nullptr;
    if ((!data && size) || length != size) {
        jsc_context_clear_exception(context);
        return nullptr;
    }
    return buffer;
}

void answered(GObject* page, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    Ref<WebKitUserMessage> reply(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error));
    if (!reply) {
        fail(*call, error ? error->message : "the program did not answer");
        g_clear_error(&error);
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(reply.get());
    if (g_strcmp0(webkit_user_message_get_name(reply.get()), protocol::reply_message) != 0 || !parameters ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::reply_type)))
        return fail(*call, "the program's answer could not be read");
    guint32 status = 0;
    const char* type = nullptr;
    guint64 file_size = 0;
    GVariant* inline_body = nullptr;
    g_variant_get(parameters, "(u&st@ay)", &status, &type, &file_size, &inline_body);
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(inline_body, &size, 1));
    JSCContext* context = jsc_value_get_context(call->settle.get());
    GUnixFDList* files = webkit_user_message_get_fd_list(reply.get());
    Ref<JSCValue> value;
    const char* problem = "the page cannot hold a buffer of this size";
    if (file_size > 0 && std::strcmp(type, "application/octet-stream") == 0) {
        char* into = nullptr;
        if ((value = new_buffer(context, file_size, into)) && !read_sealed(files, file_size, into)) {
            value.reset();
            problem = "the answer's bytes were cut short";
        }
    } else if (std::strcmp(type, "application/octet-stream") == 0) {
        char* into = nullptr;
        if ((value = new_buffer(context, size, into)) && size) std::memcpy(into, bytes, size);
    } else {
        // JSON text, which the bridge parses.
        std::string text;
        if (file_size > 0) {
            text.resize(file_size);
            if (!read_sealed(files, file_size, text.data())) text.clear();
        }
        GBytes* utf8 = file_size > 0 ? g_bytes_new(text.data(), text.size()) : g_bytes_new(bytes, size);
        value.reset(jsc_value_new_string_from_bytes(context, utf8));
        g_bytes_unref(utf8);
    }
    g_variant_unref(inline_body);
    if (!value) return fail(*call, problem);
    settle(*call, status, value.get());
}

// The value of `name` on `object`, as text; empty when it is not there.
std::string property_text(JSCValue* object, const char* name) {
    Ref<JSCValue> value(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) return {};
    gchar* text = jsc_value_to_string(value.get());
    std::string out(text);
    g_free(text);
    return out;
}

// The body as the message carries it: JSON text, or the bytes of an ArrayBuffer or a typed array; a
// large one in a sealed memory file, `sealed`, with an empty inline body.
GVariant* body_of(JSCValue* body, gboolean& bytes, std::optional<SealedBytes>& sealed) {
    const void* data = nullptr;
    gsize size = 0;
    gchar* text = nullptr;
    bytes = TRUE;
    if (jsc_value_is_array_buffer(body)) {
        data = jsc_value_array_buffer_get_data(body, &size);
    } else if (jsc_value_is_typed_array(body)) {
        data = jsc_value_typed_array_get_data(body, nullptr);
        size = jsc_value_typed_array_get_size(body);
    } else {
        bytes = FALSE;
        text = jsc_value_to_string(body);
        data = text;
        size = std::strlen(text);
    }
    sealed = zorbel::shell::webkit::seal(static_cast<const char*>(data), size);
    if (sealed) size = 0;
    GVariant* out = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, size ? data : "", size, 1);
    g_free(text);
    return out;
}

// The page's function: (command, body, key, settle).
void call(JSCValue* command, JSCValue* body, JSCValue* key, JSCValue* done, gpointer data) {
    if (!jsc_value_is_function(done)) return;
    auto waiting = std::make_unique<Call>(Call{Ref<JSCValue>(JSC_VALUE(g_object_ref(done)))});
    const auto* caller = static_cast<const Caller*>(data);
    WebKitWebPage* page = webkit_web_extension_get_page(extension, caller->page);
    if (!page || !caller->frame) return fail(*waiting, "the page has gone away");
    // Who is calling: the frame's document origin and address, read in the extension's own world, which
    // no page script can reach or change. The address without its fragment, as a Referer would be.
    Ref<JSCContext> reading(webkit_frame_get_js_context_for_script_world(caller->frame, reading_world));
    Ref<JSCValue> window(jsc_context_get_global_object(reading.get()));
    Ref<JSCValue> location(jsc_value_object_get_property(window.get(), "location"));
    const std::string origin = property_text(window.get(), "origin");
    std::string address = location ? property_text(location.get(), "href") : std::string();
    if (auto hash = address.find('#'); hash != std::string::npos) address.resize(hash);
    gchar* name = jsc_value_to_string(command);
    gchar* presented = jsc_value_to_string(key);
    gboolean bytes = FALSE;
    std::optional<SealedBytes> sealed;
    GVariant* content = body_of(body, bytes, sealed);
    // protocol::call_type, with the body given as a value of its own.
    GVariant* parameters = g_variant_new("(ssssbt@ay)", name, origin.c_str(), address.c_str(), presented, bytes,
                                         static_cast<guint64>(sealed ? sealed->size : 0), content);
    g_free(name);
    g_free(presented);
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(protocol::call_message, parameters,
                                                                      sealed ? sealed->file.get() : nullptr);
    webkit_web_page_send_message_to_view(page, message, nullptr, answered, waiting.release());
}

void window_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    Ref<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    auto* caller = new Caller{frame, webkit_web_page_get_id(page)};
    g_object_add_weak_pointer(G_OBJECT(frame), reinterpret_cast<gpointer*>(&caller->frame));
    Ref<JSCValue> function(jsc_value_new_function(context.get(), protocol::call_function, G_CALLBACK(call), caller,
                                                  forget_caller, G_TYPE_NONE, 4, JSC_TYPE_VALUE, JSC_TYPE_VALUE,
                                                  JSC_TYPE_VALUE, JSC_TYPE_VALUE));
    // Configurable, so the bridge can take it off the window before the page's own scripts run.
    Ref<JSCValue> window(jsc_context_get_global_object(context.get()));
    jsc_value_object_define_property_data(window.get(), protocol::call_function, JSC_VALUE_PROPERTY_CONFIGURABLE,
                                          function.get());
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* web_extension) {
    extension = web_extension;
    reading_world = webkit_script_world_new();
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_cleared), nullptr);
}
