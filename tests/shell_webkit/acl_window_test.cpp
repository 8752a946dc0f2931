// The compiled grants in a real window: the caller's origin comes from the engine, and a page on an
// origin no grant names is refused before any handler runs.
#include <gtest/gtest.h>

#include "page_server.hpp"
#include "web_app.hpp"

using namespace zorbel;
using namespace zorbel::webtest;
using shell::WebviewUrl;
using namespace std::chrono_literals;

namespace {

std::string ask_version(const std::string& name) {
    return std::string("<script>") + page_prelude + "ipc.invoke('plugin:app|version').then(v => report('" + name +
           "', {ok: v}), e => report('" + name + "', {error: e}));</script>";
}

Json run_page(shell::WindowConfig window, std::shared_ptr<const shell::OwnOrigin> assets = {}) {
    WebApp app({std::move(window)}, std::move(assets), {}, compiled_grants_and_probe());
    EXPECT_EQ(app.run({"version"}), 0);
    auto got = app.probe().report("version", 0ms);
    return got ? *got : Json();
}

}  // namespace

TEST(GrantsInAWindow, ARefusedOriginGetsTheAclTextAndTheOwnOriginIsAdmitted) {
    PageServer server;
    server.page("/refused", ask_version("version"));
    const std::string refused = "http://127.0.0.1:" + std::to_string(server.port()) + "/refused";
    EXPECT_EQ(run_page(test_window("main", {WebviewUrl::Kind::External, refused})),
              (Json{{"error", "Command plugin:app|version not allowed by ACL"}}));

    auto own = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/own.html", ask_version("version")}});
    EXPECT_EQ(run_page(test_window("main", {WebviewUrl::Kind::App, "own.html"}), own), (Json{{"ok", "2.12.0"}}));
}
