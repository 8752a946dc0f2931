// The "http" plugin driven as a page drives it, against a loopback server on a free port of 127.0.0.1
// that the scope under test admits as its API origin ("http://localhost:<port>").
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include "config/access.hpp"
#include "config/http_scope.hpp"
#include "loopback_server.hpp"
#include "shell/published/cookie_jar.hpp"
#include "shell/published/http_client.hpp"
#include "testing/allow_all.hpp"
#include "shell/published/published.hpp"
#include "testing/test_app.hpp"

namespace zorbel::test::http {
namespace {

using shell::Json;
using shell::testing::Reply;
using shell::testing::TestApp;
using shell::testing::TestAppOptions;

constexpr const char* api = "https://api.zorbel.com";
constexpr const char* sibling_api = "https://api.quillet.com";
constexpr const char* identifier = "com.zorbel.win.app";

std::filesystem::path data_home;

// A private data folder for the cookie jar, and no proxy from the environment between us and the
// loopback server. Runs before any test, while the process has a single thread.
class Environment final : public ::testing::Environment {
public:
    void SetUp() override {
        std::string dir = (std::filesystem::temp_directory_path() / "zorbel-http-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        data_home = dir;
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        for (const char* var : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(var);
    }
    void TearDown() override { std::filesystem::remove_all(data_home); }
};
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Hands every "http" command the program's HTTP scope for `origins`, as the grants do; admits everything else.
class ScopeAuthority final : public shell::Authority {
public:
    explicit ScopeAuthority(const config::ApiOrigins& origins) : scope_(config::http_scope(origins)) {}
    support::Expected<shell::Admission, std::string> check(std::string_view key, const shell::Caller&) const override {
        if (key.starts_with("plugin:http|")) return shell::Admission{&scope_};
        return shell::Admission{};
    }

private:
    shell::CommandScope scope_;
};

std::unique_ptr<TestApp> make_app(std::shared_ptr<const shell::Authority> access) {
    TestAppOptions options;
    options.access = std::move(access);
    return std::make_unique<TestApp>(std::vector<shell::Plugin>{shell::published::http_plugin()}, std::move(options));
}

Json client_config(const std::string& method, const std::string& url, Json headers = Json::array(), Json data = nullptr) {
    return {{"method", method}, {"url", url}, {"headers", std::move(headers)}, {"data", std::move(data)}};
}

// [[name, value], ...]: a braced list of pairs would read as a JSON object.
Json pairs(std::vector<std::pair<std::string, std::string>> list) {
    Json out = Json::array();
    for (auto& [name, value] : list) out.push_back(Json::array({name, value}));
    return out;
}

Json bytes_of(std::string_view text) {
    Json out = Json::array();
    for (unsigned char c : text) out.push_back(c);
    return out;
}

// The bytes of a reply that came as raw bytes; "" for any other.
std::string text_of(const Json& bytes) {
    if (!bytes.is_binary()) return "";
    return std::string(bytes.get_binary().begin(), bytes.get_binary().end());
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<std::string> header(const Json& head, std::string_view name) {
    for (const auto& pair : head["headers"])
        if (pair[0].get<std::string>() == name) return pair[1].get<std::string>();
    return std::nullopt;
}

// Bytes 0, 1, ..., 255, 0, 1, ... of length `size`.
std::string byte_pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i % 256);
    return out;
}

// Answers every request with what it received; a few paths do more.
std::optional<Answer> serve(const SeenRequest& req) {
    if (req.target.starts_with("/hang")) return std::nullopt;
    if (req.target.starts_with("/bytes/"))
        return Answer{200, {{"Content-Type", "application/octet-stream"}}, byte_pattern(std::stoul(req.target.substr(7)))};
    if (req.target == "/cookie/set")
        return Answer{200, {{"Set-Cookie", "session=abc123; Path=/; Max-Age=3600"}}, "set"};
    if (req.target.starts_with("/redirect/")) {
        // /redirect/<status>/<location>
        auto rest = req.target.substr(10);
        auto slash = rest.find('/');
        return Answer{std::stoi(rest.substr(0, slash)), {{"Location", rest.substr(slash + 1)}}, "moved"};
    }
    if (req.target == "/loop") return Answer{302, {{"Location", "/loop"}}, ""};
    Answer reply;
    reply.headers = {{"Content-Type", "text/plain"}, {"X-Served", "yes"}, {"X-Latin", "caf\xE9"}};
    reply.body = req.method + " " + req.target + " " + req.body;
    return reply;
}

class HttpPlugin : public ::testing::Test {
protected:
    Reply call(const std::string& command, Json args) {
        return app->invoke("plugin:http|" + command, std::move(args), caller);
    }
    Reply fetch(Json config) { return call("fetch", {{"clientConfig", std::move(config)}}); }
    std::uint32_t fetched(Json config) {
        auto r = fetch(std::move(config));
        EXPECT_TRUE(r.ok) << r.value;
        return r.ok ? r.value.get<std::uint32_t>() : 0;
    }
    // fetch, fetch_send and fetch_read_body: the replies with the head and with the body.
    std::pair<Reply, Reply> round_trip(Json config) {
        auto head = call("fetch_send", {{"rid", fetched(std::move(config))}});
        if (!head.ok) return {head, Reply{}};
        return {head, call("fetch_read_body", {{"rid", head.value["rid"]}})};
    }

    shell::testing::CallerSpec caller;  // the main window's page
    std::optional<LoopbackServer> live{std::in_place, 0, serve};
    LoopbackServer& server = *live;
    const std::string origin = server.origin();
    // The program's scope with the loopback server as its API origin.
    const std::shared_ptr<const shell::Authority> scope = std::make_shared<ScopeAuthority>(config::ApiOrigins{origin, sibling_api});
    std::unique_ptr<TestApp> app = make_app(scope);
};

TEST_F(HttpPlugin, FetchAdmitsOnlyUrlsOfTheScopeAndOpensNoConnection) {
    struct Case {
        const char* url;
        bool admitted;
    };
    app = make_app(std::make_shared<ScopeAuthority>(config::ApiOrigins{api, sibling_api}));
    const Case cases[] = {
        {"http://localhost:5173/api/v1/items?page=2&q=a#top", true},
        {"http://localhost:5173", true},
        {"HTTP://LOCALHOST:5173/x", true},
        {"https://api.zorbel.com/v2/items?x=1#y", true},
        {"https://api.quillet.com/", true},
        {"http://localhost:5174/", false},
        {"http://127.0.0.1:5173/", false},
        {"https://localhost:5173/", false},
        {"http://api.zorbel.com/v2/items", false},
        {"https://api.zorbel.com:8443/", false},
        {"https://app.zorbel.com/JDV2", false},   // the product's web origin
        {"https://app.quillet.com/", false},      // the sibling product's web origin
        {"https://auth.zorbel.com/v2/auth/login/using-password", false},
        {"http://localhost:5173@evil.example/", false},  // user info, not the host
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = fetch(client_config("GET", c.url));
        if (c.admitted) {
            ASSERT_TRUE(r.ok) << r.value;
            EXPECT_TRUE(r.value.is_number_unsigned());
        } else {
            ASSERT_FALSE(r.ok);
            EXPECT_EQ(r.value, std::string("url not allowed on the configured scope: ") + c.url);
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpPlugin, TheProgramsGrantsHandFetchItsScope) {
    app = make_app(config::build_access({{"https://app.zorbel.com", "https://app.quillet.com"}, {origin, sibling_api}}));
    caller.url = "https://app.zorbel.com/JDV2";
    auto [head, body] = round_trip(client_config("GET", origin + "/echo"));
    ASSERT_TRUE(body.ok) << head.value << body.value;
    EXPECT_EQ(text_of(body.value), "GET /echo ");
    EXPECT_EQ(fetch(client_config("GET", "http://localhost:5174/")).value,
              "url not allowed on the configured scope: http://localhost:5174/");
}

TEST_F(HttpPlugin, WithoutAScopeEveryUrlIsRefused) {
    app = make_app(std::make_shared<shell::AllowAll>());
    auto r = fetch(client_config("GET", "http://localhost:5173/"));
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, "url not allowed on the configured scope: http://localhost:5173/");
}

TEST_F(HttpPlugin, FetchRefusesUnsafeOrMalformedDescriptions) {
    const std::string bad = "invalid args `clientConfig` for command `fetch`: ";
    struct Case {
        const char* what;
        Json config;
        std::string error;
    };
    const Case cases[] = {
        {"CR LF in a value", client_config("GET", origin, pairs({{"X-A", "a\r\nX-Injected: 1"}})),
         "invalid header value for X-A: \"a\\r\\nX-Injected: 1\""},
        {"LF in a value", client_config("GET", origin, pairs({{"X-A", "a\nb"}})), "invalid header value for X-A: \"a\\nb\""},
        {"NUL in a value", client_config("GET", origin, pairs({{"X-A", std::string("a\0b", 3)}})),
         "invalid header value for X-A: \"a\\0b\""},
        {"space in a name", client_config("GET", origin, pairs({{"X A", "1"}})), "invalid header name: \"X A\""},
        {"CR in a name", client_config("GET", origin, pairs({{"X-A\r", "1"}})), "invalid header name: \"X-A\\r\""},
        {"other scheme", client_config("GET", "file:///etc/passwd"), "URL scheme not supported: file:///etc/passwd"},
        {"forbidden method", client_config("CONNECT", origin), "HTTP method not allowed: CONNECT"},
        {"body on GET", client_config("GET", origin, Json::array(), bytes_of("x")), "a GET request cannot have a body"},
        {"proxy outside the scope", [&] {
             auto c = client_config("GET", origin);
             c["proxy"] = {{"all", "http://proxy.example:3128"}};
             return c;
         }(), "url not allowed on the configured scope: http://proxy.example:3128"},
        {"missing url", {{"method", "GET"}}, bad + "missing field `url`"},
        {"byte out of range", client_config("POST", origin, Json::array(), {1, 256}),
         bad + "invalid value: integer `256`, expected u8"},
        {"header not a pair", client_config("GET", origin, Json::array({Json::array({"X-A"})})),
         bad + "invalid length 1, expected a tuple of size 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = fetch(c.config);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.value, c.error);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpPlugin, TheBodyReachesThePageAsItsExactRawBytes) {
    // Empty; every byte value once; many reads of the transfer, with a ragged end.
    for (std::size_t size : {std::size_t{0}, std::size_t{256}, std::size_t{(1u << 20) + 7}}) {
        SCOPED_TRACE(size);
        auto [head, body] = round_trip(client_config("GET", origin + "/bytes/" + std::to_string(size)));
        ASSERT_TRUE(body.ok) << head.value << body.value;
        ASSERT_TRUE(body.value.is_binary()) << body.value.dump().substr(0, 200);
        EXPECT_TRUE(text_of(body.value) == byte_pattern(size));
    }
}

TEST_F(HttpPlugin, SendsTheRequestAndReadsTheResponse) {
    auto [head, body] = round_trip(client_config("post", origin + "/echo?x=1#frag",
                                                 pairs({{"X-Token", "abc"}, {"Content-Type", "application/json"}, {"X-Empty", ""}}),
                                                 bytes_of(R"({"a":1})")));
    ASSERT_TRUE(head.ok) << head.value;
    EXPECT_EQ(head.value["status"], 200);
    EXPECT_EQ(head.value["statusText"], "OK");
    EXPECT_EQ(head.value["url"], origin + "/echo?x=1");
    EXPECT_EQ(header(head.value, "X-Served"), "yes");
    EXPECT_EQ(header(head.value, "X-Latin"), "caf\u00e9");  // header bytes read as ISO-8859-1
    ASSERT_TRUE(body.ok) << body.value;
    EXPECT_EQ(text_of(body.value), R"(POST /echo?x=1 {"a":1})");

    ASSERT_EQ(server.requests().size(), 1u);
    const auto seen = server.requests()[0];
    EXPECT_EQ(seen.values("X-Token"), std::vector<std::string>{"abc"});
    EXPECT_EQ(seen.values("Content-Type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(seen.values("X-Empty"), std::vector<std::string>{""});
    EXPECT_TRUE(seen.values("Expect").empty());

    // A body is handed over once; its request is forgotten with it.
    auto again = call("fetch_read_body", {{"rid", head.value["rid"]}});
    ASSERT_FALSE(again.ok);
    EXPECT_EQ(again.value, "no response with id " + head.value["rid"].dump());
}

TEST_F(HttpPlugin, MethodsAndBodiesReachTheServerAsSent) {
    struct Case {
        const char* method;
        Json data;
        const char* body;  // what the server answers: method, target and the body it read
    };
    const Case cases[] = {
        {"GET", nullptr, "GET /m "},
        {"PUT", bytes_of("put-data"), "PUT /m put-data"},
        {"DELETE", nullptr, "DELETE /m "},
        {"PATCH", bytes_of("\x01\x02"), "PATCH /m \x01\x02"},
        {"HEAD", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        auto [head, body] = round_trip(client_config(c.method, origin + "/m", Json::array(), c.data));
        ASSERT_TRUE(head.ok) << head.value;
        ASSERT_TRUE(body.ok) << body.value;
        ASSERT_TRUE(body.value.is_binary());
        EXPECT_EQ(text_of(body.value), c.body);
        EXPECT_EQ(server.requests().back().method, c.method);
    }
}

TEST_F(HttpPlugin, RedirectsAreFollowedWithinTheScopeOnly) {
    const std::string loc = origin + "/redirect/";
    const std::string by_address = "http://127.0.0.1:" + std::to_string(server.port());  // the same server
    struct Case {
        const char* what;
        std::string url;
        Json extra;  // merged into the description
        bool ok;
        std::string expect;  // the final body, or the error text
        std::size_t requests;
    };
    const Case cases[] = {
        {"302 turns POST into GET", loc + "302//echo", Json::object(), true, "GET /echo ", 2},
        {"307 keeps method and body", loc + "307//echo", Json::object(), true, "POST /echo payload", 2},
        {"to a host outside the scope", loc + "302/" + by_address + "/echo", Json::object(), false,
         "url not allowed on the configured scope: " + by_address + "/echo", 1},
        {"not followed with maxRedirections 0", loc + "302//echo", {{"maxRedirections", 0}}, true, "moved", 1},
        {"a loop ends at the limit", origin + "/loop", {{"maxRedirections", 2}}, false,
         "too many redirections for url (" + origin + "/loop): more than 2", 3},
        {"a page's limit goes no further than a browser's", origin + "/loop",
         {{"maxRedirections", 4294967295u}}, false,
         "too many redirections for url (" + origin + "/loop): more than 20", 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = server.requests().size();
        auto config = client_config("POST", c.url, Json::array(), bytes_of("payload"));
        config.update(c.extra);
        auto [head, body] = round_trip(config);
        if (c.ok) {
            ASSERT_TRUE(head.ok) << head.value;
            ASSERT_TRUE(body.ok) << body.value;
            EXPECT_EQ(text_of(body.value), c.expect);
        } else {
            ASSERT_FALSE(head.ok);
            EXPECT_EQ(head.value, c.expect);
        }
        EXPECT_EQ(server.requests().size() - before, c.requests);
    }
}

TEST_F(HttpPlugin, AnUnreachableServerFailsTheSend) {
    live.reset();
    auto r = call("fetch_send", {{"rid", fetched(client_config("GET", origin + "/echo"))}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value.get<std::string>().rfind("error sending request for url (" + origin + "/echo): ", 0), 0u)
        << r.value;
}

TEST_F(HttpPlugin, CancelStopsARequestInFlightAndForgetsIt) {
    const auto rid = fetched(client_config("GET", origin + "/hang"));
    auto sending = std::async(std::launch::async, [&] { return call("fetch_send", {{"rid", rid}}); });
    ASSERT_TRUE(server.wait_for_requests(1));
    auto cancelled = call("fetch_cancel", {{"rid", rid}});
    ASSERT_TRUE(cancelled.ok) << cancelled.value;
    EXPECT_TRUE(cancelled.value.is_null());
    auto sent = sending.get();
    ASSERT_FALSE(sent.ok);
    EXPECT_EQ(sent.value, "request cancelled");

    // Cancelled before it was sent, the request is gone; so is an id never given out.
    const auto unsent = fetched(client_config("GET", origin + "/echo"));
    ASSERT_TRUE(call("fetch_cancel", {{"rid", unsent}}).ok);
    EXPECT_EQ(call("fetch_send", {{"rid", unsent}}).value, "no request with id " + std::to_string(unsent));
    EXPECT_EQ(call("fetch_cancel", {{"rid", 999999}}).value, "no request with id 999999");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpPlugin, APagesRequestsEndWhenItNavigatesSentOrNot) {
    // Described and never sent: each holds a prepared request until its page goes (the benchmark
    // shell_page_bench weighs 20,000 of them).
    std::vector<std::uint32_t> unsent;
    for (int i = 0; i < 2000; ++i) unsent.push_back(fetched(client_config("GET", origin + "/echo")));
    const auto hanging = fetched(client_config("GET", origin + "/hang"));
    auto sending = std::async(std::launch::async, [&] { return call("fetch_send", {{"rid", hanging}}); });
    ASSERT_TRUE(server.wait_for_requests(1));

    app->backend().navigate("main");
    auto sent = sending.get();
    EXPECT_FALSE(sent.ok);
    EXPECT_EQ(sent.value, "request cancelled");
    for (std::size_t i = 0; i < unsent.size(); i += unsent.size() / 50)
        EXPECT_EQ(call("fetch_send", {{"rid", unsent[i]}}).value, "no request with id " + std::to_string(unsent[i]));
    EXPECT_EQ(call("fetch_cancel", {{"rid", unsent.back()}}).value, "no request with id " + std::to_string(unsent.back()));

    // The next page's own requests work.
    auto [head, body] = round_trip(client_config("GET", origin + "/echo"));
    ASSERT_TRUE(head.ok) << head.value;
    EXPECT_EQ(head.value["status"], 200);
    ASSERT_TRUE(body.ok) << body.value;
    EXPECT_EQ(text_of(body.value), "GET /echo ");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpPlugin, TheCookieJarKeepsCookiesAcrossRuns) {
    const auto jar = data_home / identifier / ".cookies";
    app.reset();
    std::filesystem::remove_all(jar.parent_path());
    app = make_app(scope);
    ASSERT_TRUE(std::filesystem::exists(jar));  // made at set-up, empty
    EXPECT_EQ(file_text(jar), "");

    auto [set_head, set_body] = round_trip(client_config("GET", origin + "/cookie/set"));
    ASSERT_TRUE(set_body.ok) << set_body.value;
    const auto stored = file_text(jar);
    EXPECT_NE(stored.find("session\tabc123"), std::string::npos) << stored;
    struct stat st {};
    ASSERT_EQ(stat(jar.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds session tokens: owner only, also once rewritten

    // The next run of the program sends it back.
    app = make_app(scope);
    auto [head, body] = round_trip(client_config("GET", origin + "/echo"));
    ASSERT_TRUE(body.ok) << body.value;
    EXPECT_EQ(server.requests().back().values("Cookie"), std::vector<std::string>{"session=abc123"});
}

TEST(HttpCookieJar, LivesInTheDataFolderNamedAfterTheApplication) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home;
        const char* jar;
    };
    const Case cases[] = {
        {"/data", "/home/u", "/data/com.zorbel.win.app/.cookies"},
        {nullptr, "/home/u", "/home/u/.local/share/com.zorbel.win.app/.cookies"},
        {"relative/dir", "/home/u", "/home/u/.local/share/com.zorbel.win.app/.cookies"},  // not absolute: ignored
        {"", "/home/u", "/home/u/.local/share/com.zorbel.win.app/.cookies"},
    };
    const std::string saved_xdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jar);
        if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1);
        else unsetenv("XDG_DATA_HOME");
        setenv("HOME", c.home, 1);
        EXPECT_EQ(shell::published::http::default_cookie_jar(identifier), std::filesystem::path(c.jar));
    }
    setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
    setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace zorbel::test::http
