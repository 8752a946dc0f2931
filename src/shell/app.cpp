/*
 * Builds the application core and routes each page call through it. Builder::build fills an
 * AppCore with the context, a fresh invoke key, the back end's loop and a runtime, then registers
 * the core groups followed by the builder's plugins, running each set-up hook against the partly
 * built core. App::run starts the loop, opens windows and calls the application's hook. Each page
 * call enters at dispatch(), which checks the key and, for plugin commands, the access authority,
 * before handing an Invoke to the matching handler.
 */
#include "shell/app.hpp"

#include <algorithm>
#include <thread>

#include <boost/asio/post.hpp>

#include "support/log_line.hpp"
#include "support/random_hex.hpp"

namespace zorbel::shell {

namespace {

// The one text for every command that no handler took.
std::string not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace

void detail::AppCore::RuntimeDeleter::operator()(runtime::Runtime* r) const {
    if (r->in_worker()) std::thread([r] { delete r; }).detach();
    else delete r;
}

void detail::AppCore::dispatch(InvokeRequest request) {
    // On the rejection paths that return before the Invoke is made, the whole body is still in the
    // request. The posted lambda owns the body and frees it when the runtime's context destroys
    // the lambda after running it.
    route(request);
    // A body read on a worker is freed on one too: freeing a large tree costs the loop about as much
    // as reading it. What a command kept of its call goes with the command.
    if (request.read_off_main) boost::asio::post(runtime->context(), [body = std::move(request.body)] {});
}

void detail::AppCore::route(InvokeRequest& request) {
    // Made before any check so that every early return can still answer the page; being shared, it
    // stays usable by the Invoke after route() returns.
    auto responder = std::make_shared<Responder>(std::move(request.reply));
    if (request.key != invoke_key) {
        responder->reject("the call did not carry this launch's invoke key");
        return;
    }
    const std::string& full = request.command;
    std::string name = full;
    const Plugin* plugin = nullptr;
    const CommandScope* scope = nullptr;
    // Commands without the plugin prefix skip the access check and go to the application's own
    // handler under their full name.
    const bool is_plugin = full.starts_with(plugin_key_prefix);
    if (is_plugin) {
        auto key = split_command_key(full);
        // A prefixed name that does not split is reported as not found under its full name, not as
        // an access failure.
        if (!key) {
            responder->reject(not_found(full));
            return;
        }
        const std::string_view plugin_name = key->plugin;
        name = std::string(key->command);
        // Access fails closed: without an authority no plugin command is admitted.
        if (!context.access) {
            responder->reject("Command " + full + " not allowed by ACL");
            return;
        }
        // Copied field by field here because request.caller is moved into the Invoke below.
        Caller caller{request.caller.window, request.caller.webview, request.caller.url, request.caller.local};
        auto allowed = context.access->check(full, caller);
        if (!allowed) {
            responder->reject(allowed.error());
            return;
        }
        // The loop keeps the last plugin of that name. Core groups are registered before the
        // builder's plugins, so an application plugin that shares a core group's name takes its
        // calls. No match leaves plugin null, and the call ends as not found.
        scope = allowed->scope;
        for (const auto& p : plugins)
            if (p.name == plugin_name) plugin = &p;
    }
    Invoke call(name, std::move(request.body), std::move(request.caller), std::move(request.sink),
                std::move(request.page), responder,
                shared_from_this());
    // Null for application commands; for plugin commands it is the scope the access check
    // returned.
    call.set_scope(scope);
    bool handled = false;
    // Only std::exception is caught: the handler's throw is logged and its text becomes the
    // rejection.
    try {
        if (is_plugin) handled = plugin && plugin->invoke_handler && plugin->invoke_handler(call);
        else handled = app_invoke && app_invoke(call);
    } catch (const std::exception& e) {
        support::log_line(stderr, "command " + full + " failed: " + e.what());
        responder->reject(e.what());
        return;
    }
    // A handler returning false does not know the command; the text names the command without its
    // plugin prefix.
    if (!handled) responder->reject(not_found(name));
    request.body = call.release_body();
}

WeakAppHandle::WeakAppHandle(const AppHandle& app) : core_(app.core_) {}

std::optional<AppHandle> WeakAppHandle::lock() const {
    if (auto core = core_.lock()) return AppHandle(std::move(core));
    return std::nullopt;
}

Builder::Builder() = default;

Builder& Builder::plugin(Plugin plugin) {
    std::erase_if(plugins_, [&](const Plugin& p) { return p.name == plugin.name; });
    plugins_.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(AppSetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    invoke_handler_ = std::move(handler);
    return *this;
}

support::Expected<App, std::string> Builder::build(AppContext context, std::unique_ptr<Backend> backend) && {
    auto core = std::make_shared<detail::AppCore>();
    core->context = std::move(context);
    core->app_invoke = std::move(invoke_handler_);
    core->app_setup = std::move(setup_);
    // A new key on every build; route() refuses any call that does not present it.
    auto key = support::random_hex(16);
    if (!key) return support::unexpected(std::string("no random source for the invoke key"));
    core->invoke_key = std::move(*key);
    core->backend = std::move(backend);
    // The back end receives the core before the runtime exists. A failed init ends the build with
    // the back end's own text.
    if (auto loop = core->backend->init(core); !loop) return support::unexpected("failed to create the event loop: " + loop.error());
    core->runtime.reset(new runtime::Runtime("shell"));

    // Set-up hooks get this handle while the core is still being filled, so the bridge and page
    // scripts are not yet set when they run.
    AppHandle handle(core);
    auto init = [&](Plugin& plugin) -> support::Expected<void, std::string> {
        core->plugins.push_back(std::move(plugin));
        Plugin& added = core->plugins.back();
        if (!added.setup) return {};
        // A plugin with no entry in the configuration gets a default-constructed Json.
        auto it = core->context.config.plugins.find(added.name);
        const Json config = it == core->context.config.plugins.end() ? Json() : it->second;
        auto done = added.setup(handle, config);
        if (!done) return support::unexpected("failed to initialise plugin `" + added.name + "`: " + done.error());
        return {};
    };
    core->plugins.reserve(plugins_.size() + 16);
    // Core groups run first, then the builder's plugins in their order. The first failing hook
    // stops the build, later plugins are never set up, and the returned error drops the core.
    for (auto& plugin : core_plugins())
        if (auto r = init(plugin); !r) return support::unexpected(std::move(r).error());
    for (auto& plugin : plugins_)
        if (auto r = init(plugin); !r) return support::unexpected(std::move(r).error());

    core->bridge = bridge_script(core->invoke_key);
    for (const auto& plugin : core->plugins)
        if (plugin.js_init_script) core->plugin_scripts += *plugin.js_init_script + "\n";
    return App(core);
}

int App::run() {
    // Copied so that the loop's ready callback holds a reference of its own.
    auto core = core_;
    return core->backend->run([core] {
        for (const auto& window : core->context.config.app.windows) {
            // Windows marked not to be created are skipped here.
            if (!window.create) continue;
            if (auto made = core->backend->create_window(window); !made)
                throw FatalError("failed to set up the application: " + made.error());
        }
        // Runs only after every configured window has been made, so the hook finds them already
        // open.
        if (core->app_setup)
            if (auto done = core->app_setup(AppHandle(core)); !done)
                throw FatalError("failed to set up the application: " + done.error());
    });
}

}  // namespace zorbel::shell
