/*
 * Drives the compiled authority's check, admits, admitting and scopes_for with callers given as
 * window label, webview label, URL and whether the content is the program's own. A parameterised
 * table of edge cases covers label matching, exact origins, key spelling and commands with no key,
 * checking each verdict and, on refusal, the exact error text. Further tests walk every grant key,
 * the doubled grant lists, the HTTP fetch scope, and UrlScope built from raw scope entries. The
 * authority is built once per suite from the test origins and only read.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/access.hpp"
#include "shell/acl/url_scope.hpp"
#include "test_origins.hpp"

namespace zorbel::shell::acl {
namespace {

// dev is the dev-server origin, which both grant lists admit alongside the web and sibling
// origins.
const std::string web = test::web;
const std::string sibling = test::sibling_web;
const std::string dev = "http://localhost:5173";

struct Call {
    const char* name;
    std::string key;
    std::string window, webview;
    std::string url;  // "local" for the program's own content
    bool admitted;
};

// Lets gtest print a Call by its name in failure messages instead of dumping its bytes.
void PrintTo(const Call& c, std::ostream* os) { *os << c.name; }

class Acl : public testing::TestWithParam<Call> {
protected:
    static void SetUpTestSuite() { authority_ = config::build_access(test::test_origins()); }
    static void TearDownTestSuite() { authority_.reset(); }
    // Own content gets a fixed program URL with the last field true; every other call carries its
    // URL with false.
    static Caller caller(const Call& c) {
        return c.url == "local" ? Caller{c.window, c.webview, "zorbel://localhost/index.html", true}
                                : Caller{c.window, c.webview, c.url, false};
    }
    static std::shared_ptr<const CompiledAuthority> authority_;
};
std::shared_ptr<const CompiledAuthority> Acl::authority_;

TEST_P(Acl, AdmitsOrRefusesWithTheExactText) {
    const auto& c = GetParam();
    // check yields the admission or an error string; a refusal names the whole key as it was asked
    // for.
    auto result = authority_->check(c.key, caller(c));
    EXPECT_EQ(result.has_value(), c.admitted);
    if (!result) {
        EXPECT_EQ(result.error(), "Command " + c.key + " not allowed by ACL");
    }
}

const std::string speaker = "plugin:windows-speaker-recorder|";
const std::string mic = "plugin:desktop-micphone-recorder|";

// Notable cases: bare-origin patterns of list B still admit any path, query and fragment; one
// matching label, window or webview, is enough; scheme, host and port must match exactly; keys are
// case-sensitive and use underscores; "greet" is admitted from anywhere because the policy has no
// application-command check.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Acl,
    testing::Values(
        Call{"SubWindowRefusedSystemAudio", speaker + "start_record_command", "sub-common-window", "sub-common-webview", web + "/JDV2", false},
        Call{"SubWindowAdmittedMicrophone", mic + "start_record_command", "sub-common-window", "sub-common-webview", web + "/JDV2", true},
        Call{"ListBOriginWithoutPathAdmitsAnyPath", speaker + "registerListener", "main", "main", web + "/JDV2?x=1#y", true},
        Call{"ListBWebviewMainInOtherWindow", speaker + "stop_record_command", "other", "main", web + "/", true},
        Call{"ListBSubWebviewInMainWindow", speaker + "stop_record_command", "main", "sub-common-webview", web + "/", true},
        Call{"WebviewLabelSuffices", "plugin:sse|start_sse", "other", "sub-common-webview", sibling + "/x", true},
        Call{"WindowLabelSuffices", "plugin:sse|start_sse", "main", "other", sibling + "/x", true},
        Call{"NoLabelMatches", "plugin:sse|start_sse", "other", "other", web + "/", false},
        Call{"LabelsAreCaseSensitive", "plugin:sse|start_sse", "Main", "MAIN", web + "/", false},
        Call{"DevServerAnyPath", "plugin:app-func|get_mac_address", "main", "main", dev + "/a/b?c=d#e", true},
        Call{"DevServerBareOrigin", speaker + "change_mode_command", "main", "main", dev, true},
        Call{"DevServerOtherPort", "plugin:app-func|get_mac_address", "main", "main", "http://localhost:5174/", false},
        Call{"DevServerLoopbackAddress", "plugin:app-func|get_mac_address", "main", "main", "http://127.0.0.1:5173/", false},
        Call{"DevServerOverHttps", "plugin:app-func|get_mac_address", "main", "main", "https://localhost:5173/", false},
        Call{"ProductHostOverHttp", "plugin:window|title", "main", "main", "http://app.zorbel.com/JDV2", false},
        Call{"ProductHostOtherPort", "plugin:window|title", "main", "main", "https://app.zorbel.com:8443/", false},
        Call{"OtherHostSameDomain", "plugin:window|title", "main", "main", "https://www.zorbel.com/", false},
        Call{"LookalikeHost", "plugin:window|title", "main", "main", "https://app.zorbel.com.evil.net/", false},
        Call{"OwnContent", speaker + "start_record_command", "main", "main", "local", true},
        Call{"OwnContentOtherLabels", "plugin:app|version", "other", "other", "local", false},
        Call{"UnkeyedTrigger", mic + "trigger_channel", "main", "main", "local", false},
        Call{"UnkeyedHostname", "plugin:os|hostname", "main", "main", "local", false},
        Call{"UnkeyedExecute", "plugin:shell|execute", "main", "main", "local", false},
        Call{"UnkeyedSpawn", "plugin:shell|spawn", "main", "main", web + "/", false},
        Call{"KeyedWithoutHandler", "plugin:app-func|set_window_content_protected", "main", "main", web + "/", true},
        Call{"WrongCommandCase", "plugin:sse|Start_sse", "main", "main", web + "/", false},
        Call{"WrongPluginCase", "plugin:SSE|start_sse", "main", "main", web + "/", false},
        Call{"HyphenatedCommand", "plugin:sse|start-sse", "main", "main", web + "/", false},
        Call{"CorePrefixedGroup", "plugin:core:window|title", "main", "main", web + "/", false},
        Call{"CoreSetTitleRefused", "plugin:window|set_title", "main", "main", "local", false},
        Call{"CoreCreateRefused", "plugin:window|create", "main", "main", "local", false},
        Call{"AppVersionLocal", "plugin:app|version", "main", "main", "local", true},
        Call{"AppShowRefused", "plugin:app|app_show", "main", "main", "local", false},
        Call{"WebviewSize", "plugin:webview|webview_size", "sub-common-window", "sub-common-webview", dev + "/", true},
        Call{"SetWebviewSizeRefused", "plugin:webview|set_webview_size", "main", "main", "local", false},
        Call{"TrayGranted", "plugin:tray|set_icon", "main", "main", web + "/", true},
        Call{"TrayOtherLabels", "plugin:tray|set_icon", "x", "y", web + "/", false},
        Call{"ApplicationCommandUnchecked", "greet", "x", "y", "https://evil.net/", true},
        Call{"UnknownPlugin", "plugin:nope|x", "main", "main", "local", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Over every key: unknown labels and a foreign origin are refused, main at web/JDV2 is admitted,
// and own content is admitted through the webview label main alone, even with an empty URL.
TEST_F(Acl, EveryKeyRefusesUnknownLabelsAndOrigins) {
    const std::string root = web + "/", page = web + "/JDV2";
    for (const auto& [key, grants] : authority_->policy().grants) {
        EXPECT_FALSE(authority_->admits(key, Caller{"other", "other", root, false})) << key;
        EXPECT_FALSE(authority_->admits(key, Caller{"main", "main", "https://evil.net/", false})) << key;
        EXPECT_TRUE(authority_->admits(key, Caller{"main", "main", page, false})) << key;
        EXPECT_TRUE(authority_->admits(key, Caller{"other", "main", "", true})) << key;
    }
}

// plugin:window|title holds 8 grants, so for main at web/JDV2 admitting yields two matches, at
// indexes 3 and 7, which carry the same pattern text and no scope id; plugin:window|close holds 4
// and yields one.
TEST_F(Acl, DoubledListHandsTheCallBothEqualGrants) {
    const std::string url = web + "/JDV2";
    Caller c{"main", "main", url, false};
    const auto& all = authority_->policy().grants.at("plugin:window|title");
    std::vector<const CommandGrant*> matched;
    for (const auto& g : authority_->admitting("plugin:window|title", c)) matched.push_back(&g);
    ASSERT_EQ(matched.size(), 2u);
    EXPECT_EQ(matched[0], &all[3]);
    EXPECT_EQ(matched[1], &all[7]);
    EXPECT_FALSE(matched[0]->scope_id || matched[1]->scope_id);
    EXPECT_EQ(matched[0]->context.pattern()->source(), matched[1]->context.pattern()->source());

    std::vector<const CommandGrant*> close;
    for (const auto& g : authority_->admitting("plugin:window|close", c)) close.push_back(&g);
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0], &authority_->policy().grants.at("plugin:window|close")[3]);
}

// Each http key's scope id follows its place among the http keys, so fetch gets scope 1 and
// fetch_send scope 4; a grant without a scope id leaves scope null.
TEST_F(Acl, FetchReceivesItsScopeAndTheScopeDecidesUrls) {
    const std::string url = web + "/JDV2";
    Caller page{"main", "main", url, false};
    auto admission = authority_->check("plugin:http|fetch", page);
    ASSERT_TRUE(admission);
    EXPECT_EQ(admission->scope, &authority_->policy().command_scopes.at(1));
    auto send = authority_->check("plugin:http|fetch_send", page);
    ASSERT_TRUE(send);
    EXPECT_EQ(send->scope, &authority_->policy().command_scopes.at(4));
    auto title = authority_->check("plugin:window|title", page);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->scope, nullptr);

    auto scopes = authority_->scopes_for("plugin:http|fetch", page);
    ASSERT_EQ(scopes.size(), 1u);
    EXPECT_EQ(scopes[0], &authority_->policy().command_scopes.at(1));
    // Labels x and y match no grant, so no scope is returned at all.
    EXPECT_TRUE(authority_->scopes_for("plugin:http|fetch", Caller{"x", "y", web, false}).empty());

    // UrlScope built from the fetch scope allows the three origins at any path and refuses any
    // other scheme, host or port, with the URL quoted in the error.
    auto scope = UrlScope::from(scopes);
    ASSERT_TRUE(scope) << scope.error();
    for (const char* ok : {"http://localhost:5173/a?b=c#d", "https://api.zorbel.com/v2/auth/login?x=1#f",
                           "https://api.quillet.com/"})
        EXPECT_TRUE(scope->check(ok)) << ok;
    for (const char* bad : {"http://localhost:5174/", "http://127.0.0.1:5173/", "https://localhost:5173/",
                            "http://api.zorbel.com/", "https://api.zorbel.com:8443/", "https://app.zorbel.com/",
                            "https://app.quillet.com/v2/auth/login"}) {
        auto r = scope->check(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), std::string("url not allowed on the configured scope: ") + bad);
    }
}

TEST(UrlScopeEntries, DenyWinsAndBadPatternsAreErrors) {
    ScopeEntries s{{Json{{"url", "https://a.b/*"}}, Json{{"other", 1}}}, {Json{{"url", "https://a.b/admin/*"}}}};
    const ScopeEntries* list[] = {&s};
    auto scope = UrlScope::from(list);
    ASSERT_TRUE(scope);
    EXPECT_TRUE(scope->check("https://a.b/x"));
    EXPECT_FALSE(scope->check("https://a.b/admin/x"));
    // An entry whose pattern cannot compile makes from() fail for the whole list.
    ScopeEntries bad{{Json{{"url", "https://a.b/:id"}}}, {}};
    const ScopeEntries* bad_list[] = {&bad};
    EXPECT_FALSE(UrlScope::from(bad_list));
}

}  // namespace
}  // namespace zorbel::shell::acl
