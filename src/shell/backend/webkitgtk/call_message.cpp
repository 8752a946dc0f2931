/*
 * Turns a call message's parameters and optional descriptor list into a CallRequest after checking
 * its shape and that the body comes one way. Small inline bodies are copied at once; a large
 * inline body or a memory file becomes a read_rest closure that keeps its source alive for a
 * worker.
 */
#include "shell/backend/webkitgtk/call_message.hpp"

#include <memory>
#include <string>

#include "shell/backend/webkitgtk/extension_protocol.hpp"
#include "shell/backend/webkitgtk/glib_ptr.hpp"
#include "shell/backend/webkitgtk/sealed_bytes.hpp"
#include "shell/page_router.hpp"

namespace zorbel::shell::webkit {

std::optional<CallRequest> read_call_message(GVariant* parameters, GUnixFDList* files,
                                             std::function<void(GVariant*)> release, std::uint64_t size_limit) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(extension::call_type))) return std::nullopt;
    const char *command, *origin, *address, *key;
    gboolean bytes = FALSE;
    guint64 file_size = 0;
    GVariant* inline_body = nullptr;
    // The &s strings borrow from parameters, so they are copied into out below.
    g_variant_get(parameters, "(&s&s&s&sbt@ay)", &command, &origin, &address, &key, &bytes, &file_size, &inline_body);
    GVariantPtr body(inline_body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(body.get(), &size, 1));
    // Example: file_size 1000, nothing inline and a sealed file passes; file_size 0 with any
    // descriptor, or inline bytes over size_limit, is refused.
    const bool has_files = files && g_unix_fd_list_get_length(files) > 0;
    // A body comes one way: inline, or as the one file of the message and nothing inline.
    if (file_size > 0 ? size > 0 || !sealed_file_holds(files, file_size, size_limit) : has_files || size > size_limit)
        return std::nullopt;

    CallRequest out;
    out.command = command;
    out.origin = origin;
    out.address = address;
    out.key = key;
    out.bytes = bytes;
    if (file_size > 0) {
        // Shared: the reader is copyable.
        std::shared_ptr<GUnixFDList> held = add_ref(files);
        out.read_rest = [held, file_size](std::string& text) {
            text.resize(file_size);
            return read_sealed(held.get(), file_size, text.data());
        };
    } else if (size <= inline_body_limit) {
        out.body.assign(data, size);
    } else {
        // The deleter is release, so the variant that data points into lives until the last reader
        // copy goes.
        std::shared_ptr<GVariant> kept(body.release(), std::move(release));
        out.read_rest = [kept, data, size](std::string& text) {
            text.append(data, size);
            return true;
        };
    }
    return out;
}

}  // namespace zorbel::shell::webkit
