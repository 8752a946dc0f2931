// The shell's side of the back-end seam, fed the requests an engine makes: who is calling (from the
// engine's headers, never from the body), the requests that end before any command runs, and the
// program's own origin.
#include <gtest/gtest.h>

#include <atomic>

#include "shell/call_limits.hpp"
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


// ---- bounds on what a call holds ----

// Every body is read by one reader with one size and one depth limit, and refused with one text,
// whichever way it came: read on the main thread, copied on a worker, or handed over by a reader of the
// rest (a stream, a memory file), which may also fail.
TEST(PageRouterTest, EveryBodyIsReadWithOneSizeAndDepthLimitAndRefusedWithOneText) {
    auto echo = *PluginBuilder("echo")
                     .invoke_handler([](Invoke& call) {
                         if (const auto* json = std::get_if<Json>(&call.body())) call.resolve(*json);
                         else call.resolve(std::get<std::vector<std::uint8_t>>(call.body()).size());
                         return true;
                     })
                     .build();
    TestApp app({echo});
    const std::string key = app.backend().page("main")->invoke_key();
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // Nested `levels` deep inside an object of the arguments, after `pad` bytes of padding.
    auto arguments = [&](std::size_t levels, std::size_t pad) {
        return R"({"pad":")" + std::string(pad, 'p') + R"(","value":)" + nested(levels) + "}";
    };
    enum class Way { main_thread, worker, rest, rest_fails };
    struct Case {
        const char* name;
        std::string body;
        Way way;
        bool bytes;
        std::optional<std::string> refusal;  // none: answered with what the body holds
    };
    const std::string too_deep = "the arguments of plugin:echo|x are nested deeper than 127 levels";
    const std::string unreadable = "the call could not be read";
    const std::vector<Case> cases = {
        {"deepest_allowed", arguments(126, 0), Way::main_thread, false, std::nullopt},
        {"one_level_too_deep", arguments(127, 0), Way::main_thread, false, too_deep},
        // 40 KB of 20,000 nested arrays, small enough to be read on the main thread.
        {"twenty_thousand_levels", nested(20000), Way::main_thread, false, too_deep},
        {"deepest_allowed_large", arguments(126, inline_body_limit), Way::worker, false, std::nullopt},
        {"too_deep_large", arguments(127, inline_body_limit), Way::worker, false, too_deep},
        {"too_deep_streamed", arguments(100000, 0), Way::rest, false, too_deep},
        {"deepest_allowed_streamed", arguments(126, 300000), Way::rest, false, std::nullopt},
        {"too_large_streamed", std::string(argument_size_limit + 1, 'b'), Way::rest, true,
         "the arguments of plugin:echo|x are larger than 128 MiB"},
        {"unreadable_rest", "{}", Way::rest_fails, false, unreadable},
        {"nul_after_value", std::string("{}\0{}", 5), Way::main_thread, false, "the arguments of plugin:echo|x are not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageRequest request = testing::bridge_request({.command = "plugin:echo|x"}, key);
        for (auto& [name, value] : request.headers)
            if (name == "Content-Type") value = c.bytes ? "application/octet-stream" : "application/json";
        request.body = c.way == Way::main_thread || c.way == Way::worker ? c.body : "";
        if (c.way == Way::rest) request.read_rest = [rest = c.body](std::string& body) { return body.append(rest), true; };
        if (c.way == Way::rest_fails) request.read_rest = [](std::string&) { return false; };
        auto response = app.request("main", std::move(request));
        ASSERT_TRUE(response);
        auto reply = testing::read_reply(*response);
        if (c.refusal) {
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.value, *c.refusal);
        } else {
            ASSERT_TRUE(reply.ok) << reply.value.dump().substr(0, 200);
            EXPECT_EQ(reply.value, Json::parse(c.body));
        }
    }
}

// A plugin that keeps its "hold" calls until "release" answers them all.
Plugin parking_plugin(std::vector<Invoke>& held) {
    return *PluginBuilder("park")
                .invoke_handler([&held](Invoke& call) {
                    if (call.command() == "hold") {
                        held.push_back(std::move(call));
                    } else {
                        for (auto& waiting : held) waiting.resolve(true);
                        call.resolve(held.size());
                        held.clear();
                    }
                    return true;
                })
                .build();
}

TEST(PageRouterTest, ADocumentHasAtMostTheLimitOfCallsInFlightAndTheRestIsRefusedWithAClearText) {
    std::vector<Invoke> held;  // loop thread only
    TestAppOptions options;
    options.windows.push_back(TestAppOptions::default_window("second"));
    TestApp app({parking_plugin(held)}, options);
    const std::string key = app.backend().page("main")->invoke_key();
    std::atomic<std::size_t> answered_ok{0};
    auto park = [&](const std::string& webview) {
        for (std::size_t i = 0; i < calls_in_flight_limit; ++i)
            app.backend().request(webview, testing::bridge_request({.command = "plugin:park|hold"}, key),
                                  [&](PageResponse r) { answered_ok += r.status == 200; });
    };
    park("main");
    auto over = app.request("main", testing::bridge_request({.command = "plugin:park|hold"}, key));
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 429);
    EXPECT_EQ(testing::read_reply(*over).value, "too many calls in flight: at most 10000 per page");
    // Another web view is not held by it; the parked calls are answered as they would have been.
    auto released = app.invoke("plugin:park|release", {}, {.webview = "second"});
    ASSERT_TRUE(released.ok);
    EXPECT_EQ(released.value, calls_in_flight_limit);
    EXPECT_TRUE(app.invoke("plugin:park|release").ok);
    EXPECT_EQ(answered_ok.load(), calls_in_flight_limit);
    // A new document starts with none in flight, whatever the old one left waiting.
    park("main");
    app.backend().navigate("main");
    EXPECT_TRUE(app.invoke("plugin:park|release").ok);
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
