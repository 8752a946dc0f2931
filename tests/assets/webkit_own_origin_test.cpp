// The own origin in a real WebKitGTK window: a page of the embedded table loads its module scripts
// under the policy header, its inline script admitted by its hash, with no policy violation.
#include <gtest/gtest.h>

#include "config/assets/pack.hpp"
#include "config/security_policy.hpp"
#include "shell/assets/serve.hpp"
#include "web_app.hpp"

namespace zorbel::shell::assets {
namespace {

using namespace std::chrono_literals;
using webtest::page_prelude;

TEST(OwnOriginInWebKit, ModuleScriptsLoadUnderThePolicyWithoutViolations) {
    // The inline script is admitted only by its hash; the modules by 'self'.
    const std::string inline_script = std::string(page_prelude) +
        "window.violations = [];\n"
        "document.addEventListener('securitypolicyviolation', e => window.violations.push(e.violatedDirective));\n";
    const std::string index = "<!DOCTYPE html><html><head><script>" + inline_script +
                              "</script><script type=\"module\" src=\"/assets/main.js\"></script></head><body></body></html>";
    const std::string main_js =
        "import { answer } from './dep.js';\n"
        "const blocked = document.createElement('script');\n"
        "blocked.textContent = 'window.sneaked = true;';\n"
        "document.head.appendChild(blocked);\n"
        "setTimeout(() => report('modules', {answer, sneaked: window.sneaked === true, violations: window.violations}), 300);\n";
    const std::string dep_js = "export const answer = 42;";
    auto packed = config::assets::pack({{"/assets/dep.js", {dep_js.begin(), dep_js.end()}},
                                        {"/assets/main.js", {main_js.begin(), main_js.end()}},
                                        {"/index.html", {index.begin(), index.end()}}},
                                       {.quality = 5});
    auto server = std::make_shared<AssetServer>(AssetTable(packed.view()), config::security_settings("https://app.zorbel.com"),
                                                "https://app.zorbel.com");
    webtest::WebApp app({webtest::test_window("main", {WebviewUrl::Kind::App, "index.html"})}, server);
    ASSERT_EQ(app.run({"modules"}), 0);
    auto got = app.probe().report("modules", 0ms);
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["answer"], 42);
    // A script the policy does not name is refused, and that is the only violation.
    EXPECT_EQ((*got)["sneaked"], false);
    EXPECT_EQ((*got)["violations"], Json::array({"script-src-elem"})) << got->dump();
}

}  // namespace
}  // namespace zorbel::shell::assets
