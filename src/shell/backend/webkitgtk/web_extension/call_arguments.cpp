#include "shell/backend/webkitgtk/web_extension/call_arguments.hpp"

namespace zorbel::shell::webkit::extension {

namespace {

// A primitive string's UTF-8: reading it runs nothing. Null for any other value.
GBytesPtr utf8_of(JSCValue* value) {
    if (!value || !jsc_value_is_string(value)) return nullptr;
    return GBytesPtr(jsc_value_to_string_as_bytes(value));
}

std::string_view view_of(GBytes* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return data ? std::string_view(data, size) : std::string_view();
}

// A string the message carries as a C string: one with a NUL character would arrive cut short.
bool name_of(JSCValue* value, std::string& out) {
    auto utf8 = utf8_of(value);
    if (!utf8) return false;
    out = view_of(utf8.get());
    return out.find('\0') == std::string::npos;
}

}  // namespace

std::optional<CallArguments> read_call_arguments(JSCValue* command, JSCValue* body, JSCValue* key) {
    CallArguments out;
    if (!name_of(command, out.command) || !name_of(key, out.key) || !body) return std::nullopt;
    if (jsc_value_is_array_buffer(body)) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(jsc_value_array_buffer_get_data(body, &size));
        out.bytes = true;
        if (data) out.body = std::string_view(data, size);
    } else if (jsc_value_is_typed_array(body)) {
        const auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(body, nullptr));
        out.bytes = true;
        if (data) out.body = std::string_view(data, jsc_value_typed_array_get_size(body));
    } else if ((out.text = utf8_of(body))) {
        out.body = view_of(out.text.get());
    } else {
        return std::nullopt;
    }
    return out;
}

}  // namespace zorbel::shell::webkit::extension
