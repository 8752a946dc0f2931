// The program's web-process extension: the engine loads it into every web process the program starts.
// It sets up the page bridge in each new window object, handing it the function that carries its calls
// to the program over the web view's message channel (extension_protocol.hpp). That function is never
// put on a window: no page script can reach it, and it answers only while its document is the frame's.
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include "shell/backend/webkitgtk/extension_protocol.hpp"
#include "shell/backend/webkitgtk/glib_ptr.hpp"
#include "shell/backend/webkitgtk/sealed_bytes.hpp"
#include "shell/backend/webkitgtk/web_extension/call_arguments.hpp"
#include "shell/call_limits.hpp"

namespace {

namespace protocol = zorbel::shell::webkit::extension;
namespace limits = zorbel::shell;
using zorbel::shell::webkit::GBytesPtr;
using zorbel::shell::webkit::GCharsPtr;
using zorbel::shell::webkit::GErrorPtr;
using zorbel::shell::webkit::GObjectPtr;
using zorbel::shell::webkit::GVariantPtr;
using zorbel::shell::webkit::read_sealed;
using zorbel::shell::webkit::SealedBytes;
using zorbel::shell::webkit::sealed_file_holds;

// Everything here lives on the web process's main thread, where the engine calls the extension.
WebKitWebExtension* extension = nullptr;
// A world of the extension's own, where no page script runs: who is calling is read there.
WebKitScriptWorld* reading_world = nullptr;
// The page bridge's text (the program's bridge_script()): a function of the call function.
std::string bridge;

// What the extension knows of a frame of the page's world, from its first window object on.
struct FrameState {
    // Window objects the engine has cleared for this frame, the current one's number last: a call
    // function answers only while the number it was made with is the current one.
    std::uint64_t generation = 0;
    // The context of the window object the bridge was set up in, and what hands that bridge a new call
    // function. Held (which keeps that global) only while it is the frame's.
    GObjectPtr<JSCContext> context;
    GObjectPtr<JSCValue> renew;
};
// Never destroyed: at the process's exit the engine's values may already have gone.
auto& frames = *new std::unordered_map<WebKitFrame*, FrameState>;

// What the extension knows of a page (a web view): its main frame's documents, and the calls of the
// current one not answered yet.
struct PageState {
    std::uint64_t document = 0;
    std::size_t in_flight = 0;
};
auto& pages = *new std::unordered_map<guint64, PageState>;

void forget_page(gpointer id, GObject*) { pages.erase(GPOINTER_TO_SIZE(id)); }

// The state of `page`, made with its first use and gone with the page.
PageState& track(WebKitWebPage* page) {
    const guint64 id = webkit_web_page_get_id(page);
    auto [found, made] = pages.try_emplace(id);
    if (made) g_object_weak_ref(G_OBJECT(page), forget_page, GSIZE_TO_POINTER(id));
    return found->second;
}

void forget_frame(gpointer, GObject* frame) { frames.erase(reinterpret_cast<WebKitFrame*>(frame)); }

FrameState* state_of(WebKitFrame* frame) {
    auto found = frame ? frames.find(frame) : frames.end();
    return found == frames.end() ? nullptr : &found->second;
}

// The state of `frame`, made with its first use and gone with the frame.
FrameState& track(WebKitFrame* frame) {
    auto [found, made] = frames.try_emplace(frame);
    if (made) g_object_weak_ref(G_OBJECT(frame), forget_frame, nullptr);
    return found->second;
}

// What one call function knows of its caller: the frame (a weak pointer, null once the frame has gone),
// the page's id (the function may outlive its page object, so the page is looked up at each call) and
// the frame's window object it was made for.
struct Caller {
    WebKitFrame* frame;
    guint64 page;
    std::uint64_t generation;
};

void forget_caller(gpointer data) {
    auto* caller = static_cast<Caller*>(data);
    if (caller->frame) g_object_remove_weak_pointer(G_OBJECT(caller->frame), reinterpret_cast<gpointer*>(&caller->frame));
    delete caller;
}

// A call waiting for the program's answer, counted against its page's document of that generation.
struct Call {
    GObjectPtr<JSCValue> settle;
    std::uint64_t document = 0;
};

void settle(const Call& call, unsigned status, JSCValue* value) {
    GObjectPtr<JSCValue> result(jsc_value_function_call(call.settle.get(), G_TYPE_UINT, status, JSC_TYPE_VALUE, value, G_TYPE_NONE));
}

void fail(const Call& call, const char* text) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(call.settle.get()), text));
    settle(call, 0, value.get());
}

// A new ArrayBuffer of `size` bytes in `context` and where its bytes are; null when the engine cannot
// make one that large. (A buffer cannot wrap memory of ours: the engine keeps its buffers in a cage.)
GObjectPtr<JSCValue> new_buffer(JSCContext* context, std::uint64_t size, char*& data) {
    GObjectPtr<JSCValue> constructor(jsc_context_get_value(context, "ArrayBuffer"));
    GObjectPtr<JSCValue> buffer(jsc_value_constructor_call(constructor.get(), G_TYPE_DOUBLE, static_cast<double>(size), G_TYPE_NONE));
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

// The call has its answer: it no longer counts against its page, if its document is still the page's.
void done(WebKitWebPage* page, const Call& call) {
    if (auto found = pages.find(webkit_web_page_get_id(page)); found != pages.end() && found->second.document == call.document)
        --found->second.in_flight;
}

void answered(GObject* page, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    done(WEBKIT_WEB_PAGE(page), *call);
    GError* failure = nullptr;
    GObjectPtr<WebKitUserMessage> reply(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &failure));
    GErrorPtr error(failure);
    if (!reply) return fail(*call, error ? error->message : "the program did not answer");
    GVariant* parameters = webkit_user_message_get_parameters(reply.get());
    if (g_strcmp0(webkit_user_message_get_name(reply.get()), protocol::reply_message) != 0 || !parameters ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::reply_type)))
        return fail(*call, "the program's answer could not be read");
    guint32 status = 0;
    const char* type = nullptr;
    guint64 file_size = 0;
    GVariant* inline_body = nullptr;
    g_variant_get(parameters, "(u&st@ay)", &status, &type, &file_size, &inline_body);
    GVariantPtr body(inline_body);
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(body.get(), &size, 1));
    JSCContext* context = jsc_value_get_context(call->settle.get());
    GUnixFDList* files = webkit_user_message_get_fd_list(reply.get());
    GObjectPtr<JSCValue> value;
    const char* problem = limits::unreadable_call_text;
    if (file_size > 0 && !sealed_file_holds(files, file_size, UINT64_MAX)) {
        // Nothing is made of the announced size unless the file holds it.
    } else if (file_size > 0 && std::strcmp(type, "application/octet-stream") == 0) {
        char* into = nullptr;
        problem = "the page cannot hold a buffer of this size";
        if ((value = new_buffer(context, file_size, into)) && !read_sealed(files, file_size, into)) {
            value.reset();
            problem = limits::unreadable_call_text;
        }
    } else if (std::strcmp(type, "application/octet-stream") == 0) {
        char* into = nullptr;
        problem = "the page cannot hold a buffer of this size";
        if ((value = new_buffer(context, size, into)) && size) std::memcpy(into, bytes, size);
    } else {
        // JSON text, which the bridge parses.
        std::string text;
        if (file_size > 0) text.resize(file_size);
        if (file_size == 0 || read_sealed(files, file_size, text.data())) {
            GBytesPtr utf8(file_size > 0 ? g_bytes_new(text.data(), text.size()) : g_bytes_new(bytes, size));
            value.reset(jsc_value_new_string_from_bytes(context, utf8.get()));
        }
    }
    if (!value) return fail(*call, problem);
    settle(*call, status, value.get());
}

// The value of `name` on `object`, as text; empty when it is not there.
std::string property_text(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) return {};
    GCharsPtr text(jsc_value_to_string(value.get()));
    return std::string(text.get());
}

// A call function's body: (command, body, key, settle). Only the bridge holds the function, but
// whatever it is handed is checked before it is read: what cannot be read is refused, never converted.
void call(JSCValue* command, JSCValue* body, JSCValue* key, JSCValue* answer, gpointer data) {
    if (!answer || !jsc_value_is_function(answer)) {
        jsc_context_throw(jsc_value_get_context(command), limits::unreadable_call_text);
        return;
    }
    auto waiting = std::make_unique<Call>(Call{GObjectPtr<JSCValue>(JSC_VALUE(g_object_ref(answer)))});
    const auto* caller = static_cast<const Caller*>(data);
    WebKitWebPage* page = webkit_web_extension_get_page(extension, caller->page);
    const FrameState* frame = state_of(caller->frame);
    // A function of a document that has gone (its frame removed, or showing another window object)
    // speaks for nobody, whatever key it carries.
    if (!page || !frame || frame->generation != caller->generation) return fail(*waiting, "the page has gone away");
    // The program bounds the calls a page has waiting too; refused here, they cost it nothing.
    PageState& calls = track(page);
    static const std::string too_many = limits::too_many_calls_text();
    if (calls.in_flight >= limits::calls_in_flight_limit) return fail(*waiting, too_many.c_str());
    auto arguments = zorbel::shell::webkit::extension::read_call_arguments(command, body, key);
    if (!arguments) return fail(*waiting, limits::unreadable_call_text);
    if (arguments->body.size() > limits::argument_size_limit)
        return fail(*waiting, limits::too_large_text(arguments->command).c_str());

    // Who is calling: the frame's document origin and address, read in the extension's own world, which
    // no page script can reach or change. The address without its fragment, as a Referer would be.
    GObjectPtr<JSCContext> reading(webkit_frame_get_js_context_for_script_world(caller->frame, reading_world));
    GObjectPtr<JSCValue> window(jsc_context_get_global_object(reading.get()));
    GObjectPtr<JSCValue> location(jsc_value_object_get_property(window.get(), "location"));
    const std::string origin = property_text(window.get(), "origin");
    std::string address = location ? property_text(location.get(), "href") : std::string();
    if (auto hash = address.find('#'); hash != std::string::npos) address.resize(hash);

    // The body as the message carries it: inline, or a large one in a sealed memory file with an empty
    // inline body.
    std::optional<SealedBytes> sealed = zorbel::shell::webkit::seal(arguments->body.data(), arguments->body.size());
    const std::string_view inline_body = sealed ? std::string_view() : arguments->body;
    GVariant* content = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inline_body.empty() ? "" : inline_body.data(),
                                                  inline_body.size(), 1);
    // protocol::call_type, with the body given as a value of its own.
    GVariant* parameters = g_variant_new("(ssssbt@ay)", arguments->command.c_str(), origin.c_str(), address.c_str(),
                                         arguments->key.c_str(), static_cast<gboolean>(arguments->bytes),
                                         static_cast<guint64>(sealed ? sealed->size : 0), content);
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(protocol::call_message, parameters,
                                                                      sealed ? sealed->file.get() : nullptr);
    ++calls.in_flight;
    waiting->document = calls.document;
    webkit_web_page_send_message_to_view(page, message, nullptr, answered, waiting.release());
}

// Sets the bridge up in `context`'s fresh global with `function`; what hands it a new one, or null.
GObjectPtr<JSCValue> set_up_bridge(JSCContext* context, JSCValue* function) {
    GObjectPtr<JSCValue> made(jsc_context_evaluate(context, bridge.data(), static_cast<gssize>(bridge.size())));
    GObjectPtr<JSCValue> renew;
    if (made && jsc_value_is_function(made.get()))
        renew.reset(jsc_value_function_call(made.get(), JSC_TYPE_VALUE, function, G_TYPE_NONE));
    if (JSCException* exception = jsc_context_get_exception(context)) {
        g_warning("the page bridge could not be set up: %s", jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
    }
    if (!renew || !jsc_value_is_function(renew.get())) return nullptr;
    return renew;
}

// The engine has made or cleared a window object of `frame` in the page's world. It runs before any
// script can reach that global, a parent frame's included: the engine calls it as the window's script
// object is first made (also for a frame's initial empty document, which document-start scripts never
// see) and as each later document takes the window over.
void window_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    FrameState& state = track(frame);
    ++state.generation;
    // A new document of the main frame is a new page for the calls it has in flight, as for the program.
    if (webkit_frame_is_main_frame(frame)) track(page) = PageState{state.generation, 0};

    GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    auto* caller = new Caller{frame, webkit_web_page_get_id(page), state.generation};
    g_object_add_weak_pointer(G_OBJECT(frame), reinterpret_cast<gpointer*>(&caller->frame));
    GObjectPtr<JSCValue> function(jsc_value_new_function(context.get(), nullptr, G_CALLBACK(call), caller, forget_caller,
                                                  G_TYPE_NONE, 4, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE,
                                                  JSC_TYPE_VALUE));
    if (state.renew && state.context.get() == context.get()) {
        // The same window object as before: the engine lets a frame's initial empty document hand its
        // window to the first document of the same origin. Page script (a parent's) may have reached
        // and patched that global since; the bridge set up while it was new keeps its own copies of the
        // built-ins and takes the new document's function.
        GObjectPtr<JSCValue> ignored(jsc_value_function_call(state.renew.get(), JSC_TYPE_VALUE, function.get(), G_TYPE_NONE));
        jsc_context_clear_exception(context.get());
        return;
    }
    state.renew = set_up_bridge(context.get(), function.get());
    state.context = std::move(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* web_extension,
                                                                                const GVariant* data) {
    extension = web_extension;
    reading_world = webkit_script_world_new();
    auto* given = const_cast<GVariant*>(data);
    if (given && g_variant_is_of_type(given, G_VARIANT_TYPE_STRING)) bridge = g_variant_get_string(given, nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_cleared), nullptr);
}
