// The event group in real windows: listeners in one page hear emit and emit_to from another window's
// page and from native code, each as its target allows; unlisten stops one; the listeners of a closed
// window or of a page that navigated away are dropped; names and arguments are checked with the shell's texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "command_table.hpp"
#include "shell/core/events.hpp"
#include "web_app.hpp"
#include "x11_probe.hpp"

using namespace zorbel;
using namespace zorbel::webtest;
using shell::EventTarget;
using shell::WebviewUrl;
using namespace std::chrono_literals;

namespace {

// Listeners A (Any), B (WebviewWindow main) and C (Window sub-common-window) of "greet" share one
// channel, whose messages the page keeps until the test asks for them on "main-control".
const char* main_page = R"(
const got = [];
const greets = new ipc.Channel((m) => got.push(m));
const listen = (event, target, handler) => ipc.invoke('plugin:event|listen', {event, target, handler});
(async () => {
  const a = await listen('greet', {kind: 'Any'}, greets);
  const b = await listen('greet', {kind: 'WebviewWindow', label: 'main'}, greets);
  const c = await listen('greet', {kind: 'Window', label: 'sub-common-window'}, greets);
  const control = new ipc.Channel(async (m) => {
    if (m.payload.op === 'unlisten') {
      await ipc.invoke('plugin:event|unlisten', {event: 'greet', eventId: a});
      await report('unlistened', true);
    } else {
      await report('log-' + m.payload.step, got.splice(0));
    }
  });
  await listen('main-control', {kind: 'Any'}, control);
  await report('main-ready', {a, b, c});
})();
)";

// On "go" the second window emits "greet" in each form; it listens to "greet" itself as a web view.
const char* sub_page = R"(
const emit = (args) => ipc.invoke('plugin:event|emit', args);
const emitTo = (args) => ipc.invoke('plugin:event|emit_to', args);
const go = new ipc.Channel(async () => {
  await emit({event: 'greet', payload: {how: 'emit'}});
  await emitTo({target: {kind: 'WebviewWindow', label: 'main'}, event: 'greet', payload: {how: 'to-main'}});
  await emitTo({target: {kind: 'AnyLabel', label: 'sub-common-window'}, event: 'greet', payload: {how: 'to-sub-label'}});
  await emitTo({target: {kind: 'App'}, event: 'greet', payload: {how: 'to-app'}});
  await emitTo({target: {kind: 'Webview', label: 'nobody'}, event: 'greet'});
  await report('sub-done', true);
});
(async () => {
  await ipc.invoke('plugin:event|listen', {event: 'go', target: {kind: 'Any'}, handler: go});
  await ipc.invoke('plugin:event|listen',
                   {event: 'greet', target: {kind: 'Webview', label: 'sub-common-window'}, handler: new ipc.Channel()});
  await report('sub-ready', true);
})();
)";

// The page bodies use ipc and report without defining them, so the prelude must come first.
std::string page(const char* body) { return std::string("<script>") + page_prelude + body + "</script>"; }

// How many listeners a native emit reached; 0 when it failed.
std::size_t reached(const support::Expected<std::size_t, std::string>& emitted) { return emitted ? *emitted : 0; }

// The form each listener's channel receives: the event, the id that listen returned for that
// listener, and the payload.
Json message(std::uint32_t id, Json payload) { return Json{{"event", "greet"}, {"id", id}, {"payload", std::move(payload)}}; }

}  // namespace

TEST(EventGroup, ListenersHearOtherWindowsAndNativeCodeByTargetUntilUnlistenedOrClosed) {
    auto assets = std::make_shared<StaticOrigin>(
        std::map<std::string, std::string>{{"/main.html", page(main_page)}, {"/sub.html", page(sub_page)}});
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "main.html"}),
                test_window("sub-common-window", {WebviewUrl::Kind::App, "sub.html"})},
               assets);
    auto& probe = app.probe();
    auto handle = app.handle();

    // Starting at 99 means that if an ASSERT ends the callback early, the unset counts fail their
    // checks instead of passing as zero.
    std::optional<Json> log1, log2;
    std::size_t native_all = 0, native_to = 0, after_unlisten = 0, greet_after_close = 99, go_after_close = 99,
                emit_after_close = 99;
    std::optional<std::uint32_t> a, b, c;
    // Starts as a success, so the check that it failed holds only when the bad emit really
    // returned an error.
    support::Expected<std::size_t, std::string> native_bad = 0;
    int code = app.run({"main-ready", "sub-ready"}, [&] {
        // Read with no wait: run is asked to hold back the callback until both named reports are
        // in.
        auto ids = probe.report("main-ready", 0ms);
        a = (*ids)["a"].get<std::uint32_t>();
        b = (*ids)["b"].get<std::uint32_t>();
        c = (*ids)["c"].get<std::uint32_t>();
        // The second window emits in every form, then native code does.
        ASSERT_EQ(reached(shell::emit(handle, "go", nullptr)), 1u);
        // Waiting for sub-done means all of the page's emits are logged before the native ones,
        // which keeps the order in log1.
        ASSERT_TRUE(probe.report("sub-done", 30s));
        // Reaches a, b and c in the main page plus the second page's own Webview listener, four in
        // all.
        native_all = reached(shell::emit(handle, "greet", Json{{"how", "native"}}));
        // AnyLabel "main" matches b's WebviewWindow label, and a hears it as Any: two listeners.
        native_to = reached(shell::emit_to(handle, EventTarget{EventTarget::Kind::AnyLabel, "main"}, "greet",
                                           Json{{"how", "native-to-main"}}));
        // The "!" makes the name invalid, so nothing is emitted and the error text is checked
        // below.
        native_bad = shell::emit(handle, "greet!", nullptr);
        (void)shell::emit(handle, "main-control", Json{{"step", 1}});
        // Step 1 makes the main page report and empty everything its shared channel has gathered
        // so far.
        log1 = probe.report("log-1", 30s);

        (void)shell::emit(handle, "main-control", Json{{"op", "unlisten"}});
        // Waiting for the confirmation ensures a is gone before the next emit is counted.
        ASSERT_TRUE(probe.report("unlistened", 30s));
        // Three: b, c and the second page's listener.
        after_unlisten = reached(shell::emit(handle, "greet", Json{{"how", "after-unlisten"}}));
        (void)shell::emit(handle, "main-control", Json{{"step", 2}});
        log2 = probe.report("log-2", 30s);

        // Closing the second window drops its listeners ("go", and its own "greet").
        X11Probe x;
        // The window is closed through the window system, as a user would close it, not by the
        // program.
        auto sub = x.wait_for("probe sub-common-window", getpid(), 10s);
        ASSERT_TRUE(sub);
        x.close(*sub);
        // Polls for up to 500 × 20 ms = 10 s until "greet" is down to b and c. a was unlistened,
        // and the second page's listener goes with its window.
        for (int i = 0; i < 500 && shell::listener_count(handle, "greet") != 2; ++i) std::this_thread::sleep_for(20ms);
        greet_after_close = shell::listener_count(handle, "greet");
        // The second page held the only "go" listener.
        go_after_close = shell::listener_count(handle, "go");
        emit_after_close = reached(shell::emit(handle, "greet", nullptr));
    });
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(a && b && c);

    // Emit reaches every listener; emit_to reaches Any and the listeners its target names: AnyLabel
    // names a label of any kind, the other kinds must match kind and label. Native code goes the same way
    // and also reaches the second window's own listener.
    EXPECT_EQ(log1, (Json::array({
                        message(*a, {{"how", "emit"}}), message(*b, {{"how", "emit"}}), message(*c, {{"how", "emit"}}),
                        message(*a, {{"how", "to-main"}}), message(*b, {{"how", "to-main"}}),
                        message(*a, {{"how", "to-sub-label"}}), message(*c, {{"how", "to-sub-label"}}),
                        message(*a, {{"how", "to-app"}}),
                        message(*a, nullptr),
                        message(*a, {{"how", "native"}}), message(*b, {{"how", "native"}}), message(*c, {{"how", "native"}}),
                        message(*a, {{"how", "native-to-main"}}), message(*b, {{"how", "native-to-main"}}),
                    })));
    // Four because a native emit also reaches the second page's own listener, which never shows in
    // log1 since that is a different page's channel.
    EXPECT_EQ(native_all, 4u);
    EXPECT_EQ(native_to, 2u);
    ASSERT_FALSE(native_bad);
    EXPECT_EQ(native_bad.error(), "invalid event name \"greet!\": only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed");
    EXPECT_EQ(after_unlisten, 3u);
    // a no longer hears "greet". The emit to "nobody" earlier reached only a, with a null payload
    // because it sent none.
    EXPECT_EQ(log2, (Json::array({message(*b, {{"how", "after-unlisten"}}), message(*c, {{"how", "after-unlisten"}})})));
    EXPECT_EQ(greet_after_close, 2u);
    EXPECT_EQ(go_after_close, 0u);
    EXPECT_EQ(emit_after_close, 2u);
}

// Every case runs in one page through the event group's commands. Results are compared with the
// exact texts the shell returns, including how a quote in the name is escaped.
TEST(EventGroup, NamesAndArgumentsAreCheckedWithTheShellsTexts) {
    struct Case {
        const char* name;
        const char* command;  // of the event group
        std::string args;     // script expression; `ch` is a channel
        Json expected;        // {"ok": value} or {"error": text}
    };
    const std::string bad_name = ": only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed";
    // listen_returns_id is the only listen in the table that succeeds, and in this fresh app it
    // gets id 1. An empty name and unlistening an unknown id both succeed with null.
    const std::vector<Case> cases = {
        {"every_allowed_char", "emit", "{event: 'Az09-/:_', payload: 1}", {{"ok", nullptr}}},
        {"empty_name", "emit", "{event: ''}", {{"ok", nullptr}}},
        {"space", "emit", "{event: 'a b'}", {{"error", "invalid event name \"a b\"" + bad_name}}},
        {"dot", "listen", "{event: 'a.b', target: {kind: 'Any'}, handler: ch}", {{"error", "invalid event name \"a.b\"" + bad_name}}},
        {"non_ascii_letter", "emit_to", "{event: 'ünï', target: {kind: 'App'}}", {{"error", "invalid event name \"ünï\"" + bad_name}}},
        {"quote", "unlisten", "{event: 'a\"b', eventId: 1}", {{"error", "invalid event name \"a\\\"b\"" + bad_name}}},
        {"unknown_listener", "unlisten", "{event: 'a', eventId: 12345}", {{"ok", nullptr}}},
        {"missing_target", "listen", "{event: 'a', handler: ch}",
         {{"error", "invalid args `target` for command `listen`: command listen missing required key target"}}},
        {"unknown_kind", "emit_to", "{event: 'a', target: {kind: 'Tray'}}",
         {{"error", "invalid args `target` for command `emit_to`: unknown variant `Tray`, expected one of `Any`, "
                    "`AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"}}},
        {"label_missing", "emit_to", "{event: 'a', target: {kind: 'Window'}}",
         {{"error", "invalid args `target` for command `emit_to`: missing field `label`"}}},
        {"handler_not_channel", "listen", "{event: 'a', target: {kind: 'Any'}, handler: 'x'}",
         {{"error", "invalid args `handler` for command `listen`: invalid channel value `x`, expected a string in the "
                    "`__CHANNEL__:ID` format"}}},
        {"id_not_number", "unlisten", "{event: 'a', eventId: 'one'}",
         {{"error", "invalid args `eventId` for command `unlisten`: invalid type: string \"one\", expected u32"}}},
        {"listen_returns_id", "listen", "{event: 'a', target: {kind: 'AnyLabel', label: 'x'}, handler: ch}", {{"ok", 1}}},
    };
    std::vector<PageCommand> calls;
    for (const auto& c : cases) calls.push_back({c.name, std::string("plugin:event|") + c.command, c.args});
    const Json results = run_command_table(calls);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // value gives null for a missing name, so a result the page never stored fails the
        // comparison instead of throwing.
        EXPECT_EQ(results.value(c.name, Json()), c.expected);
    }
}

TEST(EventGroup, ANavigatedPagesListenersAreDropped) {
    const std::string first = page(R"(
(async () => {
  await ipc.invoke('plugin:event|listen', {event: 'left-behind', target: {kind: 'Any'}, handler: new ipc.Channel()});
  location.href = 'zorbel://localhost/second.html';
})();
)");
    // The second page's report proves the navigation finished, so by then the first page's
    // listener must already be dropped.
    const std::string second = page("report('second', true);");
    auto assets = std::make_shared<StaticOrigin>(
        std::map<std::string, std::string>{{"/first.html", first}, {"/second.html", second}});
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "first.html"})}, assets);
    std::size_t listeners = 99, reached_now = 99;
    ASSERT_EQ(app.run({"second"}, [&] {
        // Both the count and a real emit must show nothing left behind by the first page.
        listeners = shell::listener_count(app.handle(), "left-behind");
        reached_now = reached(shell::emit(app.handle(), "left-behind", nullptr));
    }),
              0);
    EXPECT_EQ(listeners, 0u);
    EXPECT_EQ(reached_now, 0u);
}

TEST(EventGroup, EveryListenerGetsAPayloadOfItsOwnFromOneSharedText) {
    // a pushes into the list it received. b keeps its messages by reference, so if the two shared
    // one object, b's list would show a's change by the time of the report.
    const std::string main = page(R"(
const got = { a: [], b: [] };
let allThere;
const three = new Promise((resolve) => { allThere = resolve; });
const a = new ipc.Channel((m) => { got.a.push(m); if (m.payload && m.payload.list) m.payload.list.push('changed by a'); });
const b = new ipc.Channel((m) => { got.b.push(m); if (got.b.length === 3) allThere(); });
(async () => {
  const listen = (handler) => ipc.invoke('plugin:event|listen', { event: 'share', target: { kind: 'Any' }, handler });
  const ids = [await listen(a), await listen(b)];
  const emit = (payload) => ipc.invoke('plugin:event|emit', { event: 'share', payload });
  await emit(JSON.parse('{"list":[1,2],"__proto__":{"polluted":true}}'));
  await emit('text');
  await emit([{ deep: { n: 1 } }]);
  await three;
  const first = got.b[0].payload;
  await report('shared', {
    ids,
    b: got.b,
    aIds: got.a.map((m) => m.id),
    own: got.a[0].payload !== first && got.a[2].payload[0] !== got.b[2].payload[0],
    data: Object.getPrototypeOf(first) === Object.prototype && Object.keys(first).includes('__proto__') &&
          ({}).polluted === undefined,
  });
})();
)");
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/main.html", main}});
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "main.html"})}, assets);
    ASSERT_EQ(app.run({"shared"}), 0);
    auto shared = app.probe().report("shared", 0ms);
    ASSERT_TRUE(shared);
    const auto a = (*shared)["ids"][0].get<std::uint32_t>(), b = (*shared)["ids"][1].get<std::uint32_t>();
    auto sent = [&](std::uint32_t id, Json payload) { return Json{{"event", "share"}, {"id", id}, {"payload", std::move(payload)}}; };
    // b's first payload still holds [1,2], so a's push reached only a's own copy.
    EXPECT_EQ((*shared)["b"], Json::array({sent(b, Json::parse(R"({"list":[1,2],"__proto__":{"polluted":true}})")),
                                           sent(b, "text"), sent(b, Json::parse(R"([{"deep":{"n":1}}])"))}));
    EXPECT_EQ((*shared)["aIds"], Json::array({a, a, a}));
    EXPECT_EQ((*shared)["own"], true) << "two listeners were handed the same object";
    EXPECT_EQ((*shared)["data"], true) << "a \"__proto__\" key became the payload's prototype";
}

// One page may hold 10,000 listeners; the next is refused until one goes. Another window's page has a
// limit of its own.
TEST(EventGroup, APageHoldsAtMostTenThousandListeners) {
    // 100 rounds of 100 listens made at the same time hold 10,000. The next is refused, and once
    // one is unlistened a new one is admitted.
    const std::string main = page(R"(
(async () => {
  const ch = new ipc.Channel();
  const listen = () => ipc.invoke('plugin:event|listen', { event: 'many', target: { kind: 'Any' }, handler: ch })
    .then((ok) => ({ ok }), (error) => ({ error }));
  const ids = [];
  for (let i = 0; i < 100; ++i) {
    for (const r of await Promise.all(Array.from({ length: 100 }, listen))) ids.push(r.ok);
  }
  const refused = await listen();
  await ipc.invoke('plugin:event|unlisten', { event: 'many', eventId: ids[0] });
  const again = await listen();
  await report('main', { held: ids.filter((id) => typeof id === 'number').length, refused, again: 'ok' in again });
})();
)");
    // The second page listens only after "go", when the main page is already full, to show that
    // the limit is counted per page.
    const std::string other = page(R"(
const go = new ipc.Channel(async () => {
  const r = await ipc.invoke('plugin:event|listen', { event: 'many', target: { kind: 'Any' }, handler: new ipc.Channel() })
    .then((ok) => ({ ok }), (error) => ({ error }));
  await report('other', 'ok' in r);
});
ipc.invoke('plugin:event|listen', { event: 'go', target: { kind: 'Any' }, handler: go }).then(() => report('other-ready', true));
)");
    auto assets = std::make_shared<StaticOrigin>(
        std::map<std::string, std::string>{{"/main.html", main}, {"/other.html", other}});
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "main.html"}),
                test_window("other", {WebviewUrl::Kind::App, "other.html"})},
               assets);
    std::optional<Json> other_listened;
    std::size_t count = 0;
    ASSERT_EQ(app.run({"main", "other-ready"}, [&] {
        (void)shell::emit(app.handle(), "go", nullptr);
        other_listened = app.probe().report("other", 30s);
        count = shell::listener_count(app.handle(), "many");
    }, std::chrono::seconds(240)), 0);
    auto held = app.probe().report("main", 0ms);
    ASSERT_TRUE(held);
    // Counts only the numeric ids, so any refusal inside the first 10,000 would show as fewer.
    EXPECT_EQ((*held)["held"], 10000);
    EXPECT_EQ((*held)["refused"], Json({{"error", "too many event listeners: a page may hold at most 10000"}}));
    EXPECT_EQ((*held)["again"], true);
    EXPECT_EQ(other_listened, Json(true));
    // The main page is back at 10,000 after one unlisten and one new listen, and the other page
    // holds one more.
    EXPECT_EQ(count, 10001u);
}
