// The page-call transport in real windows, as pages and their frames use it: no script but the bridge
// reaches the function that carries calls, whatever frame it runs in; a function of a document that has
// gone speaks for nobody; a parent that patches a window before its document comes learns nothing; and
// what a page sends is bounded (nesting, size, calls in flight) with one text on either transport, and
// calls take the same paths on either.
#include <gtest/gtest.h>

#include "page_server.hpp"
#include "shell/call_limits.hpp"
#include "web_app.hpp"

namespace zorbel::webtest {
namespace {

using namespace std::chrono_literals;
using shell::WebviewUrl;

// Prepends page_prelude to every body; the body goes in unescaped, so text that must itself hold a
// script element goes through js_string first.
std::string script(const std::string& body) { return "<script>" + std::string(page_prelude) + body + "</script>"; }

// `text` as a string literal inside a script element ("<\/" keeps the element open).
std::string js_string(const std::string& text) {
    // Json(text).dump() yields a double-quoted literal whose escapes JavaScript reads the same
    // way; for example, text a</b dumps to "a</b" and then becomes "a<\/b", which a script still
    // reads as a</b.
    std::string out = Json(text).dump();
    // The search restarts at the replaced spot, where "<\/" no longer holds "</", so each
    // occurrence is rewritten once and the loop ends.
    for (auto at = out.find("</"); at != std::string::npos; at = out.find("</", at)) out.replace(at, 2, "<\\/");
    return out;
}

// Two origins on one loopback server: the top page's and a frame's of another origin.
struct Origins {
    // server is declared first because members are initialized in declaration order and top and
    // other both read server.port().
    PageServer server;
    std::string top = "http://localhost:" + std::to_string(server.port());
    std::string other = "http://127.0.0.1:" + std::to_string(server.port());

    // A page whose text names the other origin OTHER.
    void page(const std::string& path, std::string html) {
        // Every OTHER is rewritten; the search resumes at the start of the inserted text, which
        // never contains "OTHER", so the loop ends.
        for (auto at = html.find("OTHER"); at != std::string::npos; at = html.find("OTHER", at)) html.replace(at, 5, other);
        server.page(path, std::move(html));
    }
};

// Only the window's own property names matching zorbel in any case are kept, sorted, so a result
// compares directly with a sorted list such as bridge_names.
constexpr const char* shell_names =
    "function shellNames(w) { return Object.getOwnPropertyNames(w).filter((n) => /zorbel/i.test(n)).sort(); }\n";

// Four frames are made: one of the other origin, one same-origin, one srcdoc and one with no
// source. Each is read as soon as it is appended, while it still shows its initial empty document;
// then each loaded child calls whoami and reports under 'child' plus its query.
TEST(FramesTest, NoScriptButTheBridgeReachesTheCallFunctionInAnyKindOfFrame) {
    Origins origins;
    const std::string child = script(std::string(shell_names) + R"(
ipc.invoke('plugin:probe|whoami').then((me) => report('child' + location.search, { names: shellNames(window), url: me.url }),
                                       (e) => report('child' + location.search, String(e)));)");
    // Each frame's initial empty document is looked at by its parent before the frame's own document
    // comes: no page script has reached that window before.
    origins.page("/top", "<body>" + script(std::string(shell_names) + R"(
const blank = {};
function frame(name, set) {
  const f = document.createElement('iframe');
  set(f);
  document.body.appendChild(f);
  blank[name] = shellNames(f.contentWindow);
}
frame('cross', (f) => { f.src = 'OTHER/child?cross'; });
frame('same', (f) => { f.src = '/child?same'; });
frame('srcdoc', (f) => { f.srcdoc = )" + js_string(child) + R"(; });
frame('empty', () => {});
report('blank', { blank, top: shellNames(window) });)") + "</body>");
    // This one page serves both the cross and the same frame, told apart by their query; the
    // srcdoc frame runs the same script inline with an empty query, so it reports as 'child'.
    origins.page("/child", child);

    WebApp app({test_window("main", {WebviewUrl::Kind::External, origins.top + "/top"})});
    // The empty frame never loads a script of its own, so it sends no report and is not among the
    // names given to run.
    ASSERT_EQ(app.run({"blank", "child?cross", "child?same", "child"}), 0);
    // Listed in sorted order ("IPC" before "SHELL") to match shellNames.
    const Json bridge_names = {"__ZORBEL_IPC__", "__ZORBEL_SHELL__"};
    // The reports have already arrived by the time run returns, so no waiting is needed here.
    auto blank = app.probe().report("blank", 0ms);
    EXPECT_EQ((*blank)["top"], bridge_names);
    // The empty window of each kind of frame shows the same two names as the top window, and
    // nothing more.
    for (const char* frame : {"cross", "same", "srcdoc", "empty"}) EXPECT_EQ((*blank)["blank"][frame], bridge_names) << frame;
    // The caller the shell sees: the cross frame at the other origin, the same-origin frame at its
    // own URL, and the srcdoc frame as the top origin with path "/".
    for (const auto& [report, url] : std::vector<std::pair<std::string, std::string>>{
             {"child?cross", origins.other + "/child?cross"},
             {"child?same", origins.top + "/child?same"},
             {"child", origins.top + "/"}}) {
        SCOPED_TRACE(report);
        EXPECT_EQ(app.probe().report(report, 0ms), (Json{{"names", bridge_names}, {"url", url}}));
    }
}

// A parent takes the bridge of a frame's document, then the document goes: replaced by one of another
// origin (the calls would otherwise be made as that origin), by a later document, or with the frame.
TEST(FramesTest, ACallThroughADocumentThatHasGoneIsRefusedWhateverKeyItCarries) {
    // fromEmpty is taken from the cross frame's empty window before its document of the other
    // origin loads; fromFirst and fromRemoved come from documents that are later replaced or
    // removed. settle turns a rejection into { refused } and gives up after five seconds, so a
    // call that never answers still lets the report go out.
    Origins origins;
    origins.page("/plain", "<p>plain</p>");
    origins.page("/top", "<body>" + script(R"(
const settle = (p) => Promise.race([p.then((v) => ({ answered: v }), (e) => ({ refused: String(e) })),
                                    new Promise((r) => setTimeout(() => r({ unanswered: true }), 5000))]);
const loaded = (f) => new Promise((r) => f.addEventListener('load', r, { once: true }));
(async () => {
  const out = {};
  const cross = document.createElement('iframe');
  cross.src = 'OTHER/plain';
  document.body.appendChild(cross);
  const fromEmpty = cross.contentWindow.__ZORBEL_IPC__.invoke;
  await loaded(cross);
  out.cross = await settle(fromEmpty('plugin:probe|report', { name: 'leak cross', value: 1 }));

  const same = document.createElement('iframe');
  same.src = '/plain?1';
  document.body.appendChild(same);
  await loaded(same);
  const fromFirst = same.contentWindow.__ZORBEL_IPC__.invoke;
  same.src = '/plain?2';
  await loaded(same);
  out.navigated = await settle(fromFirst('plugin:probe|report', { name: 'leak navigated', value: 1 }));
  out.current = await settle(same.contentWindow.__ZORBEL_IPC__.invoke('plugin:probe|whoami'));

  const fromRemoved = same.contentWindow.__ZORBEL_IPC__.invoke;
  same.remove();
  out.removed = await settle(fromRemoved('plugin:probe|report', { name: 'leak removed', value: 1 }));
  await report('stale', out);
})().catch((e) => report('stale', String(e)));)") + "</body>");

    WebApp app({test_window("main", {WebviewUrl::Kind::External, origins.top + "/top"})});
    ASSERT_EQ(app.run({"stale"}), 0);
    auto stale = *app.probe().report("stale", 0ms);
    // All three stale functions must be refused with this one text, whatever their document was
    // replaced by.
    const Json refused = {{"refused", "the page has gone away"}};
    EXPECT_EQ(stale["cross"], refused) << stale.dump();
    EXPECT_EQ(stale["navigated"], refused) << stale.dump();
    EXPECT_EQ(stale["removed"], refused) << stale.dump();
    // The frame's current bridge still answers, and the caller it reports is the second document's
    // URL.
    EXPECT_EQ(stale["current"]["answered"]["url"], origins.top + "/plain?2") << stale.dump();
    // The probe's reports are read under its mutex.
    std::lock_guard lock(app.probe().mutex);
    // Each stale call asked for a report named "leak ..."; none of them may have reached the
    // probe.
    for (const auto& [name, value] : app.probe().reports) EXPECT_FALSE(name.starts_with("leak")) << name;
}

// A parent reaches a same-origin frame's window while it shows its initial empty document, patches every
// built-in a bridge could use, and waits for the frame's document, which the engine lets take that
// window over. The frame's calls still work, and no patch ever sees the invoke key.
TEST(FramesTest, AParentPatchingAWindowBeforeItsDocumentComesLearnsNothing) {
    // fromParent is set by the parent on the empty window; reading it as true shows the child's
    // document took over that same patched window.
    Origins origins;
    origins.page("/child", script(R"(
(async () => {
  const results = { reused: window.fromParent === true };
  results.echo = await ipc.invoke('plugin:probe|echo', { value: { a: [1, 'two'] } });
  results.sent = await ipc.invoke('plugin:probe|echo', new Uint8Array([1, 2, 3]));
  results.bytes = Array.from(new Uint8Array(await ipc.invoke('plugin:probe|bytes', { size: 3 })));
  results.failed = await ipc.invoke('plugin:probe|fail', { text: 'no' }).then(() => 'resolved', (e) => e);
  parent.childDone(results);
})().catch((e) => parent.childDone({ error: String(e) }));)"));
    // patch replaces built-ins with wrappers that log this and the arguments into seen. The
    // logging reads values with the top window's own Reflect and Object, so it never calls the
    // patched ones. new.target keeps Promise and Uint8Array working as constructors, and
    // setPrototypeOf keeps their static members. Accessors on the child's Object.prototype log
    // every get and set of the listed names on plain objects.
    origins.page("/top", "<body>" + script(R"(
const seen = [];
// What a patch was handed, as text, read with this window's own built-ins.
function text(v, depth) {
  if (v === null || (typeof v !== 'object' && typeof v !== 'function')) return typeof v === 'symbol' ? 'symbol' : '' + v;
  if (typeof v === 'function' || depth > 3) return 'fn';
  let out = '{';
  for (const k of Reflect.ownKeys(v)) {
    const d = Object.getOwnPropertyDescriptor(v, k);
    out += (typeof k === 'symbol' ? 'sym' : k) + ':' + ('value' in d ? text(d.value, depth + 1) : 'get') + ',';
  }
  return out + '}';
}
function patch(w) {
  const wrap = (owner, name) => {
    const original = owner[name];
    const patched = function (...args) {
      seen.push(name + ' ' + text(this, 0) + ' ' + text(args, 0));
      return new.target ? Reflect.construct(original, args, new.target) : Reflect.apply(original, this, args);
    };
    if (original.prototype) patched.prototype = original.prototype;
    Object.setPrototypeOf(patched, original);
    owner[name] = patched;
  };
  for (const [owner, names] of [
    [w.Reflect, ['apply', 'construct']], [w.JSON, ['stringify', 'parse']], [w.ArrayBuffer, ['isView']],
    [w, ['fetch', 'Promise', 'encodeURIComponent', 'setTimeout', 'Uint8Array']],
    [w.Object, ['keys', 'defineProperty', 'freeze', 'getOwnPropertyDescriptor']],
    [w.Promise.prototype, ['then']], [w.Map.prototype, ['get', 'set']],
    [w.Function.prototype, ['call', 'apply', 'bind']], [w.Headers.prototype, ['get']],
    [w.Response.prototype, ['text', 'arrayBuffer']],
  ]) for (const name of names) wrap(owner, name);
  for (const name of ['Zorbel-Invoke-Key', 'headers', 'body', 'then', 'toJSON'])
    Object.defineProperty(w.Object.prototype, name, {
      get() { seen.push('get ' + name); }, set(v) { seen.push('set ' + name + ' ' + text(v, 0)); }, configurable: true });
}
window.childDone = (results) => report('patched', { results, seen: seen.join('\n') });
const f = document.createElement('iframe');
f.src = '/child';
document.body.appendChild(f);
f.contentWindow.fromParent = true;
patch(f.contentWindow);)") + "</body>");

    WebApp app({test_window("main", {WebviewUrl::Kind::External, origins.top + "/top"})});
    ASSERT_EQ(app.run({"patched"}), 0);
    auto patched = *app.probe().report("patched", 0ms);
    // The child's calls answer as in an unpatched window: echoing [1, 2, 3] gives 3 bytes summing
    // to 6, and bytes with size 3 gives 0, 1, 2.
    EXPECT_EQ(patched["results"], (Json{{"reused", true},
                                         {"echo", {{"a", {1, "two"}}}},
                                         {"sent", {{"bytes", 3}, {"sum", 6}}},
                                         {"bytes", {0, 1, 2}},
                                         {"failed", "no"}}))
        << patched.dump().substr(0, 2000);
    // The log holds one entry per patched call, joined by newlines.
    const std::string seen = patched["seen"].get<std::string>();
    // The patches were in place for the frame's own calls...
    EXPECT_NE(seen.find("then "), std::string::npos) << seen.substr(0, 2000);
    // ...and never saw the key (32 hexadecimal digits) nor the header that carries it.
    EXPECT_EQ(seen.find("Zorbel-Invoke-Key"), std::string::npos) << seen.substr(0, 3000);
    // Counts consecutive hex digits across the log, so "a1b2" gives a run of 4; any other
    // character, including the newline between entries, resets it to 0.
    std::size_t run = 0;
    for (char c : seen) {
        // The cast to unsigned char keeps std::isxdigit defined for bytes above 127.
        run = std::isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        ASSERT_LT(run, 32u) << "a key-like run of hex digits reached a patch";
    }
}

// The hostile frame is of the other origin. Each case must throw or reject, since either one lands
// in the catch as 'refused'. Its bridge must then still answer whoami, and its message makes the
// top page prove that the top window's bridge still answers.
TEST(FramesTest, ArgumentsThatCannotBeSentAreRefusedAndTheWindowGoesOn) {
    Origins origins;
    origins.page("/hostile", script(R"(
const cases = {
  symbol_command: () => ipc.invoke(Symbol('c'), {}),
  throwing_command: () => ipc.invoke({ toString() { throw new Error('no'); } }, {}),
  symbol_body: () => ipc.invoke('plugin:probe|echo', Symbol('b')),
  bigint: () => ipc.invoke('plugin:probe|echo', { value: 10n }),
  bigint_body: () => ipc.invoke('plugin:probe|echo', 10n),
  throwing_to_json: () => ipc.invoke('plugin:probe|echo', { toJSON() { throw new Error('no'); } }),
  throwing_proxy: () => ipc.invoke('plugin:probe|echo', new Proxy({}, { ownKeys() { throw new Error('no'); } })),
  revoked_proxy: () => { const r = Proxy.revocable({}, {}); r.revoke(); return ipc.invoke('plugin:probe|echo', r.proxy); },
  proxy_of_bytes: () => ipc.invoke('plugin:probe|echo', new Proxy(new Uint8Array(4), { get() { throw new Error('no'); } })),
};
(async () => {
  const results = {};
  for (const [name, send] of Object.entries(cases)) {
    try { await send(); results[name] = 'sent'; } catch (e) { results[name] = 'refused'; }
  }
  const me = await ipc.invoke('plugin:probe|whoami');
  await report('hostile', { results, url: me.url });
  parent.postMessage('done', '*');
})();)"));
    origins.page("/top", script(R"(
addEventListener('message', async () => report('top', await ipc.invoke('plugin:probe|echo', { value: 'still here' })));)") +
                             "<iframe src='OTHER/hostile'></iframe>");

    WebApp app({test_window("main", {WebviewUrl::Kind::External, origins.top + "/top"})}, {}, {},
               compiled_grants_and_probe());
    ASSERT_EQ(app.run({"hostile", "top"}), 0);
    auto hostile = *app.probe().report("hostile", 0ms);
    // A case passes only if it was refused; 'sent' would mean the argument crossed.
    for (const auto& [name, result] : hostile["results"].items()) EXPECT_EQ(result, "refused") << name;
    EXPECT_EQ(hostile["url"], origins.other + "/hostile");
    EXPECT_EQ(app.probe().report("top", 0ms), "still here");
}

// ---- on either transport: the main paths and the bounds ----

class TransportTest : public ::testing::TestWithParam<bool> {};

// The counting plugin's init script adds one to initRuns each time it runs in a document, so a
// count of 1 shows it ran once. nested(n) builds n nested arrays, and depth counts them back.
// Inside the { value } object, 126 arrays make 127 levels and are allowed, while 127 arrays make
// 128 and are refused.
TEST_P(TransportTest, DeepAndLargeArgumentsAreRefusedWithOneTextAndEachDocumentGetsOneBridge) {
    // Counts the runs of a plugin's page script in each document.
    auto counting = *shell::PluginBuilder("counting").js_init_script("window.initRuns = (window.initRuns || 0) + 1;").build();
    const std::string page = script(R"(
const nested = (n) => JSON.parse('['.repeat(n) + ']'.repeat(n));
const depth = (v) => { let d = 0; for (; Array.isArray(v); v = v[0]) ++d; return d; };
const cases = {
  deepest_allowed: () => ipc.invoke('plugin:probe|echo', { value: nested(126) }).then(depth),
  one_level_too_deep: () => ipc.invoke('plugin:probe|echo', { value: nested(127) }),
  emit_twenty_thousand_levels: () => ipc.invoke('plugin:event|emit', { event: 'deep', payload: nested(20000) }),
  too_deep_large: () => ipc.invoke('plugin:probe|echo', { pad: 'p'.repeat(100000), value: nested(127) }),
  too_deep_in_a_file: () => ipc.invoke('plugin:probe|echo', { pad: 'p'.repeat(300000), value: nested(127) }),
  deepest_allowed_in_a_file: () => ipc.invoke('plugin:probe|echo', { pad: 'p'.repeat(300000), value: nested(126) }).then(depth),
  too_large: () => ipc.invoke('plugin:probe|echo', new Uint8Array(LIMIT + 1)),
};
(async () => {
  const out = { initRuns: window.initRuns };
  for (const [name, send] of Object.entries(cases)) out[name] = await send().then((v) => ({ ok: v }), (e) => ({ error: e }));
  await report('bounds', out);
})();)");
    // The page is copied because replace edits in place; LIMIT appears once, so replacing the
    // first match is enough.
    auto html = page;
    // too_large is then one byte over argument_size_limit.
    html.replace(html.find("LIMIT"), 5, std::to_string(shell::argument_size_limit));
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/bounds.html", html}});
    // The app window loads bounds.html from the static assets; the test parameter selects the
    // transport.
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "bounds.html"})}, assets, {counting}, {},
               {.web_extension = GetParam()});
    // This run gets 180s because it builds very deep values and a buffer of the size limit.
    ASSERT_EQ(app.run({"bounds"}, {}, 180s), 0);
    // The refusal text for nesting names the command that was called, including the 20000-level
    // emit.
    auto too_deep = [](const char* command) {
        return Json{{"error", std::string("the arguments of ") + command + " are nested deeper than 127 levels"}};
    };
    EXPECT_EQ(app.probe().report("bounds", 0ms),
              (Json{{"initRuns", 1},
                    {"deepest_allowed", {{"ok", 126}}},
                    {"one_level_too_deep", too_deep("plugin:probe|echo")},
                    {"emit_twenty_thousand_levels", too_deep("plugin:event|emit")},
                    {"too_deep_large", too_deep("plugin:probe|echo")},
                    {"too_deep_in_a_file", too_deep("plugin:probe|echo")},
                    {"deepest_allowed_in_a_file", {{"ok", 126}}},
                    {"too_large", {{"error", "the arguments of plugin:probe|echo are larger than 128 MiB"}}}}));
}

// The main paths of a call on either transport: the caller as the shell sees it, a value, an error,
// bytes each way (inline and, past sealed_bytes_threshold, in a memory file on the extension) and the
// messages of a channel the call hands over.
TEST_P(TransportTest, ACallIsAnsweredRefusedCarriesBytesAndHandsOverAChannel) {
    // asBytes gives [byteLength, last byte]. For size 300000 the last byte is 299999 % 256 = 223,
    // which shows the bytes count up modulo 256, as 3 gives [3, 2]. Awaiting ended before
    // reporting makes sure every channel message has arrived. sent_large sums 300000 ones to
    // 300000.
    const std::string page = script(R"(
const asBytes = (b) => (b instanceof ArrayBuffer ? [b.byteLength, new Uint8Array(b)[b.byteLength - 1]] : 'not an ArrayBuffer');
(async () => {
  const out = {};
  out.whoami = await ipc.invoke('plugin:probe|whoami');
  out.echo = await ipc.invoke('plugin:probe|echo', { value: { a: [1, 'two'] } });
  out.failed = await ipc.invoke('plugin:probe|fail', { text: 'no' }).then(() => 'resolved', (e) => ({ error: e }));
  out.sent = await ipc.invoke('plugin:probe|echo', new Uint8Array([1, 2, 3]));
  out.sent_large = await ipc.invoke('plugin:probe|echo', new Uint8Array(300000).fill(1));
  out.bytes = asBytes(await ipc.invoke('plugin:probe|bytes', { size: 3 }));
  out.bytes_large = asBytes(await ipc.invoke('plugin:probe|bytes', { size: 300000 }));
  const got = [];
  const channel = new ipc.Channel((m) => got.push(m.n));
  const ended = new Promise((resolve) => { channel.onend = resolve; });
  out.stream = await ipc.invoke('plugin:probe|stream', { handler: channel, count: 3 });
  await ended;
  out.channel = got;
  await report('calls', out);
})().catch((e) => report('calls', String(e)));)");
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/calls.html", page}});
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "calls.html"})}, assets, {}, {},
               {.web_extension = GetParam()});
    ASSERT_EQ(app.run({"calls"}), 0);
    EXPECT_EQ(app.probe().report("calls", 0ms),
              (Json{{"whoami", {{"window", "main"}, {"webview", "main"}, {"url", "zorbel://localhost/calls.html"}, {"local", true}}},
                    {"echo", {{"a", {1, "two"}}}},
                    {"failed", {{"error", "no"}}},
                    {"sent", {{"bytes", 3}, {"sum", 6}}},
                    {"sent_large", {{"bytes", 300000}, {"sum", 300000}}},
                    {"bytes", {3, 2}},
                    {"bytes_large", {300000, 299999 % 256}},
                    {"stream", true},
                    {"channel", {0, 1, 2}}}));
}

// Names the two instantiations by transport: true runs on the extension, false on scheme requests.
INSTANTIATE_TEST_SUITE_P(Transports, TransportTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WebExtension" : "SchemeRequests"; });

// Keeps every "hold" call until it holds the limit of calls in flight, then answers them all.
shell::Plugin parking_plugin(std::shared_ptr<std::vector<shell::Invoke>> held) {
    // held is shared with the handler lambda, so the parked calls stay alive across calls to the
    // handler.
    return *shell::PluginBuilder("park")
                .invoke_handler([held](shell::Invoke& call) {
                    // Moving the call into held leaves it unanswered until the batch is full.
                    held->push_back(std::move(call));
                    if (held->size() < shell::calls_in_flight_limit) return true;
                    // Each parked call is answered with its index; with a limit of 10000 that
                    // gives answers 0 to 9999, so the last is the limit minus one.
                    for (std::size_t i = 0; i < held->size(); ++i) (*held)[i].resolve(i);
                    // Clearing held starts a new batch for any later hold calls.
                    held->clear();
                    return true;
                })
                .build();
}

// The page starts LIMIT hold calls without awaiting them, then makes one more call while they are
// all held. That call must be refused, the parked calls must then all be answered, and a later
// whoami must still work.
TEST(CallsInFlightTest, APageAtTheLimitIsRefusedMoreCallsAndItsOwnAreAnswered) {
    const std::string page = script(R"(
(async () => {
  const parked = Array.from({ length: LIMIT }, () => ipc.invoke('plugin:park|hold'));
  const over = await ipc.invoke('plugin:park|hold').then(() => 'answered', (e) => e);
  const answers = await Promise.all(parked);
  const after = await ipc.invoke('plugin:probe|whoami');
  await report('cap', { over, answered: answers.length, last: answers[answers.length - 1], after: after.window });
})();)");
    auto html = page;
    // LIMIT appears once in the page and becomes calls_in_flight_limit.
    html.replace(html.find("LIMIT"), 5, std::to_string(shell::calls_in_flight_limit));
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/cap.html", html}});
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "cap.html"})}, assets,
               {parking_plugin(std::make_shared<std::vector<shell::Invoke>>())});
    ASSERT_EQ(app.run({"cap"}, {}, 180s), 0);
    // The expected text names 10000, so this check holds only while calls_in_flight_limit is
    // 10000.
    EXPECT_EQ(app.probe().report("cap", 0ms), (Json{{"over", "too many calls in flight: at most 10000 per page"},
                                                    {"answered", shell::calls_in_flight_limit},
                                                    {"last", shell::calls_in_flight_limit - 1},
                                                    {"after", "main"}}));
}

}  // namespace
}  // namespace zorbel::webtest
