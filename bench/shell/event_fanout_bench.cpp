// One emit that reaches many listeners, in the real WebKitGTK window: a page holds 1,000 listeners of
// one event and emits a 2 MB payload to them. Reported: the time from the emit until the page's last
// listener has it, the main loop's longest iteration over that span, and the peak growth of this
// process's and the web process's resident memory over it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process_figures.hpp"
#include "web_app.hpp"

namespace zorbel::webtest {
namespace {

constexpr int listeners = 1000;
constexpr int payload_bytes = 2'000'000;

struct Figures {
    Json page;
    double longest_ms = 0, longest_cpu_ms = 0;
    MemoryPeaks memory;
};

// `payload` is a script expression evaluated before the listeners register.
std::optional<Figures> run_fanout(const std::string& payload) {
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
    LoopGaps gaps;
    Figures figures;
    app.probe().on_report = [&](const std::string& name, const Json&) {
        if (name == "begin") {
            gaps.restart();
            figures.memory.start();
        } else if (name == "done") {
            figures.longest_ms = gaps.longest_ms();
            figures.longest_cpu_ms = gaps.longest_cpu_ms();
            figures.memory.stop();
        }
    };
    if (app.run({"done"}, {}, std::chrono::seconds(600)) != 0) return std::nullopt;
    figures.page = *app.probe().report("done", std::chrono::milliseconds(0));
    return figures;
}

void report_figures(benchmark::State& state, const std::optional<Figures>& figures) {
    if (!figures) return state.SkipWithError("the page did not report");
    if (figures->page.contains("error")) return state.SkipWithError(figures->page["error"].get<std::string>().c_str());
    if (figures->page["received"] != listeners) return state.SkipWithError("deliveries were lost");
    for (auto _ : state) state.SetIterationTime(figures->page["ms"].get<double>() / 1000.0);
    auto growth = [](std::size_t peak, std::size_t before) { return static_cast<double>(peak - std::min(peak, before)); };
    constexpr double mib = 1 << 20;
    state.counters["longest_loop_iteration_ms"] = figures->longest_ms;
    state.counters["longest_loop_iteration_cpu_ms"] = figures->longest_cpu_ms;
    const auto& memory = figures->memory;
    state.counters["peak_growth_MiB"] = growth(memory.ours_peak, memory.ours_before) / mib;
    state.counters["web_peak_growth_MiB"] = growth(memory.web_peak, memory.web_before) / mib;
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
