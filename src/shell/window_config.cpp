#include "shell/window_config.hpp"

#include <algorithm>

#include "shell/own_origin.hpp"
#include "support/ascii.hpp"
#include "support/json_read.hpp"

namespace zorbel::shell {

namespace {

using support::Expected;
using support::Json;
using support::unexpected;
using Error = std::string;

using support::read_f64;

template <class E, std::size_t N>
Expected<E, Error> read_variant(const Json& v, const std::array<std::pair<const char*, E>, N>& variants) {
    if (!v.is_string()) return unexpected(support::invalid_type(v, "enum"));
    const auto& s = v.get_ref<const std::string&>();
    for (const auto& [name, value] : variants)
        if (s == name) return value;
    std::string msg = "unknown variant `" + s + "`, expected ";
    for (std::size_t i = 0; i < N; ++i) {
        if (i) msg += i + 1 == N ? " or " : ", ";
        msg += std::string("`") + variants[i].first + "`";
    }
    return unexpected(msg);
}

Expected<Theme, Error> read_theme(const Json& v) {
    static constexpr std::array<std::pair<const char*, Theme>, 2> names{{{"Light", Theme::Light}, {"Dark", Theme::Dark}}};
    if (v.is_string()) {
        auto s = v.get<std::string>();
        if (s == "light") return Theme::Light;
        if (s == "dark") return Theme::Dark;
    }
    return read_variant(v, names);
}

Expected<TitleBarStyle, Error> read_title_bar_style(const Json& v) {
    static constexpr std::array<std::pair<const char*, TitleBarStyle>, 3> names{
        {{"Visible", TitleBarStyle::Visible}, {"Transparent", TitleBarStyle::Transparent}, {"Overlay", TitleBarStyle::Overlay}}};
    return read_variant(v, names);
}

Expected<BackgroundThrottlingPolicy, Error> read_throttling(const Json& v) {
    static constexpr std::array<std::pair<const char*, BackgroundThrottlingPolicy>, 3> names{
        {{"disabled", BackgroundThrottlingPolicy::Disabled},
         {"suspend", BackgroundThrottlingPolicy::Suspend},
         {"throttle", BackgroundThrottlingPolicy::Throttle}}};
    return read_variant(v, names);
}

Expected<std::string, Error> read_label(const Json& v) {
    auto s = support::read_string(v);
    if (!s) return unexpected(std::move(s).error());
    if (auto valid = check_window_label(*s); !valid) return unexpected(std::move(valid).error());
    return s;
}

Expected<WebviewUrl, Error> read_url(const Json& v) {
    auto s = support::read_string(v);
    if (!s) return unexpected(std::move(s).error());
    // Not echoed: the point of the refusal is that it is too long to repeat.
    if (s->size() > max_window_url)
        return unexpected("invalid value: a string of " + std::to_string(s->size()) +
                          " bytes, expected a URL of at most " + std::to_string(max_window_url) + " bytes");
    // An absolute URL carries a scheme ("https:", "zorbel:"); anything else is a path of our own content.
    auto colon = s->find(':');
    bool has_scheme = colon != std::string::npos && colon > 0 &&
                      std::all_of(s->begin(), s->begin() + static_cast<long>(colon), [](char c) {
                          return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                      }) &&
                      std::isalpha(static_cast<unsigned char>((*s)[0]));
    if (has_scheme) return WebviewUrl{WebviewUrl::Kind::External, *s};
    return WebviewUrl{WebviewUrl::Kind::App, *s};
}

Expected<Color, Error> read_color(const Json& v) {
    auto byte = [](const Json& c) { return support::read_int<std::uint8_t>(c); };
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if ((s.size() == 7 || s.size() == 9) && s[0] == '#' &&
            std::all_of(s.begin() + 1, s.end(), support::ascii::is_hex_digit)) {
            auto hex = [&](std::size_t i) { return static_cast<std::uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)); };
            return Color{hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : std::uint8_t{255}};
        }
        return unexpected("invalid value: string " + support::debug_quote(s) + ", expected a colour");
    }
    if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
        Color c;
        std::uint8_t* parts[] = {&c.r, &c.g, &c.b, &c.a};
        for (std::size_t i = 0; i < v.size(); ++i) {
            auto b = byte(v[i]);
            if (!b) return unexpected(std::move(b).error());
            *parts[i] = *b;
        }
        return c;
    }
    if (v.is_object()) {
        Color c;
        std::pair<const char*, std::uint8_t*> parts[] = {{"red", &c.r}, {"green", &c.g}, {"blue", &c.b}, {"alpha", &c.a}};
        for (auto& [key, out] : parts) {
            if (!v.contains(key)) {
                if (std::string_view(key) == "alpha") continue;
                return unexpected(std::string("missing field `") + key + "`");
            }
            auto b = byte(v.at(key));
            if (!b) return unexpected(std::move(b).error());
            *out = *b;
        }
        return c;
    }
    return unexpected(support::invalid_type(v, "a colour"));
}

Expected<LogicalPosition, Error> read_position(const Json& v) {
    if (!v.is_object()) return unexpected(support::invalid_type(v, "struct LogicalPosition"));
    LogicalPosition p;
    for (auto [key, out] : {std::pair{"x", &p.x}, std::pair{"y", &p.y}}) {
        if (!v.contains(key)) return unexpected(std::string("missing field `") + key + "`");
        auto d = read_f64(v.at(key));
        if (!d) return unexpected(std::move(d).error());
        *out = *d;
    }
    return p;
}

Expected<std::optional<PreventOverflowConfig>, Error> read_prevent_overflow(const Json& v) {
    if (v.is_boolean()) {
        if (v.get<bool>()) return std::optional<PreventOverflowConfig>(PreventOverflowMargin{});
        return std::optional<PreventOverflowConfig>();
    }
    if (v.is_object()) {
        PreventOverflowMargin m;
        for (auto [key, out] : {std::pair{"width", &m.width}, std::pair{"height", &m.height}}) {
            if (!v.contains(key)) return unexpected(std::string("missing field `") + key + "`");
            auto n = support::read_int<std::uint32_t>(v.at(key));
            if (!n) return unexpected(std::move(n).error());
            *out = *n;
        }
        return std::optional<PreventOverflowConfig>(m);
    }
    return unexpected(std::string("data did not match any variant of untagged enum PreventOverflowConfig"));
}

Expected<WindowEffectsConfig, Error> read_effects(const Json& v) {
    if (!v.is_object()) return unexpected(support::invalid_type(v, "struct WindowEffectsConfig"));
    WindowEffectsConfig e;
    if (!v.contains("effects")) return unexpected(std::string("missing field `effects`"));
    const auto& list = v.at("effects");
    if (!list.is_array()) return unexpected(support::invalid_type(list, "a sequence"));
    for (const auto& item : list) {
        auto s = support::read_string(item);
        if (!s) return unexpected(std::move(s).error());
        e.effects.push_back(*s);
    }
    if (auto it = v.find("state"); it != v.end() && !it->is_null()) {
        auto s = support::read_string(*it);
        if (!s) return unexpected(std::move(s).error());
        e.state = *s;
    }
    if (auto it = v.find("radius"); it != v.end() && !it->is_null()) {
        auto d = read_f64(*it);
        if (!d) return unexpected(std::move(d).error());
        e.radius = *d;
    }
    if (auto it = v.find("color"); it != v.end() && !it->is_null()) {
        auto c = read_color(*it);
        if (!c) return unexpected(std::move(c).error());
        e.color = *c;
    }
    return e;
}

using Setter = Expected<void, Error> (*)(WindowConfig&, const Json&);

template <auto Member, auto Reader>
Expected<void, Error> set(WindowConfig& w, const Json& v) {
    auto r = Reader(v);
    if (!r) return unexpected(std::move(r).error());
    w.*Member = std::move(*r);
    return {};
}

// An optional field: null leaves it absent.
template <auto Member, auto Reader>
Expected<void, Error> set_opt(WindowConfig& w, const Json& v) {
    if (v.is_null()) {
        w.*Member = std::nullopt;
        return {};
    }
    auto r = Reader(v);
    if (!r) return unexpected(std::move(r).error());
    w.*Member = std::move(*r);
    return {};
}

Expected<void, Error> set_prevent_overflow(WindowConfig& w, const Json& v) {
    if (v.is_null()) return {};
    auto r = read_prevent_overflow(v);
    if (!r) return unexpected(std::move(r).error());
    w.prevent_overflow = *r;
    return {};
}

constexpr auto str = support::read_string;
constexpr auto boolean = support::read_bool;

struct Field {
    const char* name;
    const char* alias = nullptr;
    const char* alias2 = nullptr;
    Setter setter;
};

// The one table of fields, in declared order: name, aliases, reader.
const std::array<Field, 54> fields{{
    {"label", nullptr, nullptr, set<&WindowConfig::label, read_label>},
    {"create", nullptr, nullptr, set<&WindowConfig::create, boolean>},
    {"url", nullptr, nullptr, set<&WindowConfig::url, read_url>},
    {"userAgent", "user-agent", nullptr, set_opt<&WindowConfig::user_agent, str>},
    {"dragDropEnabled", "drag-drop-enabled", nullptr, set<&WindowConfig::drag_drop_enabled, boolean>},
    {"center", nullptr, nullptr, set<&WindowConfig::center, boolean>},
    {"x", nullptr, nullptr, set_opt<&WindowConfig::x, read_f64>},
    {"y", nullptr, nullptr, set_opt<&WindowConfig::y, read_f64>},
    {"width", nullptr, nullptr, set<&WindowConfig::width, read_f64>},
    {"height", nullptr, nullptr, set<&WindowConfig::height, read_f64>},
    {"minWidth", "min-width", nullptr, set_opt<&WindowConfig::min_width, read_f64>},
    {"minHeight", "min-height", nullptr, set_opt<&WindowConfig::min_height, read_f64>},
    {"maxWidth", "max-width", nullptr, set_opt<&WindowConfig::max_width, read_f64>},
    {"maxHeight", "max-height", nullptr, set_opt<&WindowConfig::max_height, read_f64>},
    {"preventOverflow", "prevent-overflow", nullptr, set_prevent_overflow},
    {"resizable", nullptr, nullptr, set<&WindowConfig::resizable, boolean>},
    {"maximizable", nullptr, nullptr, set<&WindowConfig::maximizable, boolean>},
    {"minimizable", nullptr, nullptr, set<&WindowConfig::minimizable, boolean>},
    {"closable", nullptr, nullptr, set<&WindowConfig::closable, boolean>},
    {"title", nullptr, nullptr, set<&WindowConfig::title, str>},
    {"fullscreen", nullptr, nullptr, set<&WindowConfig::fullscreen, boolean>},
    {"focus", nullptr, nullptr, set<&WindowConfig::focus, boolean>},
    {"focusable", nullptr, nullptr, set<&WindowConfig::focusable, boolean>},
    {"transparent", nullptr, nullptr, set<&WindowConfig::transparent, boolean>},
    {"maximized", nullptr, nullptr, set<&WindowConfig::maximized, boolean>},
    {"visible", nullptr, nullptr, set<&WindowConfig::visible, boolean>},
    {"decorations", nullptr, nullptr, set<&WindowConfig::decorations, boolean>},
    {"alwaysOnBottom", "always-on-bottom", nullptr, set<&WindowConfig::always_on_bottom, boolean>},
    {"alwaysOnTop", "always-on-top", nullptr, set<&WindowConfig::always_on_top, boolean>},
    {"visibleOnAllWorkspaces", "visible-on-all-workspaces", nullptr, set<&WindowConfig::visible_on_all_workspaces, boolean>},
    {"contentProtected", "content-protected", nullptr, set<&WindowConfig::content_protected, boolean>},
    {"skipTaskbar", "skip-taskbar", nullptr, set<&WindowConfig::skip_taskbar, boolean>},
    {"windowClassname", nullptr, nullptr, set_opt<&WindowConfig::window_classname, str>},
    {"theme", nullptr, nullptr, set_opt<&WindowConfig::theme, read_theme>},
    {"titleBarStyle", "title-bar-style", nullptr, set<&WindowConfig::title_bar_style, read_title_bar_style>},
    {"trafficLightPosition", "traffic-light-position", nullptr, set_opt<&WindowConfig::traffic_light_position, read_position>},
    {"hiddenTitle", "hidden-title", nullptr, set<&WindowConfig::hidden_title, boolean>},
    {"acceptFirstMouse", "accept-first-mouse", nullptr, set<&WindowConfig::accept_first_mouse, boolean>},
    {"tabbingIdentifier", "tabbing-identifier", nullptr, set_opt<&WindowConfig::tabbing_identifier, str>},
    {"additionalBrowserArgs", "additional-browser-args", nullptr, set_opt<&WindowConfig::additional_browser_args, str>},
    {"shadow", nullptr, nullptr, set<&WindowConfig::shadow, boolean>},
    {"windowEffects", "window-effects", nullptr, set_opt<&WindowConfig::window_effects, read_effects>},
    {"incognito", nullptr, nullptr, set<&WindowConfig::incognito, boolean>},
    {"parent", nullptr, nullptr, set_opt<&WindowConfig::parent, str>},
    {"proxyUrl", "proxy-url", nullptr, set_opt<&WindowConfig::proxy_url, str>},
    {"zoomHotkeysEnabled", "zoom-hotkeys-enabled", nullptr, set<&WindowConfig::zoom_hotkeys_enabled, boolean>},
    {"browserExtensionsEnabled", "browser-extensions-enabled", nullptr, set<&WindowConfig::browser_extensions_enabled, boolean>},
    {"useHttpsScheme", "use-https-scheme", nullptr, set<&WindowConfig::use_https_scheme, boolean>},
    {"devtools", nullptr, nullptr, set_opt<&WindowConfig::devtools, boolean>},
    {"backgroundColor", "background-color", nullptr, set_opt<&WindowConfig::background_color, read_color>},
    {"backgroundThrottling", "background-throttling", nullptr, set_opt<&WindowConfig::background_throttling, read_throttling>},
    {"javascriptDisabled", "javascript-disabled", nullptr, set<&WindowConfig::javascript_disabled, boolean>},
    {"allowLinkPreview", "allow-link-preview", nullptr, set<&WindowConfig::allow_link_preview, boolean>},
    {"disableInputAccessoryView", "disable-input-accessory-view", "disable_input_accessory_view",
     set<&WindowConfig::disable_input_accessory_view, boolean>},
}};

const Field* find_field(std::string_view key) {
    for (const auto& f : fields)
        if (key == f.name || (f.alias && key == f.alias) || (f.alias2 && key == f.alias2)) return &f;
    return nullptr;
}

}  // namespace

support::Expected<void, std::string> check_window_label(std::string_view label) {
    if (!label.empty() && label.size() <= max_window_label &&
        std::all_of(label.begin(), label.end(), support::ascii::is_name_char))
        return {};
    static const std::string expected = ", expected a window label: 1 to " + std::to_string(max_window_label) +
                                        " letters, digits, \"-\", \"/\", \":\" or \"_\"";
    // A label too long to be one is described by its length, not repeated.
    if (label.size() > max_window_label)
        return unexpected("invalid value: a string of " + std::to_string(label.size()) + " bytes" + expected);
    return unexpected("invalid value: string " + support::debug_quote(label) + expected);
}

const std::vector<std::string>& window_config_keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (const auto& f : fields) out.emplace_back(f.name);
        for (const auto& f : fields) {
            if (f.alias) out.emplace_back(f.alias);
            if (f.alias2) out.emplace_back(f.alias2);
        }
        return out;
    }();
    return keys;
}

support::Expected<WindowConfig, std::string> read_window_config(const nlohmann::json& value) {
    if (!value.is_object()) return unexpected(support::invalid_type(value, "struct WindowConfig"));
    WindowConfig config;
    std::array<bool, fields.size()> seen{};
    for (const auto& [key, v] : value.items()) {
        const Field* field = find_field(key);
        if (!field) {
            std::string msg = "unknown field `" + key + "`, expected one of ";
            const auto& keys = window_config_keys();
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (i) msg += ", ";
                msg += "`" + keys[i] + "`";
            }
            return unexpected(msg);
        }
        auto index = static_cast<std::size_t>(field - fields.data());
        if (seen[index]) return unexpected(std::string("duplicate field `") + field->name + "`");
        seen[index] = true;
        if (auto r = field->setter(config, v); !r) return unexpected(std::move(r).error());
    }
    return config;
}

std::string load_address(const WebviewUrl& url) {
    if (url.kind != WebviewUrl::Kind::App) return url.value;
    std::string_view path = url.value;
    while (path.starts_with('/')) path.remove_prefix(1);
    return std::string(own_origin) + "/" + std::string(path);
}

}  // namespace zorbel::shell
