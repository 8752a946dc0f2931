// The compiled-in front end in a real WebKitGTK window on the program's own origin, with the program's
// grants and plugins: it reads the version and the MAC address through the page API, and its account
// request is refused by the HTTP scope before any of its response interceptors runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>

#include "config/access.hpp"
#include "config/assets/embedded.hpp"
#include "config/origins.hpp"
#include "config/security_policy.hpp"
#include "plugins/app-func/lib.hpp"
#include "shell/assets/serve.hpp"
#include "shell/published/published.hpp"
#include "web_app.hpp"
#include "x11_probe.hpp"

namespace zorbel {
namespace {

using namespace std::chrono_literals;
using webtest::Json;

// Runs before the front end's module: records console lines, policy violations and unhandled
// rejections, leaves a sign-in copy 1 minute from its end (so that start-up sends a refresh request),
// notes when the first route has rendered, then reports what the front end's stores hold.
constexpr const char* probe_js = R"js((function () {
  const ipc = window.__ZORBEL_IPC__;
  const lines = [], violations = [], rejections = [];
  const text = (v) => (typeof v === 'string' ? v : v instanceof Error ? v.message : JSON.stringify(v));
  for (const level of ['log', 'warn', 'error']) {
    const original = console[level].bind(console);
    console[level] = (...args) => { lines.push(level + ': ' + args.map(text).join(' ')); original(...args); };
  }
  document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
  window.addEventListener('unhandledrejection', (e) => rejections.push(text(e.reason)));
  localStorage.clear();
  localStorage.setItem('loginStore', JSON.stringify({ expired: Date.now() + 60000, token: 'probe-token' }));
  let renderedAt = 0;
  const poll = setInterval(async () => {
    const app = document.getElementById('app')?.__vue_app__;
    if (!app) return;
    const route = app.config.globalProperties.$router.currentRoute.value;
    if (!renderedAt && route.matched.length && document.getElementById('app').children.length) renderedAt = Date.now();
    const info = app.config.globalProperties.$pinia._s.get('windowInfo');
    if (!renderedAt || !info || !info.appVersion || !lines.some((l) => l.startsWith('error: getPermission'))) return;
    clearInterval(poll);
    let mac;
    try { mac = await ipc.invoke('plugin:app-func|get_mac_address'); } catch (e) { mac = ''; }
    await new Promise((resolve) => setTimeout(resolve, 200));
    ipc.invoke('plugin:probe|report', { name: 'frontend', value: {
      renderedAt, route: route.name, version: info.appVersion, mac: info.baseEnvInfo.macAddress, macCommand: mac,
      platform: info.baseEnvInfo.platform, loginStore: JSON.parse(localStorage.getItem('loginStore')),
      lines, violations, rejections } });
  }, 5);
})();)js";

// The program's own origin as the program serves it, with the probe loaded first into every page.
class ProbedFrontEnd final : public shell::OwnOrigin {
public:
    shell::HttpResponse serve(std::string_view path_and_query, std::string_view webview_origin) const override {
        if (path_and_query.starts_with("/probe.js")) return {200, {{"Content-Type", "text/javascript"}}, probe_js};
        auto response = served_.serve(path_and_query, webview_origin);
        if (auto at = response.body.find("<head>"); at != std::string::npos && is_html(response))
            response.body.insert(at + 6, "<script src=\"/probe.js\"></script>");
        return response;
    }

private:
    static bool is_html(const shell::HttpResponse& response) {
        for (const auto& [name, value] : response.headers)
            if (name == "Content-Type") return value.starts_with("text/html");
        return false;
    }
    shell::assets::AssetServer served_{shell::assets::AssetTable(config::embedded_assets()),
                                       config::security_settings(config::web_origin), std::string(config::web_origin)};
};

std::int64_t epoch_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(FrontEndInWebKit, ReadsTheEnvironmentAndItsAccountRequestIsRefusedByTheScope) {
    webtest::WebApp app({webtest::test_window("main", {shell::WebviewUrl::Kind::App, "login"})},
                        std::make_shared<ProbedFrontEnd>(),
                        {appfunc::plugin_init(), shell::published::os_plugin(), shell::published::http_plugin(),
                         shell::published::shell_plugin()},
                        webtest::compiled_grants_and_probe());
    // When the window maps, seen from outside as a window manager would (polled every 50 ms).
    std::atomic<std::int64_t> mapped_at = 0;
    std::thread watcher([&] {
        webtest::X11Probe x11;
        if (x11.wait_for("probe main", getpid(), 60s)) mapped_at = epoch_ms();
    });
    const int code = app.run({"frontend"});
    watcher.join();
    ASSERT_EQ(code, 0);
    auto got = app.probe().report("frontend", 0ms);
    ASSERT_TRUE(got);
    const Json& r = *got;

    EXPECT_EQ(r["route"], "login-signin-cn");
    EXPECT_EQ(r["version"], "2.12.0");
    EXPECT_EQ(r["platform"], "Desktop");
    // The address the command gives, or empty where the machine has none (the front end logs that).
    EXPECT_EQ(r["mac"], r["macCommand"]) << r.dump();
    EXPECT_EQ(r["violations"], Json::array()) << r.dump();
    EXPECT_EQ(r["rejections"], Json::array()) << r.dump();

    // The refresh request never left: the scope refused it, no response interceptor logged anything,
    // the application mounted all the same and the stored sign-in is untouched.
    const std::string refusal = "url not allowed on the configured scope: " + std::string(config::account_api_origin) +
                                "/v2/auth/login/refresh-token";
    std::vector<std::string> errors;
    for (const auto& line : r["lines"])
        if (line.get<std::string>().starts_with("error: ")) errors.push_back(line);
    std::vector<std::string> want = {"error: getPermission " + refusal};
    // A machine without an address: the front end logs the command's answer, as it says above.
    if (r["macCommand"] == "") want.push_back("error: Failed to get MAC address: Custom error: No MAC address found");
    std::sort(errors.begin(), errors.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(errors, want) << r.dump();
    EXPECT_EQ(r["loginStore"]["token"], "probe-token");

    ASSERT_GT(mapped_at.load(), 0);
    const auto to_route = r["renderedAt"].get<std::int64_t>() - mapped_at.load();
    RecordProperty("window_mapped_to_first_route_ms", static_cast<int>(to_route));
    std::cout << "window mapped -> first route rendered: " << to_route << " ms\n";
}

}  // namespace
}  // namespace zorbel
