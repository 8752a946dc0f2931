// The settings of one window: the configured main window and the options of a window a page opens.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/expected.hpp"

namespace zorbel::shell {

// An absolute URL the web view loads as it is, or a path inside the program's own content.
struct WebviewUrl {
    enum class Kind { External, App };
    Kind kind = Kind::App;
    std::string value = "index.html";
    bool operator==(const WebviewUrl&) const = default;
};

// The address a web view loads for `url`: an absolute URL as it is, a path of the program's own
// content under its origin.
std::string load_address(const WebviewUrl& url);

struct PreventOverflowMargin {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PreventOverflowMargin&) const = default;
};
// A true flag is a margin of 0 x 0; a false flag means none (the field then stays absent).
using PreventOverflowConfig = PreventOverflowMargin;

struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Color&) const = default;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottlingPolicy { Disabled, Suspend, Throttle };

struct WindowEffectsConfig {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Color> color;
    bool operator==(const WindowEffectsConfig&) const = default;
};

inline constexpr const char* default_window_title = "Zorbel UI";

struct WindowConfig {
    std::string label = "main";
    bool create = true;
    WebviewUrl url;
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800.0;
    double height = 600.0;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<PreventOverflowConfig> prevent_overflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = default_window_title;
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<Theme> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    std::optional<LogicalPosition> traffic_light_position;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    std::optional<WindowEffectsConfig> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<std::string> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<Color> background_color;
    std::optional<BackgroundThrottlingPolicy> background_throttling;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool disable_input_accessory_view = false;

    bool operator==(const WindowConfig&) const = default;
};

// The longest window label: the labels in use are under 20 characters, and a label is a key the access
// check compares on every call.
inline constexpr std::size_t max_window_label = 128;
// The longest address a window opens: 2 MiB, Chromium's own limit on a URL; pages' addresses are a few
// hundred bytes.
inline constexpr std::size_t max_window_url = 2 * 1024 * 1024;

// A window label is 1 to max_window_label ASCII letters, digits, "-", "/", ":" and "_"; the failure text
// otherwise. Every label a window is opened under passes here, the configured ones ("main",
// "sub-common-window", "sub-common-webview") and those a page names.
support::Expected<void, std::string> check_window_label(std::string_view label);

// Reads window options from a page's JSON object: keys case-sensitive under their name or alias, an
// unknown key or a field given twice refuses the whole object, absent fields take their defaults. A label
// must pass check_window_label and a `url` be at most max_window_url bytes long.
support::Expected<WindowConfig, std::string> read_window_config(const nlohmann::json& value);

// Every key the reader accepts (54 field names, then the 29 aliases).
const std::vector<std::string>& window_config_keys();

}  // namespace zorbel::shell
