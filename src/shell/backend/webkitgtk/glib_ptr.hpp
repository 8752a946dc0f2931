// Owning holders for GLib, GObject, libsoup and WebKit values: one unique_ptr alias per way of letting
// go, so that no early return, and no exception on its way to the loop's guard, forgets an unref or a
// free. Values GTK owns (a top-level window, a widget inside a container) are not held here.
#pragma once

#include <memory>

#include <glib-object.h>
#include <webkit2/webkit2.h>

namespace zorbel::shell::webkit {

template <auto release>
struct Release {
    template <class T>
    void operator()(T* value) const noexcept {
        release(value);
    }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, Release<g_object_unref>>;
using GErrorPtr = std::unique_ptr<GError, Release<g_error_free>>;
using GCharsPtr = std::unique_ptr<gchar, Release<g_free>>;
using GBytesPtr = std::unique_ptr<GBytes, Release<g_bytes_unref>>;
using GSourcePtr = std::unique_ptr<GSource, Release<g_source_unref>>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, Release<g_main_loop_unref>>;
using GMainContextPtr = std::unique_ptr<GMainContext, Release<g_main_context_unref>>;
using SoupHeadersPtr = std::unique_ptr<SoupMessageHeaders, Release<soup_message_headers_unref>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, Release<webkit_user_script_unref>>;

// A new reference to `object`, held.
template <class T>
GObjectPtr<T> add_ref(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace zorbel::shell::webkit
