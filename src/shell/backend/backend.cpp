/*
 * The non-virtual Backend entry points that do shell-side work before their hooks, and the default
 * menu hooks, which refuse.
 */
#include "shell/backend/backend.hpp"

#include "shell/app.hpp"

namespace zorbel::shell {

support::Expected<void, std::string> Backend::init(std::weak_ptr<detail::AppCore> app) {
    // The router gets the application first, so it already knows it when init_impl runs.
    pages_.attach(std::move(app));
    return init_impl();
}

support::Expected<void, std::string> Backend::create_window(const WindowConfig& config) {
    auto app = pages_.app();
    if (!app) return support::unexpected(std::string("the application has ended"));
    // The setup holds views into the application's data; the local `app` keeps it alive until
    // create_window_impl returns.
    const WebviewSetup setup{app->bridge, app->plugin_scripts, app->invoke_key, app->context.config.identifier,
                             app->context.default_window_icon};
    return create_window_impl(config, setup);
}

support::Expected<void, std::string> Backend::set_window_menu_impl(const std::optional<std::string>&,
                                                                  std::vector<MenuEntry>) {
    return support::unexpected(std::string("this back end shows no menus"));
}

support::Expected<void, std::string> Backend::popup_menu_impl(const std::string&, std::vector<MenuEntry>,
                                                             std::optional<MenuPoint>) {
    return support::unexpected(std::string("this back end shows no menus"));
}

}  // namespace zorbel::shell
