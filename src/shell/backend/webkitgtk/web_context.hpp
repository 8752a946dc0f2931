// The engine's context that every web view shares: the profile in the per-user folders named after the
// application, the shell's schemes, the program's web-process extension with the page bridge it sets up
// in every window object, and the plugins' page scripts injected into every frame of every document.
// Made with the first window; main thread only.
#pragma once

#include <functional>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/backend/webkitgtk/glib_ptr.hpp"

namespace zorbel::shell::webkit {

class WebContext {
public:
    // Called on the main thread for every request on one of the shell's schemes; must not throw.
    using SchemeHandler = std::function<void(WebKitURISchemeRequest*)>;

    // Makes the context on first use; later calls change nothing. Without `web_extension`, or when the
    // program finds no extension, the bridge is injected with the plugins' scripts and pages call through
    // scheme requests.
    void ensure(std::string_view identifier, std::string_view bridge, std::string_view plugin_scripts,
                const SchemeHandler& handler, bool web_extension);
    WebKitWebContext* context() const { return context_.get(); }
    WebKitUserContentManager* content() const { return content_.get(); }
    // Lets go of the engine's context (the web views hold their own references while they live).
    void reset();

private:
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitUserContentManager> content_;
};

}  // namespace zorbel::shell::webkit
