/*
 * Supports the WebKitGTK tests: gives each test process its own scratch data and cache folders,
 * serves fixed pages on the program's own origin, builds an authority that admits the tests'
 * plugins, and wraps the application in WebApp. WebApp's constructor calls use_scratch_home before
 * anything builds a web view, then registers the probe plugin over the ProbeState it shares with
 * the caller. run() pairs the main loop on the calling thread with a watchdog thread that waits on
 * that same ProbeState. The loop's end is marked in ProbeState so that a watchdog still waiting
 * for reports stops.
 */
#include "web_app.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "config/access.hpp"
#include "config/app_context.hpp"
#include "testing/allow_all.hpp"

namespace zorbel::webtest {

namespace {
// The process id follows this prefix in each folder name, which is what remove_stale_scratch reads
// back.
constexpr std::string_view scratch_prefix = "zorbel-webkit-";

// Folders of test processes that have ended. A process's own folder cannot go when it exits: the
// engine's helper processes outlive it for a moment and still write there.
void remove_stale_scratch(const std::filesystem::path& root) {
    // With an error_code, a temporary root that is missing or unreadable gives an empty loop
    // instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        auto name = entry.path().filename().string();
        if (!name.starts_with(scratch_prefix)) continue;
        // strtol reads the digits right after the prefix, e.g. "zorbel-webkit-4242-Ab12cd" gives
        // 4242; a name with no digits there gives 0 and is left alone.
        long pid = std::strtol(name.c_str() + scratch_prefix.size(), nullptr, 10);
        // Signal 0 only asks whether the process exists; a folder goes only on ESRCH, so a live
        // process owned by another user (EPERM) keeps its folder.
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), ec);
    }
}
}  // namespace

void use_scratch_home() {
    // A function-local static runs its initializer once per process, even with concurrent callers;
    // if mkdtemp throws, the static stays uninitialised and the next call tries again.
    static const bool done = [] {
        auto root = std::filesystem::temp_directory_path();
        remove_stale_scratch(root);
        std::string pattern = (root / (std::string(scratch_prefix) + std::to_string(getpid()) + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        std::filesystem::path path = pattern;
        // Overwrite is on, so values inherited from the environment are replaced; child processes
        // started afterwards inherit these.
        setenv("XDG_DATA_HOME", (path / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (path / "cache").c_str(), 1);
        return true;
    }();
    (void)done;
}

shell::HttpResponse StaticOrigin::serve(std::string_view path_and_query, std::string_view) const {
    // Only the part before '?' is looked up, so "/own.html?x=1" serves the "/own.html" page.
    std::string path(path_and_query.substr(0, path_and_query.find('?')));
    if (auto it = pages_.find(path); it != pages_.end())
        return {200, {{"Content-Type", "text/html; charset=utf-8"}}, it->second};
    return {404, {{"Content-Type", "text/plain"}}, "not found"};
}

std::shared_ptr<const shell::Authority> compiled_grants_and_probe(std::vector<std::string> test_plugins) {
    class CompiledGrantsAndTestPlugins final : public shell::Authority {
    public:
        explicit CompiledGrantsAndTestPlugins(std::vector<std::string> names) : names_(std::move(names)) {}
        // A key naming one of the listed plugins is admitted with a default Admission; every other
        // key, including one that does not split into plugin and command, goes to the compiled
        // grants.
        support::Expected<shell::Admission, std::string> check(std::string_view key, const shell::Caller& caller) const override {
            if (auto split = shell::split_command_key(key))
                for (const auto& name : names_)
                    if (split->plugin == name) return shell::Admission{};
            return compiled_->check(key, caller);
        }

    private:
        std::vector<std::string> names_;
        // Each instance builds its own compiled authority when it is constructed.
        std::shared_ptr<const shell::Authority> compiled_ = config::build_access();
    };
    return std::make_shared<CompiledGrantsAndTestPlugins>(std::move(test_plugins));
}

shell::WindowConfig test_window(const std::string& label, shell::WebviewUrl url) {
    shell::WindowConfig w;
    w.label = label;
    w.title = "probe " + label;
    w.url = std::move(url);
    return w;
}

WebApp::WebApp(std::vector<shell::WindowConfig> windows, std::shared_ptr<const shell::OwnOrigin> assets,
               std::vector<shell::Plugin> extra, std::shared_ptr<const shell::Authority> access,
               shell::webkit::WebKitBackend::Options backend) {
    // The data folders are read once per process, so they are set before the first web view.
    use_scratch_home();
    auto context = config::build_app_context();
    context.config.app.windows = std::move(windows);
    // The probe plugin is the tests' own, so no compiled grant names it.
    context.access = access ? std::move(access) : std::make_shared<shell::AllowAll>();
    // Without `assets`, the own origin stays whatever build_app_context set up.
    if (assets) context.assets = std::move(assets);
    shell::Builder builder;
    builder.plugin(probe_plugin(probe_));
    for (auto& p : extra) builder.plugin(std::move(p));
    // build consumes the builder; the backend options are handed to a fresh WebKitBackend that the
    // application owns.
    auto app = std::move(builder).build(std::move(context), std::make_unique<shell::webkit::WebKitBackend>(backend));
    // A failed build surfaces as an exception carrying the builder's error text.
    if (!app) throw std::runtime_error(app.error());
    app_.emplace(std::move(*app));
}

int WebApp::run(const std::vector<std::string>& reports, std::function<void()> while_open, std::chrono::seconds limit) {
    // The handle is taken here, on the loop's thread, and the watchdog only uses it to end the
    // loop.
    auto handle = app_->handle();
    std::thread watchdog([&] {
        // wait_for returns false after `limit` or once the loop has ended; either way the loop is
        // asked to end with 97.
        if (!probe_->wait_for(reports, limit)) {
            handle.exit(97);
            return;
        }
        // `while_open` runs on the watchdog thread while the windows are still open; the loop ends
        // with 0 only after it returns.
        if (while_open) while_open();
        handle.exit(0);
    });
    // The loop may also end on its own (last window closed, a fatal error): the watchdog then stops
    // waiting.
    try {
        int code = app_->run();
        // Marking the end before joining matters: a watchdog still blocked in wait_for would
        // otherwise hold the join for the whole limit.
        probe_->mark_loop_ended();
        watchdog.join();
        return code;
    } catch (...) {
        // The watchdog is joined on the failure path too, since destroying a joinable std::thread
        // calls std::terminate; the exception is then rethrown unchanged.
        probe_->mark_loop_ended();
        watchdog.join();
        throw;
    }
}

}  // namespace zorbel::webtest
