#include "shell/backend/webkitgtk/channel_scripts.hpp"

#include <nlohmann/json.hpp>

namespace zorbel::shell::webkit {

std::string message_expression(std::string text) {
    using nlohmann::json;
    auto quoted = [](const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); };
    if (!json::accept(text)) return quoted(text);
    // An object literal would take a "__proto__" key as the prototype; JSON.parse keeps it as data.
    if (text.find("__proto__") != std::string::npos) return "JSON.parse(" + quoted(text) + ")";
    return text;
}

std::vector<std::string> delivery_scripts(const std::vector<ChannelItem>& items, std::size_t max_bytes) {
    // The bridge's entry points are looked up once per script; each call is a plain function call.
    static constexpr std::string_view head = "(function(d,e){";
    static constexpr std::string_view tail = "})(window.__ZORBEL_IPC__.__deliver,window.__ZORBEL_IPC__.__end);";
    std::vector<std::string> scripts;
    std::string script;
    auto flush = [&] {
        if (script.empty()) return;
        script.append(tail);
        scripts.push_back(std::move(script));
        script.clear();
    };
    for (const auto& item : items) {
        std::string call;
        if (item.end) {
            call = "e(" + std::to_string(item.id) + "," + std::to_string(item.index) + ");";
        } else {
            call = "d(" + std::to_string(item.id) + "," + std::to_string(item.index) + "," + item.expression + ");";
        }
        if (!script.empty() && script.size() + call.size() > max_bytes) flush();
        if (script.empty()) script.append(head);
        script.append(call);
    }
    flush();
    return scripts;
}

}  // namespace zorbel::shell::webkit
