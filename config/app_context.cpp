#include "config/app_context.hpp"

#include <memory>
#include <string>

#include <glib.h>

#include "config/access.hpp"
#include "config/assets/embedded.hpp"
#include "config/icon.hpp"
#include "config/origins.hpp"
#include "config/security_policy.hpp"
#include "shell/assets/serve.hpp"
#include "shell/app.hpp"

namespace zorbel::config {

namespace {

// Parses an absolute URL literal of the record, as the shell will load it; a failure is fatal. GLib's
// reader: the engine's own library, loaded anyway, where libcurl's would be loaded for this alone.
std::string parse_url(std::string_view text) {
    const std::string input(text);
    GUri* uri = g_uri_parse(input.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) throw shell::FatalError("invalid URL in the configuration: " + input);
    gchar* out = g_uri_to_string(uri);
    std::string normal(out);
    g_free(out);
    g_uri_unref(uri);
    return normal;
}

}  // namespace

shell::WindowConfig main_window() {
    shell::WindowConfig w;
    w.label = "main";
    w.url = {shell::WebviewUrl::Kind::External, parse_url(std::string(web_origin) + "/JDV2")};
    w.title = std::string(product_name);
    w.width = 1440.0;
    w.height = 750.0;
    w.drag_drop_enabled = false;
    return w;
}

shell::AppContext build_app_context() {
    shell::AppContext ctx;
    auto& c = ctx.config;
    c.product_name = std::string(product_name);
    c.version = std::string(product_version);
    c.identifier = std::string(identifier);
    c.app.windows.push_back(main_window());
    c.app.security = std::make_shared<const shell::assets::SecuritySettings>(security_settings(web_origin));
    c.build.dev_url = parse_url("http://localhost:1420/");
    c.build.frontend_dist = "../dist";
    c.bundle.icons = {"icons/cn/32x32.png", "icons/cn/128x128.png", "icons/cn/128x128@2x.png", "icons/cn/icon.icns",
                      "icons/cn/icon.ico"};
    c.bundle.license_file = "./resource/licenses/license_zh_CN.txt";
    c.bundle.webview_runtime.mode = shell::WebviewRuntime::Mode::EmbedBootstrapper;

    ctx.assets = std::make_shared<const shell::assets::AssetServer>(shell::assets::AssetTable(embedded_assets()),
                                                                   *c.app.security, std::string(web_origin));
    ctx.package_info.name = std::string(product_name);
    try {
        ctx.package_info.version = shell::parse_semver(product_version);
    } catch (const std::invalid_argument& e) {
        throw shell::FatalError(e.what());
    }
    ctx.package_info.authors = "you";
    ctx.package_info.description = "Desktop app";
    ctx.package_info.crate_name = "zorbel";
    ctx.access = build_access();
    ctx.default_window_icon = shell::WindowIcon{default_icon_rgba, icon_size, icon_size};
    return ctx;
}

}  // namespace zorbel::config
