// The shell's side of the back-end seam, fed the requests an engine makes: who is calling (from the
// engine's headers, never from the body), the requests that end before any command runs, and the
// program's own origin.
#include <gtest/gtest.h>

#include "testing/test_app.hpp"

namespace zorbel::shell {
namespace {

using testing::CallerSpec;
using testing::TestApp;
using testing::TestAppOptions;

TEST(CallerUrlTest, OriginDecidesAndASameOriginReferrerAddsThePage) {
    struct Case {
        std::optional<std::string_view> origin, referer;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {"http://localhost:5173", "http://localhost:5173/JDV2?a=1", "http://localhost:5173/JDV2?a=1"},
             {"zorbel://localhost", "zorbel://localhost/index.html", "zorbel://localhost/index.html"},
             // A referrer of another origin (a page naming someone else) never replaces the origin.
             {"http://127.0.0.1:5173", "http://localhost:5173/JDV2", "http://127.0.0.1:5173/"},
             {"http://localhost:5173", "http://localhost:51730/JDV2", "http://localhost:5173/"},
             {"https://app.example", std::nullopt, "https://app.example/"},
             {"null", "http://localhost:5173/JDV2", "null"},
             {std::nullopt, "http://localhost:5173/x", "http://localhost:5173/x"},
             {std::nullopt, std::nullopt, "null"},
             {std::nullopt, "not a url", "null"},
         }) {
        SCOPED_TRACE(std::string(c.origin.value_or("-")) + " | " + std::string(c.referer.value_or("-")));
        EXPECT_EQ(caller_url(c.origin, c.referer), c.expected);
    }
}

// Answers with what the shell saw of the call.
Plugin whoami_plugin() {
    return *PluginBuilder("who")
                .invoke_handler([](Invoke& call) {
                    const auto& c = call.caller();
                    call.resolve(Json{{"window", c.window}, {"webview", c.webview}, {"url", c.url}, {"local", c.local}});
                    return true;
                })
                .build();
}

TEST(PageRouterTest, TheCallerComesFromTheWebViewAndTheEnginesHeaders) {
    struct Case {
        const char* name;
        CallerSpec frame;
        Json body;
        Json expected;  // window, webview, url, local
    };
    const Case cases[] = {
        {"top_page", {}, Json::object(), {"main", "main", "http://localhost:5173/JDV2", false}},
        {"other_window", {.webview = "second"}, Json::object(), {"second", "second", "http://localhost:5173/JDV2", false}},
        {"cross_origin_frame", {.url = "http://localhost:5173/JDV2", .origin = "https://frame.example"}, Json::object(),
         {"main", "main", "https://frame.example/", false}},
        {"sandboxed_frame", {.origin = "null"}, Json::object(), {"main", "main", "null", false}},
        {"own_origin", {.url = "zorbel://localhost/index.html"}, Json::object(),
         {"main", "main", "zorbel://localhost/index.html", true}},
        // Nothing the page writes into its arguments speaks for it.
        {"body_claims", {}, {{"window", "x"}, {"url", "zorbel://localhost/"}, {"local", true}},
         {"main", "main", "http://localhost:5173/JDV2", false}},
    };
    TestAppOptions options;
    options.windows.push_back(TestAppOptions::default_window("second"));
    TestApp app({whoami_plugin()}, options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = app.invoke("plugin:who|me", c.body, c.frame);
        ASSERT_TRUE(reply.ok) << reply.value;
        EXPECT_EQ(reply.value, (Json{{"window", c.expected[0]}, {"webview", c.expected[1]}, {"url", c.expected[2]},
                                     {"local", c.expected[3]}}));
    }
    auto unknown = app.invoke("plugin:who|me", Json::object(), {.webview = "nowhere"});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.value, "the call came from no known web view");
}

// The own origin as a table of two pages that say which origin asked for them.
class TwoPages final : public OwnOrigin {
public:
    HttpResponse serve(std::string_view path_and_query, std::string_view webview_origin) const override {
        if (path_and_query != "/" && path_and_query != "/page.html?x=1")
            return {404, {{"Content-Type", "text/plain"}}, "not found"};
        return {200, {{"content-type", "text/html"}, {"Access-Control-Allow-Origin", std::string(webview_origin)}},
                std::string(path_and_query)};
    }
};

TEST(PageRouterTest, RequestsThatEndBeforeAnyCommandAndTheOwnOrigin) {
    TestAppOptions options;
    options.assets = std::make_shared<TwoPages>();
    bool handled = false;
    auto counting = *PluginBuilder("echo")
                         .invoke_handler([&](Invoke& call) {
                             handled = true;
                             call.resolve(nullptr);
                             return true;
                         })
                         .build();
    TestApp app({counting}, options);
    const HeaderList from_page = {{"Origin", "http://localhost:5173"}, {"Content-Type", "application/json"}};
    const HeaderList cors = {{"Access-Control-Allow-Origin", "http://localhost:5173"}, {"Cache-Control", "no-store"}};
    auto with = [](HeaderList headers, std::initializer_list<std::pair<std::string, std::string>> more) {
        headers.insert(headers.end(), more.begin(), more.end());
        return headers;
    };
    struct Case {
        const char* name;
        PageRequest request;
        PageResponse expected;
    };
    const Case cases[] = {
        {"preflight", {"ipc://localhost/plugin%3Aecho%7Cx", "OPTIONS", from_page},
         {204, "", with(cors, {{"Access-Control-Allow-Methods", "POST"},
                               {"Access-Control-Allow-Headers", "Content-Type, Zorbel-Invoke-Key"},
                               {"Access-Control-Max-Age", "600"}}), ""}},
        {"get", {"ipc://localhost/plugin%3Aecho%7Cx", "GET", from_page},
         {405, "application/json", cors, "\"page calls are POST requests\""}},
        {"no_origin", {"ipc://localhost/plugin%3Aecho%7Cx", "PUT", {}},
         {405, "application/json", {{"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-store"}},
          "\"page calls are POST requests\""}},
        {"broken_escape", {"ipc://localhost/plugin%3Aecho%7Cx%zz", "POST", from_page},
         {400, "application/json", cors, "\"the command name is not a valid path\""}},
        {"not_json", {"ipc://localhost/plugin%3Aecho%7Cx", "POST", from_page, "{\"value\":"},
         {400, "application/json", cors, "\"the arguments of plugin:echo|x are not valid JSON\""}},
        {"no_key", {"ipc://localhost/plugin%3Aecho%7Cx", "POST", from_page, "{}"},
         {400, "application/json", cors, "\"the call did not carry this launch's invoke key\""}},
        // The asking web view's page origin travels to the own origin; the content type goes apart.
        {"own_page", {"zorbel://localhost/page.html?x=1#top", "GET", {}},
         {200, "text/html", {{"Access-Control-Allow-Origin", "http://localhost:5173"}}, "/page.html?x=1"}},
        {"own_root", {"zorbel://localhost", "GET", {}},
         {200, "text/html", {{"Access-Control-Allow-Origin", "http://localhost:5173"}}, "/"}},
        {"own_missing", {"zorbel://localhost/gone.js", "GET", {}}, {404, "text/plain", {}, "not found"}},
        {"other_host", {"zorbel://elsewhere/page.html", "GET", {}}, {404, "text/plain", {}, "not found"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = app.request("main", c.request);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, c.expected.status);
        EXPECT_EQ(got->content_type, c.expected.content_type);
        EXPECT_EQ(got->headers, c.expected.headers);
        EXPECT_EQ(got->body, c.expected.body);
    }
    EXPECT_FALSE(handled);
}


// ---- what a page owns ----

TEST(PageScopeTest, CleanUpsRunOnceInOrderUnlessTakenBackAndNoneAttachesAfterTheEnd) {
    auto page = std::make_shared<PageScope>();
    std::vector<std::string> ran;
    auto first = page->on_gone([&] { ran.push_back("first"); });
    auto taken_back = page->on_gone([&] { ran.push_back("taken back"); });
    std::optional<PageScope::Hook> dropped_by_first;
    // A clean-up that drops what holds another hook of the same page (a plugin's record) must not stall.
    auto second = page->on_gone([&] { dropped_by_first.reset(); ran.push_back("second"); });
    dropped_by_first = page->on_gone([&] { ran.push_back("dropped late"); });
    ASSERT_TRUE(first && taken_back && second && dropped_by_first);
    taken_back.reset();

    EXPECT_FALSE(page->gone());
    page->end();
    page->end();
    EXPECT_TRUE(page->gone());
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "dropped late"}));
    EXPECT_FALSE(page->on_gone([&] { ran.push_back("too late"); }));
    first.reset();  // after the end, dropping a hook does nothing
    EXPECT_EQ(ran.size(), 3u);
    EXPECT_NE(PageScope().id(), page->id());
}

TEST(PageRouterTest, EachDocumentIsAPageThatEndsWhenTheWebViewNavigatesOrCloses) {
    std::vector<std::shared_ptr<PageScope>> pages;  // loop thread only, read after each call returned
    auto plugin = *PluginBuilder("page")
                       .invoke_handler([&](Invoke& call) {
                           pages.push_back(call.page());
                           call.resolve(nullptr);
                           return true;
                       })
                       .build();
    TestAppOptions options;
    options.windows.push_back(TestAppOptions::default_window("second"));
    TestApp app({plugin}, options);
    auto call = [&](const std::string& webview) { ASSERT_TRUE(app.invoke("plugin:page|x", {}, {.webview = webview}).ok); };
    call("main");
    call("main");
    call("second");
    app.backend().navigate("main");
    call("main");
    app.backend().close_window("second");
    app.invoke("plugin:window|nothing");  // a round trip through the loop: the close has been taken
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0], pages[1]);
    EXPECT_TRUE(pages[0]->gone());
    EXPECT_NE(pages[3], pages[0]);
    EXPECT_FALSE(pages[3]->gone());
    EXPECT_TRUE(pages[2]->gone());
}

}  // namespace
}  // namespace zorbel::shell
