// Runs an application on the WebKitGTK back end inside a test: the program's configuration record
// with the test's windows, the probe plugin, and a watchdog that ends the loop once the pages have
// reported (or a generous limit has passed).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "probe_plugin.hpp"
#include "shell/app.hpp"
#include "shell/backend/webkitgtk/webkit_backend.hpp"

namespace zorbel::webtest {

// Points this process's per-user data and cache folders (and so those of the programs it starts) at a
// temporary folder of its own, once, so no web-view profile lands in the real home. Folders of ended
// test processes are removed.
void use_scratch_home();

// The program's own origin with fixed pages (query ignored).
class StaticOrigin final : public shell::OwnOrigin {
public:
    explicit StaticOrigin(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {}
    shell::HttpResponse serve(std::string_view path_and_query, std::string_view webview_origin) const override;

private:
    std::map<std::string, std::string> pages_;
};

// What every test page starts with: `ipc` and `report(name, value)` through the probe plugin.
inline constexpr const char* page_prelude =
    "const ipc = window.__ZORBEL_IPC__;\n"
    "function report(name, value) { return ipc.invoke('plugin:probe|report', {name, value}); }\n";

// The program's compiled grants for every call but those of the tests' own plugins (`test_plugins`),
// which no grant names.
std::shared_ptr<const shell::Authority> compiled_grants_and_probe(std::vector<std::string> test_plugins = {"probe"});

// A window of the test's own: label, title "probe <label>" and address.
shell::WindowConfig test_window(const std::string& label, shell::WebviewUrl url);

class WebApp {
public:
    // `windows` replace the record's window list; `assets` serve the own origin; `access` checks every
    // call (default: admits all); `backend` chooses how pages call (default: through the extension).
    explicit WebApp(std::vector<shell::WindowConfig> windows, std::shared_ptr<const shell::OwnOrigin> assets = {},
                    std::vector<shell::Plugin> extra = {}, std::shared_ptr<const shell::Authority> access = {},
                    shell::webkit::WebKitBackend::Options backend = {});

    // Runs the loop on this thread until every name in `reports` is reported, then runs `while_open`
    // (on the watchdog thread, windows still open) and ends the loop. Returns the loop's exit code;
    // 97 when the limit passed first.
    int run(const std::vector<std::string>& reports, std::function<void()> while_open = {},
            std::chrono::seconds limit = std::chrono::seconds(60));

    ProbeState& probe() { return *probe_; }
    shell::AppHandle handle() { return app_->handle(); }

private:
    std::shared_ptr<ProbeState> probe_ = std::make_shared<ProbeState>();
    std::optional<shell::App> app_;
};

}  // namespace zorbel::webtest
