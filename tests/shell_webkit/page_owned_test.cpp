// What a page starts belongs to it, in a real window: when it navigates, its event stream, its request
// in flight, its redirect loop and the requests it described but never sent end with it, as loopback
// servers see them; the next page's own streams and requests work.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>

#include "plugins/sse/lib.hpp"
#include "shell/published/published.hpp"
#include "stream_server.hpp"
#include "web_app.hpp"

namespace zorbel::webtest {
namespace {

using namespace std::chrono_literals;
using shell::WebviewUrl;
using sse::testing::Exchange;
using sse::testing::StreamServer;

// Hands every "http" command a scope of one loopback origin; admits everything else.
class LoopbackScope final : public shell::Authority {
public:
    explicit LoopbackScope(const std::string& origin) { scope_.allow.push_back(Json{{"url", origin + "/*"}}); }
    support::Expected<shell::Admission, std::string> check(std::string_view key, const shell::Caller&) const override {
        if (key.starts_with("plugin:http|")) return shell::Admission{&scope_};
        return shell::Admission{};
    }

private:
    shell::CommandScope scope_;
};

// Which of the server's scripts have reached the point where they wait for the client.
class Arrivals {
public:
    void arrived(const std::string& name) {
        std::lock_guard lock(mutex_);
        names_.insert(name);
        changed_.notify_all();
    }
    bool wait_for(std::initializer_list<const char*> names, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const char* n : names)
                if (!names_.contains(n)) return false;
            return true;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> names_;
};

std::string fixed_response(std::string_view status, std::string_view extra, std::string_view body) {
    return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(extra) + "Content-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
    for (std::size_t at; (at = text.find(what)) != std::string::npos;) text.replace(at, what.size(), with);
    return text;
}

// The first page starts a stream, a request that is never answered, a self-redirect whose second hop
// is never answered and 200 requests it never sends; once the server holds all three, it leaves for
// the second page with the ids it was given.
constexpr const char* first_page = R"(
(async () => {
  const fetch = (url) => ipc.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url } });
  const events = new ipc.Channel();
  await ipc.invoke('plugin:sse|registerListener', { event: 'message', handler: events });
  await ipc.invoke('plugin:sse|start_sse', { config: { url: 'ORIGIN/events' }, channelId: events.id });
  const slow = await fetch('ORIGIN/slow');
  ipc.invoke('plugin:http|fetch_send', { rid: slow }).catch(() => {});
  const loop = await fetch('ORIGIN/loop');
  ipc.invoke('plugin:http|fetch_send', { rid: loop }).catch(() => {});
  const unsent = await Promise.all(Array.from({ length: 200 }, () => fetch('ORIGIN/ok')));
  const go = await fetch('ORIGIN/go');
  await ipc.invoke('plugin:http|fetch_send', { rid: go });
  const ids = [slow, loop, unsent[0], unsent[100], unsent[199]];
  location.href = 'zorbel://localhost/second.html?ids=' + ids.join(',');
})();)";

// The second page tries the first page's ids, then runs a stream and a request of its own.
constexpr const char* second_page = R"(
(async () => {
  const ids = new URLSearchParams(location.search).get('ids').split(',').map(Number);
  const stale = [];
  for (const rid of ids) {
    await ipc.invoke('plugin:http|fetch_send', { rid }).then(() => stale.push('sent'), (e) => stale.push(e));
  }
  let heard;
  const hello = new Promise((resolve) => { heard = resolve; });
  const events = new ipc.Channel((m) => { if (m.event === 'message') heard(m.data); });
  await ipc.invoke('plugin:sse|registerListener', { event: 'message', handler: events });
  await ipc.invoke('plugin:sse|start_sse', { config: { url: 'ORIGIN/events' }, channelId: events.id });
  const rid = await ipc.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: 'ORIGIN/ok' } });
  const head = await ipc.invoke('plugin:http|fetch_send', { rid });
  const body = await ipc.invoke('plugin:http|fetch_read_body', { rid: head.rid });
  const size = body instanceof ArrayBuffer ? body.byteLength : body.length;
  await report('second', { ids, stale, status: head.status, size, sse: await hello });
})();)";

TEST(PageOwnedTest, WhatAPageStartedEndsWhenItNavigatesAndTheNextPagesOwnWorks) {
    for (const char* var : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(var);
    StreamServer server;
    Arrivals arrivals;
    std::atomic<int> loop_hops{0};
    server.route("/events", [&](Exchange& ex) {
        if (!ex.write(sse::testing::stream_head() + "data: hello\n\n")) return;
        arrivals.arrived("events");
        ex.wait_for_close();
    });
    server.route("/slow", [&](Exchange& ex) {
        arrivals.arrived("slow");
        ex.wait_for_close();
    });
    server.route("/loop", [&](Exchange& ex) {
        if (++loop_hops == 1) {
            ex.write(fixed_response("302 Found", "Location: /loop\r\n", ""));
            return;
        }
        arrivals.arrived("loop");
        ex.wait_for_close();
    });
    server.route("/ok", [](Exchange& ex) { ex.write(fixed_response("200 OK", "", "ok")); });
    server.route("/go", [&](Exchange& ex) {
        arrivals.wait_for({"events", "slow", "loop"}, 30s);
        ex.write(fixed_response("200 OK", "", "go"));
    });

    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    auto page = [&](const char* script) {
        return std::string("<script>") + page_prelude + replace_all(script, "ORIGIN", origin) + "</script>";
    };
    auto assets = std::make_shared<StaticOrigin>(
        std::map<std::string, std::string>{{"/first.html", page(first_page)}, {"/second.html", page(second_page)}});
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "first.html"})}, assets,
               {sse::plugin_init(), shell::published::http_plugin()}, std::make_shared<LoopbackScope>(origin));

    bool first_page_closed = false;
    int hops_after = 0;
    ASSERT_EQ(app.run({"second"}, [&] {
        // The first page's stream, its unanswered request and its redirect loop's open hop.
        first_page_closed = server.wait_for_hangups(3, 30s);
        std::this_thread::sleep_for(300ms);
        hops_after = loop_hops.load();
    }), 0);

    ASSERT_TRUE(arrivals.wait_for({"events", "slow", "loop"}, 0ms));
    EXPECT_TRUE(first_page_closed);
    EXPECT_EQ(hops_after, 2) << "the redirect loop opened a hop after its page went";
    auto second = app.probe().report("second", 0ms);
    ASSERT_TRUE(second);
    Json stale = Json::array();
    for (const auto& id : (*second)["ids"]) stale.push_back("no request with id " + std::to_string(id.get<std::uint32_t>()));
    EXPECT_EQ((*second)["stale"], stale);
    EXPECT_EQ((*second)["status"], 200);
    EXPECT_EQ((*second)["size"], 2);
    EXPECT_EQ((*second)["sse"], "hello");
}

}  // namespace
}  // namespace zorbel::webtest
