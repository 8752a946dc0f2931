// What a page starts belongs to it, in a real window: when it navigates, its event stream, its request
// in flight, its redirect loop and the requests it described but never sent end with it, as loopback
// servers see them; the next page's own streams and requests work. A page in another window reaches
// none of them, whatever ids and channel numbers it names, while its own work beside them.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>

#include "plugins/sse/lib.hpp"
#include "shell/core/events.hpp"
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

// The main window opens a stream, listens to "ping" and has a response whose body it has not read yet;
// once the second window has tried all of that and done its own, it reads what is left.
constexpr const char* main_window_page = R"(
const sse = [];
let heardM2, pinged;
const m2 = new Promise((resolve) => { heardM2 = resolve; });
const ping = new Promise((resolve) => { pinged = resolve; });
const events = new ipc.Channel((m) => { sse.push(m.event + ':' + m.data); if (m.data === 'm2') heardM2(); });
const pings = new ipc.Channel((m) => pinged(m.payload));
(async () => {
  await ipc.invoke('plugin:sse|registerListener', { event: 'message', handler: events });
  await ipc.invoke('plugin:sse|start_sse', { config: { url: 'ORIGIN/main-stream' }, channelId: events.id });
  const listener = await ipc.invoke('plugin:event|listen', { event: 'ping', target: { kind: 'Any' }, handler: pings });
  const rid = await ipc.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: 'ORIGIN/main-body' } });
  const head = await ipc.invoke('plugin:http|fetch_send', { rid });
  await report('main-ready', { channel: events.id, listener, rid, response: head.rid });
  const payload = await ping;
  await m2;
  const body = await ipc.invoke('plugin:http|fetch_read_body', { rid: head.rid });
  await report('main-done', { sse, payload, body: new TextDecoder().decode(body) });
})().catch((e) => report('main-done', { error: String(e) }));
)";

// Given the main window's ids, the second window names every request id up to 30, unlistens the main
// window's listener, and runs a stream under the main window's channel number on its own channel of
// that number (made first, so it has it); then it fetches and listens for itself.
constexpr const char* second_window_page = R"(
const answer = (p) => p.then((ok) => ({ ok }), (error) => ({ error }));
const streamed = [];
let heardO1, cancelled;
const o1 = new Promise((resolve) => { heardO1 = resolve; });
const ended = new Promise((resolve) => { cancelled = resolve; });
const stream = new ipc.Channel((m) => {
  streamed.push(m.event + ':' + m.data);
  if (m.data === 'o1') heardO1();
  if (m.event === 'sse-connection-cancelled') cancelled();
});
const go = new ipc.Channel(async (m) => {
  try {
    const main = m.payload;
    const ids = [];
    for (let rid = 1; rid <= 30; ++rid) {
      ids.push([await answer(ipc.invoke('plugin:http|fetch_read_body', { rid })),
                await answer(ipc.invoke('plugin:http|fetch_send', { rid })),
                await answer(ipc.invoke('plugin:http|fetch_cancel', { rid }))]);
    }
    const unlisten = await answer(ipc.invoke('plugin:event|unlisten', { event: 'ping', eventId: main.listener }));
    const number = main.channel;
    await ipc.invoke('plugin:sse|registerListener', { event: 'message', handler: stream });
    await ipc.invoke('plugin:sse|start_sse', { config: { url: 'ORIGIN/other-stream' }, channelId: number });
    await o1;
    await ipc.invoke('plugin:sse|stop_sse', { channelId: number });
    await ended;
    await ipc.invoke('plugin:sse|removeListener', { channelId: number });
    const listener = await ipc.invoke('plugin:event|listen', { event: 'ping', target: { kind: 'Any' }, handler: new ipc.Channel() });
    const rid = await ipc.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: 'ORIGIN/other-body' } });
    const head = await ipc.invoke('plugin:http|fetch_send', { rid });
    const body = new TextDecoder().decode(await ipc.invoke('plugin:http|fetch_read_body', { rid: head.rid }));
    await report('other-done', { ids, unlisten, sameNumber: stream.id === number, streamed, listener, body });
  } catch (e) {
    await report('other-done', { error: String(e) });
  }
});
ipc.invoke('plugin:event|listen', { event: 'other-go', target: { kind: 'Any' }, handler: go })
  .then(() => report('other-ready', true));
)";

TEST(PageOwnedTest, AnotherWindowReachesNoneOfAPagesRequestsStreamsOrListenersAndBothWork) {
    for (const char* var : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(var);
    StreamServer server;
    Arrivals arrivals;
    server.route("/main-stream", [&](Exchange& ex) {
        if (!ex.write(sse::testing::stream_head() + "data: m1\n\n")) return;
        arrivals.wait_for({"other-done"}, 60s);
        if (ex.write("data: m2\n\n")) ex.wait_for_close();
    });
    server.route("/other-stream", [](Exchange& ex) {
        if (ex.write(sse::testing::stream_head() + "data: o1\n\n")) ex.wait_for_close();
    });
    server.route("/main-body", [](Exchange& ex) { ex.write(fixed_response("200 OK", "", "main body")); });
    server.route("/other-body", [](Exchange& ex) { ex.write(fixed_response("200 OK", "", "other body")); });

    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    auto page = [&](const char* script) {
        return std::string("<script>") + page_prelude + replace_all(script, "ORIGIN", origin) + "</script>";
    };
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{
        {"/main.html", page(main_window_page)}, {"/other.html", page(second_window_page)}});
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "main.html"}),
                test_window("other", {WebviewUrl::Kind::App, "other.html"})},
               assets, {sse::plugin_init(), shell::published::http_plugin()}, std::make_shared<LoopbackScope>(origin));

    std::optional<Json> ready, other, main_done;
    std::size_t pinged = 0;
    auto reached = [](const support::Expected<std::size_t, std::string>& emitted) { return emitted ? *emitted : 0; };
    ASSERT_EQ(app.run({"main-ready", "other-ready"}, [&] {
        ready = app.probe().report("main-ready", 0ms);
        ASSERT_EQ(reached(shell::emit(app.handle(), "other-go", *ready)), 1u);
        other = app.probe().report("other-done", 60s);
        arrivals.arrived("other-done");
        pinged = reached(shell::emit(app.handle(), "ping", "both"));
        main_done = app.probe().report("main-done", 60s);
    }), 0);

    ASSERT_TRUE(other && main_done);
    ASSERT_FALSE(other->contains("error")) << other->dump();
    ASSERT_FALSE(main_done->contains("error")) << main_done->dump();
    // Every id, the main window's among them, answers as an id nobody made.
    Json unknown = Json::array();
    for (int rid = 1; rid <= 30; ++rid) {
        const std::string id = std::to_string(rid);
        unknown.push_back({{{"error", "no response with id " + id}}, {{"error", "no request with id " + id}},
                           {{"error", "no request with id " + id}}});
    }
    EXPECT_EQ((*other)["ids"], unknown);
    EXPECT_LE((*ready)["response"].get<int>(), 30);
    EXPECT_EQ((*other)["unlisten"], Json({{"ok", nullptr}}));
    EXPECT_EQ((*other)["sameNumber"], true);
    // The second window's stream under the same number was its own, and so were its stop and removal.
    EXPECT_EQ((*other)["streamed"],
              Json({"open:Connection opened", "message:o1", "sse-connection-cancelled:SSE connection was cancelled"}));
    EXPECT_EQ((*other)["body"], "other body");
    // The main window kept its stream, its listener and its response.
    EXPECT_EQ((*main_done)["sse"], Json({"open:Connection opened", "message:m1", "message:m2"}));
    EXPECT_EQ((*main_done)["payload"], "both");
    EXPECT_EQ(pinged, 2u);
    EXPECT_EQ((*main_done)["body"], "main body");
}

}  // namespace
}  // namespace zorbel::webtest
