// Owning holders for GLib, GObject and GIO values: one unique_ptr alias per way of letting go, so that no
// early return, and no exception on its way to the loop's guard, forgets an unref or a free. Shared by
// the program and its web-process extension, which is built against the web process's headers alone, so
// this header needs GLib and GObject only; a WebKit object is a GObject and is held as one. Values GTK
// owns (a top-level window, a widget inside a container) are not held here.
#pragma once

#include <memory>

#include <glib-object.h>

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
using GVariantPtr = std::unique_ptr<GVariant, Release<g_variant_unref>>;
using GSourcePtr = std::unique_ptr<GSource, Release<g_source_unref>>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, Release<g_main_loop_unref>>;
using GMainContextPtr = std::unique_ptr<GMainContext, Release<g_main_context_unref>>;

// A new reference to `object`, held.
template <class T>
GObjectPtr<T> add_ref(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace zorbel::shell::webkit
