/*
 * Turns a page's JSON window options into a WindowConfig through declarative record specs: each
 * entry binds a key, its aliases and a small reader to a member, and support::read_record walks
 * the spec over the object. The readers for enumerations, labels, URLs, colours, margins and
 * effects each return an Expected holding the value or an error text. The specs are function-local
 * statics built on first use, shared by read_window_config and window_config_keys. load_address
 * then maps a read WebviewUrl to the address a web view loads.
 */
#include "shell/window_config.hpp"

#include <algorithm>

#include "shell/own_origin.hpp"
#include "support/ascii.hpp"
#include "support/json_record.hpp"

namespace zorbel::shell {

namespace {

using support::Expected;
using support::Json;
using support::unexpected;
using Error = std::string;

using support::preset_field;
using support::optional_field;
using support::read_f64;
using support::RecordForms;

// The window options' own listing of an enumeration's names: "`a`, `b` or `c`".
template <class E, std::size_t N>
Expected<E, Error> read_variant(const Json& v, const std::array<std::pair<std::string_view, E>, N>& variants) {
    // A non-string value is refused with a type error before any name is looked up.
    if (!v.is_string()) return unexpected(support::invalid_type(v, "enum"));
    return support::variant_named(v.get_ref<const std::string&>(), variants, support::NameList::or_last);
}

Expected<Theme, Error> read_theme(const Json& v) {
    static constexpr std::array<std::pair<std::string_view, Theme>, 2> names{{{"Light", Theme::Light}, {"Dark", Theme::Dark}}};
    // The lower-case spellings are taken before the table, which then handles the capitalised
    // names; the error text for anything else lists only "Light" and "Dark".
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s == "light") return Theme::Light;
        if (s == "dark") return Theme::Dark;
    }
    return read_variant(v, names);
}

Expected<TitleBarStyle, Error> read_title_bar_style(const Json& v) {
    static constexpr std::array<std::pair<std::string_view, TitleBarStyle>, 3> names{
        {{"Visible", TitleBarStyle::Visible}, {"Transparent", TitleBarStyle::Transparent}, {"Overlay", TitleBarStyle::Overlay}}};
    return read_variant(v, names);
}

Expected<BackgroundThrottlingPolicy, Error> read_throttling(const Json& v) {
    static constexpr std::array<std::pair<std::string_view, BackgroundThrottlingPolicy>, 3> names{
        {{"disabled", BackgroundThrottlingPolicy::Disabled},
         {"suspend", BackgroundThrottlingPolicy::Suspend},
         {"throttle", BackgroundThrottlingPolicy::Throttle}}};
    return read_variant(v, names);
}

Expected<std::string, Error> read_label(const Json& v) {
    auto s = support::read_string(v);
    if (!s) return unexpected(std::move(s).error());
    // The label is checked only once it is known to be a string, so a number reports a type error
    // rather than a label error.
    if (auto valid = check_window_label(*s); !valid) return unexpected(std::move(valid).error());
    return s;
}

Expected<WebviewUrl, Error> read_url(const Json& v) {
    // The value is read as a string first, so a non-string url gives read_string's error, and only
    // then are its length and scheme examined.
    auto s = support::read_string(v);
    if (!s) return unexpected(std::move(s).error());
    // Not echoed: the point of the refusal is that it is too long to repeat.
    if (s->size() > max_window_url)
        return unexpected("invalid value: a string of " + std::to_string(s->size()) +
                          " bytes, expected a URL of at most " + std::to_string(max_window_url) + " bytes");
    // An absolute URL carries a scheme ("https:", "zorbel:"); anything else is a path of our own content.
    using namespace support::ascii;
    // A scheme needs a letter first and only letters, digits, "+", "-" or "." before the first
    // colon: "zorbel:x" is External, while ":x" (colon at 0) and "a/b:c" ("/" before the colon)
    // are App paths.
    auto colon = s->find(':');
    bool has_scheme = colon != std::string::npos && colon > 0 && is_alpha((*s)[0]) &&
                      std::all_of(s->begin(), s->begin() + static_cast<long>(colon),
                                  [](char c) { return is_alnum(c) || c == '+' || c == '-' || c == '.'; });
    if (has_scheme) return WebviewUrl{WebviewUrl::Kind::External, *s};
    return WebviewUrl{WebviewUrl::Kind::App, *s};
}

Expected<std::uint8_t, Error> read_byte(const Json& v) { return support::read_int<std::uint8_t>(v); }

// The object form of a colour: red, green and blue, alpha 255 unless given.
const support::RecordSpec<Color>& color_spec() {
    // Only the object form is declared here; the string and array forms of a colour are parsed by
    // read_color before this spec is reached.
    static const support::RecordSpec<Color> spec{
        "Color",
        {
            support::field("red", &Color::r, read_byte),
            support::field("green", &Color::g, read_byte),
            support::field("blue", &Color::b, read_byte),
            preset_field("alpha", &Color::a, read_byte),
        },
        RecordForms{.array = false, .order = RecordForms::Order::by_field},
    };
    return spec;
}

// "#rrggbb" or "#rrggbbaa", [r, g, b] or [r, g, b, a], or {"red", "green", "blue", "alpha"}.
Expected<Color, Error> read_color(const Json& v) {
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        // Checking every character after "#" first means hex_value below never sees a non-digit
        // and never yields -1.
        if ((s.size() == 7 || s.size() == 9) && s[0] == '#' &&
            std::all_of(s.begin() + 1, s.end(), support::ascii::is_hex_digit)) {
            auto hex = [&](std::size_t i) {
                return static_cast<std::uint8_t>(support::ascii::hex_value(s[i]) * 16 + support::ascii::hex_value(s[i + 1]));
            };
            // "#ff8000" gives red 15*16+15 = 255, green 8*16+0 = 128, blue 0 and alpha 255;
            // "#ff800080" gives the same colour with alpha 128.
            return Color{hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : std::uint8_t{255}};
        }
        // A string of any other shape, such as "#fff" or "red", is refused with the string quoted
        // back.
        return unexpected("invalid value: string " + support::debug_quote(s) + ", expected a colour");
    }
    // Arrays of other lengths fall through to the type error at the end.
    if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
        Color c;
        // Channels are filled in order; a three-item array leaves c.a at Color's default 255, so
        // [10, 20, 30] is opaque.
        std::uint8_t* parts[] = {&c.r, &c.g, &c.b, &c.a};
        for (std::size_t i = 0; i < v.size(); ++i) {
            auto b = read_byte(v[i]);
            // The first item that is not a byte fails the whole colour.
            if (!b) return unexpected(std::move(b).error());
            *parts[i] = *b;
        }
        return c;
    }
    // Objects go through color_spec, where alpha may be left out.
    if (v.is_object()) return support::read_record(color_spec(), v);
    return unexpected(support::invalid_type(v, "a colour"));
}

const support::RecordSpec<LogicalPosition>& position_spec() {
    static const support::RecordSpec<LogicalPosition> spec{
        "LogicalPosition",
        {support::field("x", &LogicalPosition::x, read_f64), support::field("y", &LogicalPosition::y, read_f64)},
        RecordForms{.array = false, .order = RecordForms::Order::by_field},
    };
    return spec;
}

const support::RecordSpec<PreventOverflowMargin>& margin_spec() {
    static const support::RecordSpec<PreventOverflowMargin> spec{
        "PreventOverflowMargin",
        {
            support::field("width", &PreventOverflowMargin::width, support::read_int<std::uint32_t>),
            support::field("height", &PreventOverflowMargin::height, support::read_int<std::uint32_t>),
        },
        RecordForms{.array = false, .order = RecordForms::Order::by_field},
    };
    return spec;
}

// A flag or a margin; null and false are none.
Expected<std::optional<PreventOverflowConfig>, Error> read_prevent_overflow(const Json& v) {
    if (v.is_null()) return std::optional<PreventOverflowConfig>();
    if (v.is_boolean()) {
        if (v.get<bool>()) return std::optional<PreventOverflowConfig>(PreventOverflowMargin{});
        return std::optional<PreventOverflowConfig>();
    }
    if (v.is_object()) {
        // An object must match margin_spec; its error is passed on unchanged.
        auto margin = support::read_record(margin_spec(), v);
        if (!margin) return unexpected(std::move(margin).error());
        return std::optional<PreventOverflowConfig>(*margin);
    }
    // Strings, numbers and arrays all end here with one message that names none of the accepted
    // forms.
    return unexpected(std::string("data did not match any variant of untagged enum PreventOverflowConfig"));
}

Expected<std::vector<std::string>, Error> read_effect_list(const Json& v) {
    // Only an array is taken; the first item that is not a string fails the whole list and no
    // partial list is returned.
    if (!v.is_array()) return unexpected(support::invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        auto s = support::read_string(item);
        if (!s) return unexpected(std::move(s).error());
        out.push_back(std::move(*s));
    }
    return out;
}

const support::RecordSpec<WindowEffectsConfig>& effects_spec() {
    // effects is read with support::field and the others with optional_field, so state, radius and
    // color stay empty unless given; color accepts every form read_color does.
    static const support::RecordSpec<WindowEffectsConfig> spec{
        "WindowEffectsConfig",
        {
            support::field("effects", &WindowEffectsConfig::effects, read_effect_list),
            optional_field("state", &WindowEffectsConfig::state, support::read_string),
            optional_field("radius", &WindowEffectsConfig::radius, read_f64),
            optional_field("color", &WindowEffectsConfig::color, read_color),
        },
        RecordForms{.array = false, .order = RecordForms::Order::by_field},
    };
    return spec;
}

// Unlike preventOverflow, the effects value has no flag or null shorthand; it is read only as a
// record.
Expected<WindowEffectsConfig, Error> read_effects(const Json& v) { return support::read_record(effects_spec(), v); }

// Aliases for the plain string and bool readers used throughout the table below.
constexpr auto str = support::read_string;
constexpr auto boolean = support::read_bool;

// The options of a window, in declared order with their aliases. Only the object form; an unknown key
// or a field given under two of its names refuses the whole object; every field is optional.
const support::RecordSpec<WindowConfig>& window_config_spec() {
    using W = WindowConfig;
    // The entries' order is the order window_config_keys reports; preset_field entries keep
    // WindowConfig's member default when their key is absent, optional_field entries leave their
    // std::optional empty, and disable_input_accessory_view is the one field with two aliases.
    static const support::RecordSpec<WindowConfig> spec{
        "WindowConfig",
        {
            preset_field("label", &W::label, read_label),
            preset_field("create", &W::create, boolean),
            preset_field("url", &W::url, read_url),
            optional_field("userAgent", &W::user_agent, str).also("user-agent"),
            preset_field("dragDropEnabled", &W::drag_drop_enabled, boolean).also("drag-drop-enabled"),
            preset_field("center", &W::center, boolean),
            optional_field("x", &W::x, read_f64),
            optional_field("y", &W::y, read_f64),
            preset_field("width", &W::width, read_f64),
            preset_field("height", &W::height, read_f64),
            optional_field("minWidth", &W::min_width, read_f64).also("min-width"),
            optional_field("minHeight", &W::min_height, read_f64).also("min-height"),
            optional_field("maxWidth", &W::max_width, read_f64).also("max-width"),
            optional_field("maxHeight", &W::max_height, read_f64).also("max-height"),
            preset_field("preventOverflow", &W::prevent_overflow, read_prevent_overflow).also("prevent-overflow"),
            preset_field("resizable", &W::resizable, boolean),
            preset_field("maximizable", &W::maximizable, boolean),
            preset_field("minimizable", &W::minimizable, boolean),
            preset_field("closable", &W::closable, boolean),
            preset_field("title", &W::title, str),
            preset_field("fullscreen", &W::fullscreen, boolean),
            preset_field("focus", &W::focus, boolean),
            preset_field("focusable", &W::focusable, boolean),
            preset_field("transparent", &W::transparent, boolean),
            preset_field("maximized", &W::maximized, boolean),
            preset_field("visible", &W::visible, boolean),
            preset_field("decorations", &W::decorations, boolean),
            preset_field("alwaysOnBottom", &W::always_on_bottom, boolean).also("always-on-bottom"),
            preset_field("alwaysOnTop", &W::always_on_top, boolean).also("always-on-top"),
            preset_field("visibleOnAllWorkspaces", &W::visible_on_all_workspaces, boolean)
                .also("visible-on-all-workspaces"),
            preset_field("contentProtected", &W::content_protected, boolean).also("content-protected"),
            preset_field("skipTaskbar", &W::skip_taskbar, boolean).also("skip-taskbar"),
            optional_field("windowClassname", &W::window_classname, str),
            optional_field("theme", &W::theme, read_theme),
            preset_field("titleBarStyle", &W::title_bar_style, read_title_bar_style).also("title-bar-style"),
            optional_field("trafficLightPosition", &W::traffic_light_position, support::record_reader(position_spec()))
                .also("traffic-light-position"),
            preset_field("hiddenTitle", &W::hidden_title, boolean).also("hidden-title"),
            preset_field("acceptFirstMouse", &W::accept_first_mouse, boolean).also("accept-first-mouse"),
            optional_field("tabbingIdentifier", &W::tabbing_identifier, str).also("tabbing-identifier"),
            optional_field("additionalBrowserArgs", &W::additional_browser_args, str).also("additional-browser-args"),
            preset_field("shadow", &W::shadow, boolean),
            optional_field("windowEffects", &W::window_effects, read_effects).also("window-effects"),
            preset_field("incognito", &W::incognito, boolean),
            optional_field("parent", &W::parent, str),
            optional_field("proxyUrl", &W::proxy_url, str).also("proxy-url"),
            preset_field("zoomHotkeysEnabled", &W::zoom_hotkeys_enabled, boolean).also("zoom-hotkeys-enabled"),
            preset_field("browserExtensionsEnabled", &W::browser_extensions_enabled, boolean)
                .also("browser-extensions-enabled"),
            preset_field("useHttpsScheme", &W::use_https_scheme, boolean).also("use-https-scheme"),
            optional_field("devtools", &W::devtools, boolean),
            optional_field("backgroundColor", &W::background_color, read_color).also("background-color"),
            optional_field("backgroundThrottling", &W::background_throttling, read_throttling)
                .also("background-throttling"),
            preset_field("javascriptDisabled", &W::javascript_disabled, boolean).also("javascript-disabled"),
            preset_field("allowLinkPreview", &W::allow_link_preview, boolean).also("allow-link-preview"),
            preset_field("disableInputAccessoryView", &W::disable_input_accessory_view, boolean)
                .also("disable-input-accessory-view", "disable_input_accessory_view"),
        },
        RecordForms{.array = false, .deny_unknown = true},
    };
    return spec;
}

}  // namespace

support::Expected<void, std::string> check_window_label(std::string_view label) {
    // The short-circuit refuses an empty or overlong label before the character scan runs.
    if (!label.empty() && label.size() <= max_window_label &&
        std::all_of(label.begin(), label.end(), support::ascii::is_name_char))
        return {};
    // The shared tail of both failure texts is built once, on the first failing call.
    static const std::string expected = ", expected a window label: 1 to " + std::to_string(max_window_label) +
                                        " letters, digits, \"-\", \"/\", \":\" or \"_\"";
    // A label too long to be one is described by its length, not repeated.
    if (label.size() > max_window_label)
        return unexpected("invalid value: a string of " + std::to_string(label.size()) + " bytes" + expected);
    // Empty labels and labels with a bad character land here, e.g. "a b" is quoted back whole.
    return unexpected("invalid value: string " + support::debug_quote(label) + expected);
}

const std::vector<std::string>& window_config_keys() {
    // The spec's keys are copied into owned strings once; every later call returns the same
    // vector.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (std::string_view key : support::record_keys(window_config_spec())) out.emplace_back(key);
        return out;
    }();
    return keys;
}

support::Expected<WindowConfig, std::string> read_window_config(const nlohmann::json& value) {
    // Unknown keys, doubled fields and each field's own reader are all applied by read_record from
    // the spec.
    return support::read_record(window_config_spec(), value);
}

std::string load_address(const WebviewUrl& url) {
    // External URLs are returned untouched, whatever their scheme.
    if (url.kind == WebviewUrl::Kind::External) return url.value;
    // Leading slashes are stripped so "/index.html", "//index.html" and "index.html" all become
    // own_origin + "/index.html"; an empty path gives own_origin + "/".
    std::string_view path = url.value;
    while (path.starts_with('/')) path.remove_prefix(1);
    return std::string(own_origin) + "/" + std::string(path);
}

}  // namespace zorbel::shell
