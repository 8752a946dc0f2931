// The application: its builder, the handle plugins and commands use, and the core that routes page calls.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "runtime/runtime.hpp"
#include "shell/backend/backend.hpp"
#include "shell/context.hpp"
#include "shell/plugin.hpp"
#include "shell/state.hpp"

namespace zorbel::shell {

// An error that ends the program with exit status 101 once it reaches the process entry point.
//
// The kinds of failure, and where each is used:
// - A result (support::Expected with a display text) wherever a caller can answer it: every reply to a
//   page, a plugin's setup, Builder::build. A function that returns a result never throws for its
//   own failures.
// - FatalError only on the fatal paths, where nothing can answer and the program must end: the
//   compiled configuration's literals that fail to compile (config/), a plugin that fails to register,
//   the start routine's own failures (the configuration thread, a failed build), a state asked for but
//   never managed, and a window or the setup hook failing as the main loop starts.
// - std::runtime_error (and std::bad_alloc) when a resource of the system fails beneath a unit that
//   has no result to carry it: a library that cannot be loaded, libcurl or the random source failing,
//   the asset packer at build time. The boundary that meets it turns it into its own form: the command
//   bridge rejects the call with its text, a runtime task logs "… failed: …", a back end's opener
//   returns it as a result, the start routine ends.
class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using AppSetupHook = std::function<support::Expected<void, std::string>(AppHandle app)>;

class WeakAppHandle;

namespace detail {

class AppCore : public std::enable_shared_from_this<AppCore> {
public:
    // The last reference to the core can go away on one of the runtime's own workers (a task that held a
    // call); the runtime is then torn down from a thread of its own, since a worker cannot join itself.
    struct RuntimeDeleter {
        void operator()(runtime::Runtime* r) const;
    };

    // Destroyed in reverse: the states first (their channels still reach the back end, their threads may
    // still wake tasks of the runtime), then the runtime, then the back end.
    AppContext context;
    std::vector<Plugin> plugins;  // core groups first, then the application's, in registration order
    std::unique_ptr<Backend> backend;
    std::unique_ptr<runtime::Runtime, RuntimeDeleter> runtime;
    StateRegistry states;
    InvokeHandler app_invoke;
    AppSetupHook app_setup;
    std::string invoke_key;      // drawn at random per launch; the page bridge presents it
    std::string bridge;          // bridge_script() with that key
    std::string plugin_scripts;  // every plugin's page script, in order, run in each document after the bridge

    // Routes one page call: the invoke key, the access check, then the plugin's (or the application's)
    // handler. Main thread.
    void dispatch(InvokeRequest request);

private:
    // dispatch()'s work; leaves in `request` the body that no command kept.
    void route(InvokeRequest& request);
};

}  // namespace detail

class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

    // Puts the one value of its type into the state registry; false if one is there already.
    template <class T>
    bool manage(std::shared_ptr<T> value) const {
        return core_->states.put(std::move(value));
    }
    // The value of type T; a FatalError if none was managed.
    template <class T>
    T& state() const {
        return *state_ptr<T>();
    }
    template <class T>
    std::shared_ptr<T> state_ptr() const {
        auto value = core_->states.try_get<T>();
        if (!value) throw FatalError(std::string("state not managed for the type ") + typeid(T).name());
        return value;
    }

    runtime::Runtime& runtime() const { return *core_->runtime; }
    void spawn(runtime::Task<void> task) const { core_->runtime->spawn(std::move(task)); }
    // See runtime::Runtime::spawn: pass the coroutine lambda itself, it is kept alive with its task.
    template <class F>
        requires std::is_invocable_r_v<runtime::Task<void>, F&>
    void spawn(F f) const {
        core_->runtime->spawn(std::move(f));
    }
    void post_main(std::function<void()> task) const { core_->backend->post(std::move(task)); }
    // The back end's windows, web views, monitors and menus, for the shell's command groups. Main thread
    // only, as the back end itself.
    Backend& backend() const { return *core_->backend; }
    void exit(int code) const { core_->backend->exit(code); }
    const AppContext& context() const { return core_->context; }
    const std::vector<Plugin>& plugins() const { return core_->plugins; }
    WeakAppHandle weak() const;

private:
    friend class WeakAppHandle;
    std::shared_ptr<detail::AppCore> core_;
};

// A handle that does not keep the application alive: for state the application itself owns (a state
// holding a full handle would keep the application, and so itself, alive for ever).
class WeakAppHandle {
public:
    WeakAppHandle() = default;
    explicit WeakAppHandle(const AppHandle& app);
    // The application, while it exists.
    std::optional<AppHandle> lock() const;

private:
    std::weak_ptr<detail::AppCore> core_;
};

inline WeakAppHandle AppHandle::weak() const { return WeakAppHandle(*this); }

class App {
public:
    // Runs the event loop on the calling (main) thread; opens the configured windows when it is ready,
    // then runs the application's set-up hook. Returns the loop's exit code.
    int run();
    AppHandle handle() const { return AppHandle(core_); }

private:
    friend class Builder;
    explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::AppCore> core_;
};

class Builder {
public:
    Builder();
    // Adding a plugin first removes any plugin of the same name.
    Builder& plugin(Plugin plugin);
    Builder& setup(AppSetupHook hook);
    Builder& invoke_handler(InvokeHandler handler);
    // Takes the record, creates the event loop, registers the core groups and runs every plugin's
    // set-up hook in order. The error names what failed.
    support::Expected<App, std::string> build(AppContext context, std::unique_ptr<Backend> backend) &&;

private:
    std::vector<Plugin> plugins_;
    AppSetupHook setup_;
    InvokeHandler invoke_handler_;
};

// The shell's built-in command groups, in the order the shell registers them.
std::vector<Plugin> core_plugins();

// The page bridge with the launch's invoke key filled in: the text of a function (js/bridge.js) that
// sets the bridge up in the global it runs in when called with the web-process extension's call
// function, or with nothing for scheme requests.
std::string bridge_script(std::string_view invoke_key);

}  // namespace zorbel::shell
