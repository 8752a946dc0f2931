// The HTTP client's time bounds against a loopback server on a free port of 127.0.0.1: a head that never comes
// and a body that stops are given up, a body that keeps coming is never cut short. The bounds are
// the client's options, set small here.
#include <future>

#include <gtest/gtest.h>

#include "loopback_server.hpp"
#include "shell/published/http_client.hpp"

namespace zorbel::test::http {
namespace {

using namespace std::chrono_literals;
using namespace shell::published::http;

// 64 KiB of varied bytes, so a body cut or reordered shows.
std::string sample_body() {
    std::string out(64 * 1024, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return out;
}

std::optional<Answer> serve(const SeenRequest& req) {
    if (req.target == "/hang") return std::nullopt;
    Answer reply{200, {{"Content-Type", "application/octet-stream"}}, sample_body()};
    if (req.target == "/slow") {
        // 64 pieces a tenth of a second apart: six seconds, longer than either bound below.
        reply.piece = 1024;
        reply.pause = 100ms;
    } else if (req.target == "/stall") {
        reply.hold_after = 1000;
    }
    return reply;
}

struct Outcome {
    support::Expected<Head, std::string> head = support::unexpected(std::string("no head"));
    support::Expected<Body, std::string> body = support::unexpected(std::string("no body"));
};

// The head and then the body of a GET of `path` on `server`, each waited for up to a minute.
Outcome transfer(Client& client, const LoopbackServer& server, const std::string& path) {
    Request request;
    request.method = "GET";
    request.url = server.origin() + path;
    request.proxy = ProxySettings{};  // straight to the loopback server, whatever the environment says
    auto admit_all = [](std::string_view) { return support::Expected<void, std::string>{}; };
    auto exchange = client.start(std::move(request), admit_all);
    // Shared with the callbacks, which may still run after a wait here has given up.
    auto head = std::make_shared<std::promise<support::Expected<Head, std::string>>>();
    auto body = std::make_shared<std::promise<support::Expected<Body, std::string>>>();
    auto head_done = head->get_future();
    auto body_done = body->get_future();
    exchange->on_head([head](auto result) { head->set_value(std::move(result)); });
    Outcome out;
    if (head_done.wait_for(60s) != std::future_status::ready) {
        exchange->cancel();
        out.head = support::unexpected(std::string("still waiting after a minute"));
        return out;
    }
    out.head = head_done.get();
    exchange->on_body([body](auto result) { body->set_value(std::move(result)); });
    if (body_done.wait_for(60s) != std::future_status::ready) {
        exchange->cancel();
        out.body = support::unexpected(std::string("still waiting after a minute"));
        return out;
    }
    out.body = body_done.get();
    return out;
}

TEST(HttpClientTime, AHeadThatNeverComesFailsAtTheHeadBound) {
    LoopbackServer server(0, serve);
    Client client({.cookie_jar = std::nullopt, .user_agent = "", .limits = {.head = 1s, .stall = 60s}});
    auto got = transfer(client, server, "/hang");
    ASSERT_FALSE(got.head);
    EXPECT_EQ(got.head.error(), "error sending request for url (" + server.origin() + "/hang): no response within 1 s");
    ASSERT_FALSE(got.body);
    EXPECT_EQ(got.body.error(), got.head.error());
}

TEST(HttpClientTime, ABodyThatKeepsComingOutlastsBothBoundsAndABodyThatStopsFails) {
    LoopbackServer server(0, serve);
    Client client({.cookie_jar = std::nullopt, .user_agent = "", .limits = {.head = 1s, .stall = 2s}});

    auto slow = transfer(client, server, "/slow");
    ASSERT_TRUE(slow.head) << slow.head.error();
    EXPECT_EQ(slow.head->status, 200);
    ASSERT_TRUE(slow.body) << slow.body.error();
    const auto expected = sample_body();
    EXPECT_TRUE(*slow.body == expected);

    auto stalled = transfer(client, server, "/stall");
    ASSERT_TRUE(stalled.head) << stalled.head.error();
    ASSERT_FALSE(stalled.body);
    EXPECT_TRUE(stalled.body.error().starts_with(
        "error sending request for url (" + server.origin() + "/stall): Operation too slow"))
        << stalled.body.error();
}

}  // namespace
}  // namespace zorbel::test::http
