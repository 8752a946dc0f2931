#include "shell/backend/webkitgtk/channel_scripts.hpp"

#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorbel::shell::webkit {

namespace {

using nlohmann::json;

std::string string_literal(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

constexpr std::string_view prototype_key = "__proto__";

}  // namespace

std::string message_expression(std::string text) {
    if (!json::accept(text)) return string_literal(text);
    // An object literal would take a "__proto__" key as the prototype; JSON.parse keeps it as data.
    if (text.find(prototype_key) != std::string::npos) return "JSON.parse(" + string_literal(text) + ")";
    return text;
}

std::shared_ptr<const SharedValue> shared_value(const std::string& text) {
    if (!json::accept(text)) return nullptr;
    const auto first = text.find_first_not_of(" \t\r\n");
    const bool structured = text[first] == '{' || text[first] == '[';
    // A literal of any other kind is immutable in the page: every handler may hold the same one.
    return std::make_shared<const SharedValue>(SharedValue{structured ? string_literal(text) : text, structured});
}

std::optional<std::pair<std::string, std::string>> shared_member_frame(const std::string& members,
                                                                       const std::string& key) {
    if (key == prototype_key) return std::nullopt;
    bool prototype = false;
    const json parsed = json::parse(
        members,
        [&](int, json::parse_event_t event, json& value) {
            if (event == json::parse_event_t::key && value.is_string() && value.get_ref<const std::string&>() == prototype_key)
                prototype = true;
            return true;
        },
        false);
    if (prototype || !parsed.is_object()) return std::nullopt;
    // The members' own text, so the page sees them in the order the message has them.
    std::string before = parsed.empty() ? "{" : members.substr(0, members.rfind('}')) + ",";
    before += string_literal(key);
    before += ':';
    return std::pair{std::move(before), std::string("}")};
}

std::vector<std::string> delivery_scripts(const std::vector<ChannelItem>& items, std::size_t max_bytes) {
    // The bridge's entry points are looked up once per script; each call is a plain function call.
    static constexpr std::string_view head = "(function(d,e){";
    static constexpr std::string_view tail = "})(window.__ZORBEL_IPC__.__deliver,window.__ZORBEL_IPC__.__end);";
    std::vector<std::string> scripts;
    std::string script;
    std::map<const SharedValue*, std::string> bound;  // the shared values this script binds, by name
    // The script's bytes, in two budgets: its calls (`max_bytes`), and the shared values it binds (64
    // times that), each bound once for every call of the script that uses it. A value alone over that
    // budget makes a script of its own with its calls.
    std::size_t calls = 0, bindings = 0;
    auto flush = [&] {
        if (script.empty()) return;
        script.append(tail);
        scripts.push_back(std::move(script));
        script.clear();
        bound.clear();
        calls = bindings = 0;
    };
    // Makes room for a call of `call` bytes that binds a new value of `binding` bytes (or none).
    auto reserve = [&](std::size_t call, std::size_t binding) {
        if (!script.empty() && (calls + call > max_bytes || bindings + binding > 64 * max_bytes)) flush();
        if (script.empty()) script.append(head);
        calls += call;
    };
    for (const auto& item : items) {
        std::string prefix(item.end ? "e(" : "d(");
        prefix.append(std::to_string(item.id)).append(",").append(std::to_string(item.index));
        if (item.end || !item.shared) {
            const std::string call = item.end ? prefix + ");" : prefix + "," + item.expression + ");";
            reserve(call.size(), 0);
            script.append(call);
            continue;
        }
        // A message around a shared value: the value is bound in this script before its first use.
        const SharedValue& shared = *item.shared;
        const std::size_t use = prefix.size() + item.expression.size() + item.closing.size() + 32;
        reserve(use, bound.contains(&shared) ? 0 : shared.binding.size());
        std::string next_name(1, 's');
        next_name.append(std::to_string(bound.size()));
        auto [name, fresh] = bound.try_emplace(&shared, std::move(next_name));  // fresh after a flush too
        if (fresh) {
            script.append("var ").append(name->second).append("=").append(shared.binding).append(";");
            bindings += shared.binding.size();
        }
        script.append(prefix).append(",").append(item.expression);
        if (shared.parse_each) script.append("JSON.parse(").append(name->second).append(")");
        else script.append(name->second);
        script.append(item.closing).append(");");
    }
    flush();
    return scripts;
}

}  // namespace zorbel::shell::webkit
