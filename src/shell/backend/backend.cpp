#include "shell/backend/backend.hpp"

#include "shell/app.hpp"

namespace zorbel::shell {

support::Expected<void, std::string> Backend::init(std::weak_ptr<detail::AppCore> app) {
    pages_.attach(std::move(app));
    return init_impl();
}

support::Expected<void, std::string> Backend::create_window(const WindowConfig& config) {
    auto app = pages_.app();
    if (!app) return support::unexpected(std::string("the application has ended"));
    const WebviewSetup setup{app->page_script, app->invoke_key, app->context.config.identifier,
                             app->context.default_window_icon};
    return create_window_impl(config, setup);
}

}  // namespace zorbel::shell
