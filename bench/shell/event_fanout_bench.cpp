// One emit that reaches many listeners, in the real WebKitGTK window: a page holds 1,000 listeners of
// one event and emits a 2 MB payload to them. Reported: the time from the emit until the page's last
// listener has it, the main loop's longest iteration over that span, and the peak growth of this
// process's and the web process's resident memory over it.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "page_span.hpp"
#include "web_app.hpp"

namespace zorbel::webtest {
namespace {

constexpr int listeners = 1000;
constexpr int payload_bytes = 2'000'000;

// `payload` is a script expression evaluated before the listeners register.
std::optional<PageSpan> run_fanout(const std::string& payload) {
    const std::string page = std::string("<script>") + page_prelude + R"(
(async () => {
  const payload = )" + payload + R"(;
  let received = 0, bytes = 0, all;
  const done = new Promise((resolve) => { all = resolve; });
  const ch = new ipc.Channel((m) => {
    bytes += typeof m.payload === 'string' ? m.payload.length : m.payload.length * m.payload[0].length;
    if (++received === )" + std::to_string(listeners) + R"() all();
  });
  for (let i = 0; i < )" + std::to_string(listeners) + R"(; ++i)
    await ipc.invoke('plugin:event|listen', { event: 'big', target: { kind: 'Any' }, handler: ch });
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 300)));
  await report('begin', null);
  const t = performance.now();
  await ipc.invoke('plugin:event|emit', { event: 'big', payload });
  await done;
  await report('done', { ms: performance.now() - t, received, bytes });
})().catch((e) => report('done', { error: String(e) }));
</script>)";
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/bench.html", page}});
    WebApp app({test_window("main", {shell::WebviewUrl::Kind::App, "bench.html"})}, assets);
    return measure_page_span(app, std::chrono::seconds(600));
}

void report_figures(benchmark::State& state, const std::optional<PageSpan>& span) {
    if (!span) return state.SkipWithError("the page did not report");
    if (span->page.contains("error")) return state.SkipWithError(span->page["error"].get<std::string>().c_str());
    if (span->page["received"] != listeners) return state.SkipWithError("deliveries were lost");
    for (auto _ : state) state.SetIterationTime(span->page["ms"].get<double>() / 1000.0);
    span_counters(state, *span);
}

// A 2 MB string: every listener may hold the same one.
void BM_EmitTextTo1000Listeners(benchmark::State& state) {
    report_figures(state, run_fanout("'x'.repeat(" + std::to_string(payload_bytes) + ")"));
}
BENCHMARK(BM_EmitTextTo1000Listeners)->Name("emit_2MB_text_to_1000_listeners")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// 2 MB in 2,000 strings of 1,000 characters: every listener gets an array of its own.
void BM_EmitArrayTo1000Listeners(benchmark::State& state) {
    report_figures(state, run_fanout("Array.from({ length: " + std::to_string(payload_bytes / 1000) + " }, () => 'y'.repeat(1000))"));
}
BENCHMARK(BM_EmitArrayTo1000Listeners)->Name("emit_2MB_array_to_1000_listeners")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorbel::webtest
