// The WebKitGTK back end in real windows under the test display: its loop, who the shell sees behind a
// call, values crossing the bridge, channels of a closed page, and window settings as X sees them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "page_server.hpp"
#include "shell/backend/webkitgtk/sealed_bytes.hpp"
#include "shell/backend/webkitgtk/webkit_backend.hpp"
#include "web_app.hpp"
#include "x11_probe.hpp"

namespace zorbel::webtest {
namespace {

using namespace std::chrono_literals;
using shell::WebviewUrl;

// ---- the loop ---------------------------------------------------------------------------------

struct LoopFailure {
    // Shown by PrintTo as the parameter's name in test output.
    const char* name;
    bool from_ready;  // thrown by on_ready, else by a task posted from another thread
    friend void PrintTo(const LoopFailure& f, std::ostream* os) { *os << f.name; }
};

class LoopFailureTest : public ::testing::TestWithParam<LoopFailure> {};

// The same FatalError that on_ready or a posted task throws has to come out of run, with its
// message intact.
TEST_P(LoopFailureTest, LeavesRunAsTheSameFatalError) {
    shell::webkit::WebKitBackend backend;
    ASSERT_TRUE(backend.init({}));
    std::thread poster;
    // on_ready either throws itself or starts a thread whose only act is to post a task that
    // throws.
    auto run = [&] {
        return backend.run([&] {
            if (GetParam().from_ready) throw shell::FatalError("ready failed");
            poster = std::thread([&] { backend.post([] { throw shell::FatalError("task failed"); }); });
        });
    };
    try {
        run();
        // Reaching this line means the failure was swallowed and the loop ended normally.
        ADD_FAILURE() << "run returned";
    } catch (const shell::FatalError& e) {
        EXPECT_STREQ(e.what(), GetParam().from_ready ? "ready failed" : "task failed");
    }
    // The poster thread exists only in the posted-task case; it is joined here whichever way run
    // left, since a joinable std::thread at destruction calls std::terminate.
    if (poster.joinable()) poster.join();
}

// The name generator makes the instances
// "Places/LoopFailureTest.LeavesRunAsTheSameFatalError/on_ready" and ".../posted_task".
INSTANTIATE_TEST_SUITE_P(Places, LoopFailureTest,
                         ::testing::Values(LoopFailure{"on_ready", true}, LoopFailure{"posted_task", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoopTest, KeepsEachThreadsPostOrderAndEndsWithTheCodeGivenFromAnyThread) {
    shell::webkit::WebKitBackend backend;
    ASSERT_TRUE(backend.init({}));
    // Two threads post 2000 numbered tasks each, interleaving freely with each other.
    constexpr int per_thread = 2000;
    // Each vector is touched only by tasks that run on the loop's thread.
    std::vector<int> seen[2];
    std::vector<std::thread> threads;
    std::thread ender;
    int code = backend.run([&] {
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                // Thread t posts 0, 1, ..., 1999 in that order; kept per-thread order means
                // seen[t] ends ascending.
                for (int i = 0; i < per_thread; ++i) backend.post([&, t, i] { seen[t].push_back(i); });
                // The last task of each thread checks; the first that sees both done ends the loop.
                backend.post([&] {
                    if (!ender.joinable() && seen[0].size() == per_thread && seen[1].size() == per_thread)
                        ender = std::thread([&] { backend.exit(7); });
                });
            });
    });
    // The posting threads have finished their loops by now, since their last tasks ran, so these
    // joins return at once.
    for (auto& t : threads) t.join();
    if (ender.joinable()) ender.join();
    EXPECT_EQ(code, 7);
    for (auto& s : seen) {
        ASSERT_EQ(s.size(), per_thread);
        // Each index is pushed exactly once, so full size plus sorted order proves that no task of
        // a thread overtook an earlier one.
        EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    }
}

// ---- who is calling ---------------------------------------------------------------------------

TEST(CallerTest, EachFrameIsReportedWithTheOriginTheEngineGaveIt) {
    PageServer server;
    // One server under two host names gives two different origins: the top page's and the
    // cross-origin frame's.
    const std::string top_origin = "http://localhost:" + std::to_string(server.port());
    const std::string other_origin = "http://127.0.0.1:" + std::to_string(server.port());
    auto whoami = [](const std::string& name) {
        return std::string("<script>") + page_prelude + "ipc.invoke('plugin:probe|whoami').then(v => report('" + name +
               "', v), e => report('" + name + "', {error: String(e)}));</script>";
    };
    // The sandboxed frame lacks allow-same-origin, so although it comes from the top page's server
    // its origin is opaque.
    server.page("/top", whoami("top") + "<iframe src='" + other_origin + "/frame?x=1'></iframe>" +
                            "<iframe sandbox='allow-scripts' src='" + top_origin + "/opaque'></iframe>");
    server.page("/frame", whoami("frame"));
    server.page("/opaque", whoami("opaque"));
    // This page lives on the program's own origin, served from memory instead of the test server.
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/own.html", whoami("own")}});

    // One window loads an external address with a query, which the shell has to report in full;
    // the other loads a page of the own origin.
    WebApp app({test_window("main", {WebviewUrl::Kind::External, top_origin + "/top?from=test"}),
                test_window("own", {WebviewUrl::Kind::App, "own.html"})},
               assets);
    // Returns 0 only if all four frames reported before the limit; a missing report gives 97.
    ASSERT_EQ(app.run({"top", "frame", "opaque", "own"}), 0);

    struct Expect {
        const char* report;
        std::string window, url;
        bool local;
    };
    // In every case the expected web-view label equals the window label.
    for (const auto& e : std::vector<Expect>{
             {"top", "main", top_origin + "/top?from=test", false},
             // A cross-origin sub-frame speaks for its own origin, not for the top page.
             {"frame", "main", other_origin + "/frame?x=1", false},
             // An opaque origin matches no URL pattern.
             {"opaque", "main", "null", false},
             {"own", "own", "zorbel://localhost/own.html", true},
         }) {
        SCOPED_TRACE(e.report);
        // A zero timeout is enough: run has already waited for every one of these reports.
        auto got = app.probe().report(e.report, 0ms);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, (Json{{"window", e.window}, {"webview", e.window}, {"url", e.url}, {"local", e.local}}));
    }
}

// ---- values across the bridge -----------------------------------------------------------------

TEST(BridgeTest, ValuesBytesAndErrorsCrossIntact) {
    // `args` is pasted into the page as a script expression; `expected` is the resolved value, or
    // the rejection value when `ok` is false.
    struct Case {
        const char* name;
        std::string command;
        std::string args;  // script expression
        bool ok;
        Json expected;
    };
    // Matches the page's 'x'.repeat(1 << 20): 1,048,576 bytes.
    const std::string big(1 << 20, 'x');
    std::string large_mixed;
    for (int i = 0; i < 40000; ++i) large_mixed += "q\" ü \uFFFD ✓ ";
    const std::vector<Case> cases = {
        {"null", "plugin:probe|echo", "{value: null}", true, nullptr},
        {"numbers", "plugin:probe|echo", "{value: [0, -1.5, 1e300, 9007199254740991]}", true,
         Json::array({0, -1.5, 1e300, 9007199254740991LL})},
        // "<\/" keeps the page's own script element open.
        {"escapes", "plugin:probe|echo", R"({value: "q\" b\\ n\n <\/script> \u2028\u2029 ünï ✓"})", true,
         "q\" b\\ n\n </script> \u2028\u2029 ünï ✓"},
        {"nested", "plugin:probe|echo", "{value: {a: {b: [null, false, {}]}}}", true,
         Json{{"a", {{"b", Json::array({nullptr, false, Json::object()})}}}}},
        {"proto_key", "plugin:probe|echo", R"({value: JSON.parse('{"__proto__": {"x": 1}}')})", true,
         Json{{"__proto__", {{"x", 1}}}}},
        {"large", "plugin:probe|echo", "{value: 'x'.repeat(1 << 20)}", true, big},
        // Large bodies are read off the main thread by the same rules.
        {"large_mixed", "plugin:probe|echo", R"({value: "q\" ü \ud800 ✓ ".repeat(40000)})", true, large_mixed},
        {"large_bytes", "plugin:probe|echo", "new Uint8Array(1 << 20).fill(7)", true, Json{{"bytes", 1 << 20}, {"sum", 7 << 20}}},
        // A lone surrogate, which JSON.stringify writes as an escape, arrives as U+FFFD; a pair, and a
        // backslash before "u", arrive as they are.
        {"stringify_form", "plugin:probe|echo", R"({value: JSON.stringify(["\ud800", "\\ud800"])})", true,
         R"(["\ud800","\\ud800"])"},
        {"lone_high", "plugin:probe|echo", R"({value: "a\ud800b\udbff"})", true, "a\uFFFDb\uFFFD"},
        {"lone_low", "plugin:probe|echo", R"({value: "\udc00x\udfff"})", true, "\uFFFDx\uFFFD"},
        {"halves_reversed", "plugin:probe|echo", R"({value: "\ude00\ud83d"})", true, "\uFFFD\uFFFD"},
        {"pair", "plugin:probe|echo", R"({value: "\ud83d\ude00"})", true, "\U0001F600"},
        {"backslash_u", "plugin:probe|echo", R"({value: "\\ud800 \\\ud800"})", true, "\\ud800 \\\uFFFD"},
        {"lone_in_key", "plugin:probe|echo", R"({value: {"\udc00": 1}})", true, Json{{"\uFFFD", 1}}},
        {"bytes", "plugin:probe|echo", "new Uint8Array([0, 1, 2, 255])", true, Json{{"bytes", 4}, {"sum", 258}}},
        {"rejected", "plugin:probe|fail", "{text: 'nope ✓'}", false, "nope ✓"},
        {"encoded_name", "plugin:probe|ëcho ?#/", "{}", false, "Command ëcho ?#/ not found"},
        {"not_a_plugin", "greet", "{}", false, "Command greet not found"},
    };
    // Each case sits in its own try, so a rejection is stored as {ok: false, value: e} and the
    // later cases still run.
    std::string script = std::string("<script>") + page_prelude + "(async () => { const out = {};\n";
    // The command name goes through Json::dump to become a quoted script string, so quotes and
    // non-ASCII survive; the arguments are pasted as they are.
    for (const auto& c : cases)
        script += "try { out['" + std::string(c.name) + "'] = {ok: true, value: await ipc.invoke(" +
                  Json(c.command).dump() + ", " + c.args + ")}; } catch (e) { out['" + c.name +
                  "'] = {ok: false, value: e}; }\n";
    // One report with every result, sent only after the last case has settled.
    script += "await report('results', out); })();</script>";
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/bridge.html", script}});

    WebApp app({test_window("main", {WebviewUrl::Kind::App, "bridge.html"})}, assets);
    // The limit is raised to 180 s for the megabyte-sized cases.
    ASSERT_EQ(app.run({"results"}, {}, 180s), 0);
    auto results = app.probe().report("results", 0ms);
    ASSERT_TRUE(results);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing name means the page never ran that case.
        ASSERT_TRUE(results->contains(c.name));
        EXPECT_EQ((*results)[c.name]["ok"], c.ok);
        // The value's dump is cut to 200 characters so the megabyte cases do not flood the failure
        // message.
        EXPECT_TRUE((*results)[c.name]["value"] == c.expected) << (*results)[c.name]["value"].dump().substr(0, 200);
    }
}

TEST(BridgeTest, CallsReachTheApplicationInTheOrderTheyCameWhateverTheirSize) {
    const std::string script = std::string("<script>") + page_prelude + R"(
(async () => {
  const big = 'x'.repeat(2 << 20);
  const calls = [report('first', big), report('second', 2), ipc.invoke('plugin:probe|echo', { value: big + 'é\ud800' }),
                 report('third', 3)];
  const echoed = await calls[2];
  await Promise.all(calls);
  await report('done', echoed === big + 'é\ufffd');
})();</script>)";
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/order.html", script}});
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "order.html"})}, assets);
    // Filled by on_report, which runs on the main thread, so no lock is needed.
    std::vector<std::string> order;  // main thread
    app.probe().on_report = [&](const std::string& name, const Json&) { order.push_back(name); };
    ASSERT_EQ(app.run({"done"}, {}, 180s), 0);
    // The echo is no report and so is absent; "first" must still come before the small calls that
    // followed it.
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third", "done"}));
    EXPECT_EQ(*app.probe().report("done", 0ms), true) << "the large argument did not arrive intact";
    // 2 << 20 is 2,097,152 characters, the length of `big`.
    EXPECT_EQ(app.probe().report("first", 0ms)->get_ref<const std::string&>().size(), std::size_t(2) << 20);
}

TEST(BridgeTest, BytesRepliesArriveAsExactArrayBuffers) {
    // Empty; every byte value once; more than one read of the response stream; either side of the size
    // from which replies are handed over in shared memory; large, with a ragged end.
    constexpr std::uint32_t handed_over = shell::webkit::sealed_bytes_threshold;
    // (24u << 20) + 7 is 25,165,831 bytes; handed_over - 1 and handed_over sit on either side of
    // the sealed-file threshold.
    const std::vector<std::uint32_t> sizes = {0, 256, 100000, handed_over - 1, handed_over, (24u << 20) + 7};
    std::string script = std::string("<script>") + page_prelude + "(async () => { const out = [];\n";
    // For each size the page checks that the reply is an ArrayBuffer and that byte i equals i %
    // 256.
    for (auto size : sizes)
        script += "{ const v = await ipc.invoke('plugin:probe|bytes', {size: " + std::to_string(size) + R"(});
  const view = v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(0);
  let exact = true;
  for (let i = 0; i < view.length; ++i) if (view[i] !== i % 256) { exact = false; break; }
  out.push({arrayBuffer: v instanceof ArrayBuffer, length: view.length, exact}); }
)";
    // A thrown error is reported as a string, so the array check below fails with that text
    // instead of the run waiting out its limit.
    script += "await report('bytes', out); })().catch((e) => report('bytes', String(e)));</script>";
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/bytes.html", script}});
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "bytes.html"})}, assets);
    ASSERT_EQ(app.run({"bytes"}), 0);
    auto results = app.probe().report("bytes", 0ms);
    ASSERT_TRUE(results && results->is_array()) << (results ? results->dump() : "no report");
    ASSERT_EQ(results->size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ((*results)[i], (Json{{"arrayBuffer", true}, {"length", sizes[i]}, {"exact", true}})) << sizes[i];
}

// A page that patches every built-in the bridge could use, before its first call, and records what
// each sees: the invoke key is never among it, and calls still work.
TEST(BridgeTest, PatchedBuiltInsNeverSeeTheInvokeKey) {
    // The script saves the originals it relies on, then swaps many built-ins for wrappers that
    // record their receiver and arguments as text, and puts recording getters and setters for
    // fetch-init and header names on Object.prototype. The recording and busy flags keep the
    // recorder from recording its own work. finish stops recording and removes the prototype
    // members before the closing report, so that report also has to cross whatever patched path
    // remains.
    const std::string script = std::string("<script>") + page_prelude + R"(
const seen = [];
let recording = false, busy = false;
const apply = Reflect.apply, construct = Reflect.construct, ownKeys = Reflect.ownKeys, describeOwn = Object.getOwnPropertyDescriptor;
const push = Array.prototype.push, entries = Headers.prototype.entries, requestHeaders = describeOwn(Request.prototype, 'headers').get;
// What a patch sees, as text: own data members (no getter is called), a Headers' or a Request's headers.
function text(v, depth) {
  if (v === null || (typeof v !== 'object' && typeof v !== 'function')) return typeof v === 'symbol' ? 'symbol' : '' + v;
  if (typeof v === 'function' || depth > 4) return 'fn';
  let out = '';
  if (v instanceof Headers) for (const [n, x] of apply(entries, v, [])) out += n + '=' + x + ';';
  if (v instanceof Request) for (const [n, x] of apply(entries, apply(requestHeaders, v, []), [])) out += n + '=' + x + ';';
  for (const k of ownKeys(v)) {
    const d = describeOwn(v, k);
    out += (typeof k === 'symbol' ? 'sym' : k) + ':' + ('value' in d ? text(d.value, depth + 1) : 'get') + ',';
  }
  return '{' + out + '}';
}
function record(where, self, args) {
  if (!recording || busy) return;
  busy = true;
  try { apply(push, seen, [where + ' ' + text(self, 0) + ' ' + text(args, 0)]); } finally { busy = false; }
}
function wrap(owner, name) {
  const original = owner[name];
  const patched = function (...args) { record(name, this, args); return new.target ? construct(original, args, new.target) : apply(original, this, args); };
  // A patched constructor makes the same objects and keeps its statics.
  if (original.prototype) patched.prototype = original.prototype;
  Object.setPrototypeOf(patched, original);
  owner[name] = patched;
}
function wrapGetter(proto, name) {
  const original = describeOwn(proto, name).get;
  Object.defineProperty(proto, name, { get() { record(name, this, []); return apply(original, this, []); }, configurable: true });
}
for (const [owner, names] of [
  [Object, ['assign', 'keys', 'entries', 'fromEntries', 'create', 'defineProperty']], [JSON, ['stringify', 'parse']],
  [window, ['fetch', 'Headers', 'Request', 'Response', 'Promise', 'encodeURIComponent', 'setTimeout']],
  [Reflect, ['apply', 'construct']], [ArrayBuffer, ['isView']],
  [Headers.prototype, ['append', 'set', 'get', 'has', 'entries', 'forEach']],
  [Response.prototype, ['text', 'json', 'arrayBuffer', 'blob']],
  [Promise.prototype, ['then', 'catch', 'finally']], [Promise, ['resolve', 'reject']],
  [Array.prototype, ['push', 'map', 'join', 'forEach', 'concat']], [Map.prototype, ['get', 'set']],
  [Function.prototype, ['call', 'apply', 'bind']], [String.prototype, ['concat', 'toLowerCase', 'startsWith']],
]) for (const name of names) wrap(owner, name);
for (const [proto, names] of [[Response.prototype, ['ok', 'status', 'headers']], [ArrayBuffer.prototype, ['byteLength']]])
  for (const name of names) wrapGetter(proto, name);
// Members a fetch init or a headers record might be asked for, found on the prototype.
const members = ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method', 'mode', 'priority',
                 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window', 'Zorbel-Invoke-Key', 'Content-Type', 'then',
                 'toJSON', Symbol.iterator];
for (const name of members)
  Object.defineProperty(Object.prototype, name, { get() { record('Object.prototype.' + String(name), this, []); }, set(v) { record('set ' + String(name), this, [v]); }, configurable: true });
recording = true;
// Reports with the prototype's members gone, so the report itself goes through whatever bridge there is.
function finish(outcome) {
  recording = false;
  for (const name of members) delete Object.prototype[name];
  return report('patched', { ...outcome, seen: seen.join('\n') });
}
(async () => {
  const results = {};
  JSON.stringify({ selfCheck: 'X-Page' });
  results.echo = await ipc.invoke('plugin:probe|echo', { value: { a: [1, 'two'] } }, { headers: { 'X-Page': 'mine' } });
  results.sent = await ipc.invoke('plugin:probe|echo', new Uint8Array([1, 2, 3]));
  const bytes = await ipc.invoke('plugin:probe|bytes', { size: 3 });
  results.bytes = bytes instanceof ArrayBuffer ? Array.from(new Uint8Array(bytes)) : 'not an ArrayBuffer';
  results.failed = await ipc.invoke('plugin:probe|fail', { text: 'no' }).then(() => 'resolved', (e) => e);
  const got = [];
  const channel = new ipc.Channel((m) => got.push(m.n));
  const ended = new Promise((resolve) => { channel.onend = resolve; });
  await ipc.invoke('plugin:probe|stream', { handler: channel, count: 3 });
  await ended;
  results.channel = got;
  await finish({ results });
})().catch((e) => finish({ error: String(e) }));
</script>)";
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/patched.html", script}});
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "patched.html"})}, assets);
    ASSERT_EQ(app.run({"patched"}), 0);
    auto report = app.probe().report("patched", 0ms);
    ASSERT_TRUE(report);
    // Every call a patch saw, one per line.
    const std::string seen = (*report)["seen"].get<std::string>();
    // The calls still work while patched: 1 + 2 + 3 = 6 for the sent bytes, bytes 0, 1, 2 back,
    // the rejection text, and three channel messages in order.
    EXPECT_EQ((*report)["results"], (Json{{"echo", {{"a", {1, "two"}}}},
                                          {"sent", {{"bytes", 3}, {"sum", 6}}},
                                          {"bytes", {0, 1, 2}},
                                          {"failed", "no"},
                                          {"channel", {0, 1, 2}}}))
        << report->dump().substr(0, 2000);
    // The patches saw the page's own calls...
    EXPECT_NE(seen.find("stringify {"), std::string::npos) << seen.substr(0, 2000);
    // The page's own marker shows the recorder captures argument contents, so an absent key below
    // means something.
    EXPECT_NE(seen.find("selfCheck:X-Page"), std::string::npos) << seen.substr(0, 2000);
    // ...but never the key (32 hexadecimal digits) nor the header that carries it.
    std::string lower = seen;
    // Lower-cased so the header name is found whatever its case.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.find("zorbel-invoke-key="), std::string::npos);
    EXPECT_EQ(lower.find("zorbel-invoke-key:"), std::string::npos);
    // Counts consecutive hexadecimal digits and resets on any other character; a run of 32 in a
    // row fails.
    std::size_t run = 0;
    for (char c : lower) {
        run = std::isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        ASSERT_LT(run, 32u) << "a key-like run of hex digits reached a patched built-in";
    }
}

// ---- channels of a page that has gone ---------------------------------------------------------

TEST(ChannelTest, ClosingAPageStopsItsChannelsAndClosingTheLastWindowEndsTheLoop) {
    // Passes a handler-less channel to hold, which keeps it and the call in ProbeState; the page
    // reports without waiting for the held call.
    const std::string held = std::string("<script>") + page_prelude +
                             "const ch = new ipc.Channel(); ipc.invoke('plugin:probe|hold', {handler: ch});"
                             "report('held', true);</script>";
    const std::string idle = std::string("<script>") + page_prelude + "report('idle', true);</script>";
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/held.html", held}, {"/idle.html", idle}});
    WebApp app({test_window("a", {WebviewUrl::Kind::App, "held.html"}), test_window("b", {WebviewUrl::Kind::App, "idle.html"})},
               assets);

    // Stays empty if nothing was held, which then fails the check against false.
    std::optional<bool> sent_after_close;
    bool b_closed_ended_loop = false;
    // The closing happens in while_open, on the watchdog thread, after both pages have reported.
    int code = app.run({"held", "idle"}, [&] {
        X11Probe x;
        // Finds each window by its "probe <label>" title among this process's windows.
        auto a = x.wait_for("probe a", getpid(), 10s);
        auto b = x.wait_for("probe b", getpid(), 10s);
        ASSERT_TRUE(a && b);
        x.close(*a);
        // Polls for at most 200 × 20 ms = 4 s until window a is no longer viewable.
        for (int i = 0; i < 200 && x.viewable(*a); ++i) std::this_thread::sleep_for(20ms);
        // The held call and channel belong to the closed page; the loop goes on for window b.
        std::promise<void> poked;
        // The held channel and call may only be touched on the main thread, so the work is posted
        // there and the promise lets this thread wait for it.
        app.handle().post_main([&] {
            auto& probe = app.probe();
            // With nothing held, the promise is still fulfilled so the wait below does not run
            // out.
            if (!probe.held_channel || !probe.held_call) return poked.set_value();
            // A send on the channel of a closed page has to fail.
            sent_after_close = probe.held_channel->send("\"late\"").has_value();
            probe.held_call->resolve("late");
            probe.held_call.reset();
            probe.held_channel.reset();
            poked.set_value();
        });
        // Bounded, so a main thread that never runs the task fails the test instead of hanging it.
        ASSERT_EQ(poked.get_future().wait_for(30s), std::future_status::ready);
        x.close(*b);
        // Closing the last window has to end the loop on its own.
        b_closed_ended_loop = app.probe().wait_loop_ended(30s);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sent_after_close, false);
    EXPECT_TRUE(b_closed_ended_loop);
}

TEST(ChannelTest, ADocumentsChannelsEndWithItAndNeverReachTheNextDocument) {
    // The first document hands over its channel 1 and leaves; the next one makes its own channel 1.
    const std::string first = std::string("<script>") + page_prelude +
                              "const ch = new ipc.Channel(); ipc.invoke('plugin:probe|hold', {handler: ch});"
                              "setTimeout(() => { location.href = 'zorbel://localhost/second.html'; }, 50);</script>";
    // The second document makes its own channel, pokes, then makes one more round trip with echo
    // before reporting what its channel received.
    const std::string second = std::string("<script>") + page_prelude + R"(
(async () => {
  const got = [];
  const mine = new ipc.Channel((m) => got.push(m));
  const poke = await ipc.invoke('plugin:probe|poke');
  await ipc.invoke('plugin:probe|echo', { value: 0 });
  await report('second', { id: mine.id, poke, got });
})();</script>)";
    auto assets = std::make_shared<StaticOrigin>(
        std::map<std::string, std::string>{{"/first.html", first}, {"/second.html", second}});
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "first.html"})}, assets);
    ASSERT_EQ(app.run({"second"}), 0);
    // The new channel reuses id 1, yet the poke finds the first document's channel no longer
    // reaching a page and nothing arrives on the new one.
    EXPECT_EQ(app.probe().report("second", 0ms),
              (Json{{"id", 1}, {"poke", {{"sent", false}}}, {"got", Json::array()}}));
}

// The probe's poke sends on the held channel, then answers the held call, on the main thread: the page
// sees the message first, though the answer could be written back at once.
TEST(ChannelTest, AMessageSentBeforeAnAnswerReachesThePageFirst) {
    // The echo is awaited after the hold, so the hold has reached the application before poke
    // sends on the channel and answers the held call.
    const std::string page = std::string("<script>") + page_prelude + R"(
(async () => {
  const seen = [];
  const ch = new ipc.Channel((m) => seen.push('message ' + m));
  const held = ipc.invoke('plugin:probe|hold', { handler: ch }).then((v) => seen.push('answer ' + v));
  await ipc.invoke('plugin:probe|echo', { value: 0 });
  await ipc.invoke('plugin:probe|poke');
  await held;
  await report('seen', seen);
})();</script>)";
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "order.html"})},
               std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/order.html", page}}));
    ASSERT_EQ(app.run({"seen"}), 0);
    // "poke" is the channel message and "late" the held call's answer; the message must come
    // first.
    EXPECT_EQ(app.probe().report("seen", 0ms), (Json{"message poke", "answer late"}));
}

// ---- window settings --------------------------------------------------------------------------

TEST(WindowTest, SettingsReachTheNativeWindowAndTheWebView) {
    // `set` adjusts the window's config; `check` gets the X window and that window's report.
    struct Case {
        const char* label;
        std::function<void(shell::WindowConfig&)> set;
        // Null for a window that must not be mapped.
        std::function<void(X11Probe&, ::Window, const Json& page)> check;
    };
    // Builds a check that the given atom is among the window's _NET_WM_STATE atoms.
    auto state_has = [](const char* atom) {
        return [atom](X11Probe& x, ::Window w, const Json&) {
            auto atoms = x.atoms(w, "_NET_WM_STATE");
            EXPECT_NE(std::find(atoms.begin(), atoms.end(), atom), atoms.end()) << atom;
        };
    };
    const std::vector<Case> cases = {
        {"sized", [](auto& w) { w.width = 640; w.height = 480; },
         [](X11Probe& x, ::Window w, const Json&) {
             // Width and height as X reports them.
             auto g = x.geometry(w);
             EXPECT_EQ(g.width, 640);
             EXPECT_EQ(g.height, 480);
             // The program's window icon, 32 x 32.
             auto icon = x.cardinals(w, "_NET_WM_ICON");
             ASSERT_GE(icon.size(), 2u);
             EXPECT_EQ(icon[0], 32);
             EXPECT_EQ(icon[1], 32);
         }},
        {"placed", [](auto& w) { w.x = 100; w.y = 120; w.width = 300; w.height = 200; },
         [](X11Probe& x, ::Window w, const Json&) {
             auto g = x.geometry(w);
             EXPECT_EQ(g.x, 100);
             EXPECT_EQ(g.y, 120);
         }},
        {"bounded", [](auto& w) { w.min_width = 300; w.min_height = 200; w.max_width = 900; w.max_height = 700; },
         [](X11Probe& x, ::Window w, const Json&) {
             auto h = x.normal_hints(w);
             ASSERT_TRUE(h);
             // The size fields only count when their flags are set, so the flags are required
             // first.
             ASSERT_TRUE((h->flags & PMinSize) && (h->flags & PMaxSize));
             EXPECT_EQ(h->min_width, 300);
             EXPECT_EQ(h->min_height, 200);
             EXPECT_EQ(h->max_width, 900);
             EXPECT_EQ(h->max_height, 700);
         }},
        {"fixed", [](auto& w) { w.resizable = false; w.width = 500; w.height = 400; },
         [](X11Probe& x, ::Window w, const Json&) {
             // A window that cannot be resized has its minimum and maximum both pinned to its own
             // size.
             auto h = x.normal_hints(w);
             ASSERT_TRUE(h);
             EXPECT_EQ(h->min_width, 500);
             EXPECT_EQ(h->max_width, 500);
             EXPECT_EQ(h->min_height, 400);
             EXPECT_EQ(h->max_height, 400);
         }},
        {"bare", [](auto& w) { w.decorations = false; },
         [](X11Probe& x, ::Window w, const Json&) {
             // Motif hints: flags, functions, decorations, ...; decorations off.
             auto motif = x.cardinals(w, "_MOTIF_WM_HINTS");
             ASSERT_GE(motif.size(), 3u);
             // Flag bit 2 says the decorations field is in use; that field being 0 turns them off.
             EXPECT_TRUE(motif[0] & 2);
             EXPECT_EQ(motif[2], 0);
         }},
        {"above", [](auto& w) { w.always_on_top = true; }, state_has("_NET_WM_STATE_ABOVE")},
        {"untasked", [](auto& w) { w.skip_taskbar = true; }, state_has("_NET_WM_STATE_SKIP_TASKBAR")},
        {"maximized", [](auto& w) { w.maximized = true; }, state_has("_NET_WM_STATE_MAXIMIZED_VERT")},
        {"fullscreen", [](auto& w) { w.fullscreen = true; }, state_has("_NET_WM_STATE_FULLSCREEN")},
        {"unfocusable", [](auto& w) { w.focusable = false; },
         [](X11Probe& x, ::Window w, const Json&) { EXPECT_EQ(x.accepts_input(w), false); }},
        // Its page still loads and reports; it just never shows.
        {"hidden", [](auto& w) { w.visible = false; }, nullptr},
        {"agent", [](auto& w) { w.user_agent = "ZorbelProbe/1.0"; },
         [](X11Probe&, ::Window, const Json& page) { EXPECT_EQ(page["agent"], "ZorbelProbe/1.0"); }},
    };
    // Each window loads the same page, which asks whoami for its window's label and reports under
    // it with the user agent the page sees.
    const std::string page = std::string("<script>") + page_prelude +
                             "ipc.invoke('plugin:probe|whoami').then(me => report(me.window, {agent: navigator.userAgent}));"
                             "</script>";
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/window.html", page}});
    std::vector<shell::WindowConfig> windows;
    std::vector<std::string> reports;
    // One window per case; the report names equal the labels, so run waits for every page,
    // including the hidden one.
    for (const auto& c : cases) {
        auto w = test_window(c.label, {WebviewUrl::Kind::App, "window.html"});
        c.set(w);
        windows.push_back(std::move(w));
        reports.push_back(c.label);
    }
    WebApp app(std::move(windows), assets);
    // The checks run while the windows are still open; run ends the loop with 0 afterwards.
    int code = app.run(reports, [&] {
        X11Probe x;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            std::optional<::Window> found;
            // The window is found by its title among this process's top-level windows; the last
            // match wins.
            for (::Window w : x.top_levels(getpid()))
                if (x.title(w) == std::string("probe ") + c.label) found = w;
            // A case without a check must not appear among them at all.
            if (!c.check) {
                EXPECT_FALSE(found);
                continue;
            }
            ASSERT_TRUE(found);
            // The page's report goes to the check, which the agent case compares with the
            // configured user agent.
            c.check(x, *found, *app.probe().report(c.label, 0ms));
        }
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace zorbel::webtest
