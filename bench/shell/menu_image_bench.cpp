// What a page's images and menus cost the program at their bounds, in the real WebKitGTK window: ten
// decompression bombs decoded at once, the pixels of the largest image read back, 24 submenus each
// appended twice into the next, and a menu bar of as many entries as a menu may hold. For each: the
// page's time, the growth of this process's peak resident memory (and the web process's) over the
// span, and the main loop's longest iteration in it.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>

#include "image_files.hpp"
#include "page_span.hpp"
#include "web_app.hpp"

namespace zorbel::webtest {
namespace {

// Runs `script` after the bridge's prelude, `call` and `attempt`; the span measured runs from the page's
// report "begin" (after its first frame has painted) to its report "done".
std::optional<PageSpan> run_page(const std::string& script) {
    const std::string page = std::string("<script>") + page_prelude + R"(
const call = (cmd, args) => ipc.invoke(cmd, args);
const attempt = (cmd, args) => call(cmd, args).then(ok => ({ok}), error => ({error}));
const firstFrame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 300)));
)" + script + "</script>";
    WebApp app({test_window("main", {shell::WebviewUrl::Kind::App, "bench.html"})},
               std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/bench.html", page}}));
    return measure_page_span(app, std::chrono::seconds(600));
}

// The page's time "ms" as the iteration's, and the figures as counters.
void report(benchmark::State& state, const std::optional<PageSpan>& span) {
    if (!span) return state.SkipWithError("the page did not report");
    if (!span->page.contains("ms")) return state.SkipWithError(span->page.dump().c_str());
    for (auto _ : state) state.SetIterationTime(span->page["ms"].get<double>() / 1000.0);
    span_counters(state, *span);
    for (const auto& [key, value] : span->page.items())
        if (key != "ms" && value.is_number()) state.counters[key] = value.get<double>();
}

std::string files() { return "const jpeg = " + Json(jpeg_bomb()).dump() + ", webp = " + Json(webp_bomb()).dump() + ";\n"; }

// Ten files of a few hundred bytes, each claiming 16384 x 2048 pixels (128 MiB decoded), sent at once.
void BM_TenDecompressionBombs(benchmark::State& state) {
    report(state, run_page(files() + R"(
(async () => {
  await firstFrame();
  await report('begin', null);
  const t = performance.now();
  const tries = await Promise.all([...Array(10).keys()].map(i => attempt('plugin:image|from_bytes', {bytes: i % 2 ? webp : jpeg})));
  const ms = performance.now() - t;
  await report('done', {ms, kept: tries.filter(r => r.error === undefined).length});
})();)"));
}
BENCHMARK(BM_TenDecompressionBombs)->Name("ours/ten_decompression_bombs")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The pixels of an image of the largest size (2^25 pixels, 128 MiB), read by the page as bytes.
void BM_RgbaOfTheLargestImage(benchmark::State& state) {
    report(state, run_page(files() + R"(
(async () => {
  const rid = await call('plugin:image|from_bytes', {bytes: webp});
  await firstFrame();
  await report('begin', null);
  const t = performance.now();
  const pixels = new Uint8Array(await call('plugin:image|rgba', {rid}));
  const ms = performance.now() - t;
  await report('done', {ms, MiB: pixels.length / 1048576});
})();)"));
}
BENCHMARK(BM_RgbaOfTheLargestImage)->Name("ours/rgba_of_the_largest_image")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Submenu k holds submenu k-1 twice, for `levels` levels; then a menu bar holds the last one the
// program took and is shown in the window.
void BM_DoublingSubmenus(benchmark::State& state) {
    report(state, run_page("const levels = " + std::to_string(state.range(0)) + ";\n" + R"(
(async () => {
  const h = new ipc.Channel();
  const make = async (kind, options) => (await call('plugin:menu|new', {kind, options, handler: h}))[0];
  await firstFrame();
  await report('begin', null);
  const t = performance.now();
  let sub = await make('Submenu', {text: 'S1', items: [{text: 'Leaf'}]});
  let longest = 0, refused = 0;
  for (let i = 2; i <= levels; ++i) {
    const next = await make('Submenu', {text: 'S' + i});
    const c = performance.now();
    const r = await attempt('plugin:menu|append', {rid: next, kind: 'Submenu', items: [[sub, 'Submenu'], [sub, 'Submenu']]});
    longest = Math.max(longest, performance.now() - c);
    if (r.error === undefined) sub = next; else ++refused;
  }
  const bar = await make('Menu', {items: [[sub, 'Submenu']]});
  const c = performance.now();
  await call('plugin:menu|set_as_app_menu', {rid: bar});
  const shown = performance.now() - c;
  const ms = performance.now() - t;
  await report('done', {ms, longest_append_ms: longest, set_as_app_menu_ms: shown, refused});
})();)"));
}
BENCHMARK(BM_DoublingSubmenus)->Name("ours/doubling_submenus")->Arg(16)->Arg(24)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A menu bar of 1024 entries, the most a menu may hold, shown; then one entry's text changed, which
// shows the bar again.
void BM_MenuBarAtTheEntryBound(benchmark::State& state) {
    report(state, run_page(R"(
(async () => {
  const h = new ipc.Channel();
  const items = [];
  for (let s = 0; s < 32; ++s) {
    const inner = [];
    for (let i = 0; i < 31; ++i) inner.push({id: s + '.' + i, text: 'Entry ' + i});
    items.push({text: 'Menu ' + s, items: inner});
  }
  const [bar] = await call('plugin:menu|new', {kind: 'Menu', options: {items}, handler: h});
  const entry = await call('plugin:menu|get', {rid: bar, kind: 'Menu', id: '31.30'});
  await firstFrame();
  await report('begin', null);
  const t = performance.now();
  await call('plugin:menu|set_as_app_menu', {rid: bar});
  const shown = performance.now() - t;
  const c = performance.now();
  await call('plugin:menu|set_text', {rid: entry[0], kind: 'MenuItem', text: 'Changed'});
  const changed = performance.now() - c;
  await report('done', {ms: performance.now() - t, set_as_app_menu_ms: shown, set_text_ms: changed});
})();)"));
}
BENCHMARK(BM_MenuBarAtTheEntryBound)->Name("ours/menu_bar_at_the_entry_bound")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorbel::webtest
