#include "shell/backend/webkitgtk/web_context.hpp"

#include <memory>
#include <optional>
#include <string>

#include "shell/page_router.hpp"

namespace zorbel::shell::webkit {

namespace {

// A user script is a boxed value of the engine's, not a GObject: it has its own way of letting go.
using UserScriptPtr = std::unique_ptr<WebKitUserScript, Release<webkit_user_script_unref>>;

// The folder of the program's web-process extension (web_extension/): beside the program in a folder
// of its own when installed, else where the build put it; nothing when neither holds the extension.
std::optional<std::string> extensions_directory() {
    auto holds_extension = [](const char* folder) {
        GCharsPtr file(g_build_filename(folder, ZORBEL_WEB_EXTENSION_FILE, nullptr));
        return g_file_test(file.get(), G_FILE_TEST_IS_REGULAR);
    };
    if (GCharsPtr program{g_file_read_link("/proc/self/exe", nullptr)}) {
        GCharsPtr folder(g_path_get_dirname(program.get()));
        GCharsPtr beside(g_build_filename(folder.get(), "web-extensions", nullptr));
        if (holds_extension(beside.get())) return std::string(beside.get());
    }
    if (holds_extension(ZORBEL_WEB_EXTENSIONS_DIR)) return std::string(ZORBEL_WEB_EXTENSIONS_DIR);
    return std::nullopt;
}

}  // namespace

void WebContext::ensure(std::string_view identifier, std::string_view bridge, std::string_view plugin_scripts,
                        const SchemeHandler& handler, bool web_extension) {
    if (context_) return;
    if (!identifier.empty()) {
        // The web view's profile lives in the per-user folders named after the application.
        const std::string id(identifier);
        GCharsPtr data(g_build_filename(g_get_user_data_dir(), id.c_str(), "webview", nullptr));
        GCharsPtr cache(g_build_filename(g_get_user_cache_dir(), id.c_str(), "webview", nullptr));
        GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
            "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
        context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
    } else {
        context_.reset(webkit_web_context_new());
    }
    // Each document gets one bridge: from the extension, which sets it up as the window object is made
    // (before any script, even of a parent frame, can reach it), or else from the document-start script.
    std::string page_script(plugin_scripts);
    const auto extensions = web_extension ? extensions_directory() : std::nullopt;
    if (extensions) {
        webkit_web_context_set_web_extensions_directory(context_.get(), extensions->c_str());
        const std::string source(bridge);
        webkit_web_context_set_web_extensions_initialization_user_data(context_.get(), g_variant_new_string(source.c_str()));
    } else {
        page_script = std::string(bridge) + "();\n" + page_script;
    }
    // Each scheme keeps a copy of the handler for as long as the context keeps the scheme.
    auto call = [](WebKitURISchemeRequest* request, gpointer data) { (*static_cast<SchemeHandler*>(data))(request); };
    auto drop = [](gpointer data) { delete static_cast<SchemeHandler*>(data); };
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    for (std::string_view name : PageRouter::schemes) {
        const std::string scheme(name);
        webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), call, new SchemeHandler(handler), drop);
        // Secure, so pages on https may call it; CORS-enabled, so the shell's answers decide who reads them.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    content_.reset(webkit_user_content_manager_new());
    if (page_script.empty()) return;
    UserScriptPtr script(webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
}

void WebContext::reset() {
    content_.reset();
    context_.reset();
}

}  // namespace zorbel::shell::webkit
