// The main thread under command load, in the real WebKitGTK window: how long a "version" call waits
// while 100 screenshots are in flight, and the longest main-loop iteration while they run and while a
// call with a 100 MB argument is read. A GLib source of the highest priority records the loop's gaps:
// from its check (after the poll) to its next prepare is the time the loop spent dispatching. Beside
// that wall-clock time it records the main thread's CPU time over the same span: on a loaded machine
// the two differ by the time the thread waited for a core or for the X server.
#include <benchmark/benchmark.h>

#include <map>

#include "plugins/app-func/lib.hpp"
#include "process_figures.hpp"
#include "web_app.hpp"

namespace zorbel::webtest {
namespace {

// The page's script, after the bridge's prelude and `firstFrame()`, which settles once the window has
// painted the page's first frame: that paint (a full-window composite in software under the test
// display, about 10 ms of the main thread in any WebKitGTK program) is the page's, not the load's, and
// is kept out of the measured span.
std::shared_ptr<StaticOrigin> bench_page(const std::string& body) {
    const std::string first_frame =
        "function firstFrame() { return new Promise((r) => requestAnimationFrame(() => setTimeout(r, 300))); }\n";
    return std::make_shared<StaticOrigin>(std::map<std::string, std::string>{
        {"/bench.html", std::string("<script>") + page_prelude + first_frame + body + "</script>"}});
}

struct Figures {
    shell::Json page;
    double longest_ms = 0;
    double longest_cpu_ms = 0;
    std::int64_t over_16ms = 0;
};

// Runs `script` in a window with the utilities plugin; the loop's gaps count from the page's report
// "begin" to its report "done".
std::optional<Figures> run_page(const std::string& script) {
    WebApp app({test_window("main", {shell::WebviewUrl::Kind::App, "bench.html"})}, bench_page(script),
               {appfunc::plugin_init()});
    LoopGaps gaps;
    Figures figures;
    app.probe().on_report = [&](const std::string& name, const shell::Json&) {
        if (name == "begin") gaps.restart();
        if (name == "done") {
            figures.longest_ms = gaps.longest_ms();
            figures.longest_cpu_ms = gaps.longest_cpu_ms();
            figures.over_16ms = gaps.over_16ms();
        }
    };
    if (app.run({"done"}, {}, std::chrono::seconds(300)) != 0) return std::nullopt;
    figures.page = *app.probe().report("done", std::chrono::milliseconds(0));
    return figures;
}

// 100 screenshots (lossless WebP, byte-array reply) issued at once, then one "version" call.
void screenshots(benchmark::State& state, bool report_version) {
    auto figures = run_page(R"(
(async () => {
  await ipc.invoke('plugin:app|version');
  await firstFrame();
  await report('begin', null);
  const shots = [];
  for (let i = 0; i < 100; ++i) shots.push(ipc.invoke('plugin:app-func|screen_shot', {}));
  const t = performance.now();
  await ipc.invoke('plugin:app|version');
  const versionMs = performance.now() - t;
  const replies = await Promise.all(shots);
  const allMs = performance.now() - t;
  await report('done', { versionMs, allMs, bytes: replies[0].length });
})();)");
    if (!figures) return state.SkipWithError("the page did not report");
    for (auto _ : state) {
        state.SetIterationTime(report_version ? figures->page["versionMs"].get<double>() / 1000.0 : figures->longest_ms / 1000.0);
    }
    state.counters["all_shots_ms"] = figures->page["allMs"].get<double>();
    state.counters["longest_iteration_ms"] = figures->longest_ms;
    state.counters["longest_iteration_cpu_ms"] = figures->longest_cpu_ms;
    state.counters["iterations_over_16ms"] = static_cast<double>(figures->over_16ms);
}

void BM_VersionDuring100Screenshots(benchmark::State& state) { screenshots(state, true); }
BENCHMARK(BM_VersionDuring100Screenshots)->Name("ours/version_during_100_screenshots")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LongestIterationDuring100Screenshots(benchmark::State& state) { screenshots(state, false); }
BENCHMARK(BM_LongestIterationDuring100Screenshots)->Name("ours/longest_loop_iteration_during_100_screenshots")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// One call whose argument is 100 MB of JSON (12.5 million numbers), and a "version" call from the same
// page right behind it.
void BM_LongestIterationDuring100MBArgument(benchmark::State& state) {
    auto figures = run_page(R"(
(async () => {
  const values = new Array(12500000).fill(1234567);
  await firstFrame();
  await report('begin', null);
  const t = performance.now();
  const big = ipc.invoke('plugin:app|version', { values });
  await ipc.invoke('plugin:app|version');
  const versionMs = performance.now() - t;
  await big;
  await report('done', { versionMs, bigMs: performance.now() - t });
})();)");
    if (!figures) return state.SkipWithError("the page did not report");
    for (auto _ : state) state.SetIterationTime(figures->longest_ms / 1000.0);
    state.counters["big_call_ms"] = figures->page["bigMs"].get<double>();
    state.counters["longest_iteration_cpu_ms"] = figures->longest_cpu_ms;
    state.counters["version_behind_it_ms"] = figures->page["versionMs"].get<double>();
    state.counters["iterations_over_16ms"] = static_cast<double>(figures->over_16ms);
}
BENCHMARK(BM_LongestIterationDuring100MBArgument)->Name("ours/longest_loop_iteration_during_100MB_argument")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorbel::webtest
