// The configuration record the program hands to the shell: identity, windows, build and bundle
// settings, the own-origin content and the access authority. Built once, then read-only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/access.hpp"
#include "shell/own_origin.hpp"
#include "shell/window_config.hpp"

namespace zorbel::shell {

namespace assets {
struct SecuritySettings;
}

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;
    std::string build;
    bool operator==(const SemVer&) const = default;
};
// Parses "major.minor.patch[-pre][+build]"; throws std::invalid_argument on anything else.
SemVer parse_semver(std::string_view text);

struct ApplicationSettings {
    std::vector<WindowConfig> windows;
    std::shared_ptr<const assets::SecuritySettings> security;
    bool with_global_api = false;
    bool macos_private_api = false;
    bool enable_gtk_app_id = false;
};

// Either a fixed runtime folder shipped with the program, or one of the installer modes.
struct WebviewRuntime {
    enum class Mode { Skip, DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime };
    Mode mode = Mode::DownloadBootstrapper;
    std::string fixed_runtime_path;  // only for FixedRuntime
};

struct BuildSettings {
    std::optional<std::string> dev_url;
    std::optional<std::string> frontend_dist;
};

struct BundleSettings {
    std::vector<std::string> icons;
    std::optional<std::string> license_file;
    WebviewRuntime webview_runtime;
};

struct ShellConfig {
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::string identifier;
    ApplicationSettings app;
    BuildSettings build;
    BundleSettings bundle;
    std::map<std::string, nlohmann::json> plugins;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view crate_name;
};

// 32 x 32 RGBA pixels in static data of the program image.
struct WindowIcon {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct AppContext {
    ShellConfig config;
    std::shared_ptr<const OwnOrigin> assets;
    PackageInfo package_info;
    std::shared_ptr<const Authority> access;  // none: every plugin command is refused
    std::optional<std::string> app_icon;
    std::optional<WindowIcon> default_window_icon;
    std::optional<std::vector<std::string>> plugin_scripts;
};

// The package kind the installer recorded in the image ("DEB", "RPM", "APP", "MSI", "NSS"), or
// nullopt for any other marker, "UNK" included.
std::optional<std::string> package_kind(std::string_view marker);

}  // namespace zorbel::shell
