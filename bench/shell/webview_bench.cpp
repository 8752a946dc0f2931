// The shell on real WebKitGTK: how long the program takes to show its main window, what one command
// round trip page -> native -> page costs, and how many channel messages a page receives per second.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include "web_app.hpp"
#include "x11_probe.hpp"

extern char** environ;

namespace zorbel::webtest {
namespace {

using Clock = std::chrono::steady_clock;

// Process start to the MapNotify of its top-level window titled "Zorbel".
void BM_StartToMainWindowMapped(benchmark::State& state) {
    use_scratch_home();
    Display* display = XOpenDisplay(nullptr);
    if (!display) return state.SkipWithError("no X display");
    X11Probe probe;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>(ZORBEL_PROGRAM), nullptr};
        pid_t pid = -1;
        auto start = Clock::now();
        if (posix_spawn(&pid, ZORBEL_PROGRAM, nullptr, nullptr, argv, environ) != 0)
            return state.SkipWithError("cannot start the program");
        std::optional<::Window> mapped;
        while (!mapped && Clock::now() - start < std::chrono::seconds(60)) {
            if (!XPending(display)) {
                fd_set fds;
                FD_ZERO(&fds);
                FD_SET(ConnectionNumber(display), &fds);
                timeval tv{0, 100000};
                select(ConnectionNumber(display) + 1, &fds, nullptr, nullptr, &tv);
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && probe.pid(event.xmap.window) == pid && probe.title(event.xmap.window) == "Zorbel")
                mapped = event.xmap.window;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (mapped) probe.close(*mapped);
        else kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (!mapped) return state.SkipWithError("the main window was not mapped");
    }
    XCloseDisplay(display);
}
BENCHMARK(BM_StartToMainWindowMapped)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

std::shared_ptr<StaticOrigin> bench_page(const std::string& body) {
    return std::make_shared<StaticOrigin>(std::map<std::string, std::string>{
        {"/bench.html", std::string("<script>") + page_prelude + body + "</script>"}});
}

// One call of "plugin:probe|echo" awaited by the page, timed in the page; after a warm-up.
void BM_CommandRoundTrip(benchmark::State& state) {
    const int calls = static_cast<int>(state.max_iterations);
    WebApp app({test_window("main", {shell::WebviewUrl::Kind::App, "bench.html"})}, bench_page(R"(
(async () => {
  for (let i = 0; i < 200; ++i) await ipc.invoke('plugin:probe|echo', { value: i });
  const times = [];
  for (let i = 0; i < )" + std::to_string(calls) + R"(; ++i) {
    const t = performance.now();
    await ipc.invoke('plugin:probe|echo', { value: i });
    times.push(performance.now() - t);
  }
  await report('times', times);
})();)"));
    if (app.run({"times"}) != 0) return state.SkipWithError("the page did not report");
    auto times = *app.probe().report("times", std::chrono::milliseconds(0));
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(times.at(i++).get<double>() / 1000.0);
}
BENCHMARK(BM_CommandRoundTrip)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Messages of about 100 bytes sent from a runtime thread as fast as they go, until the end notice.
void BM_ChannelMessagesPerSecond(benchmark::State& state) {
    constexpr int count = 200000;
    WebApp app({test_window("main", {shell::WebviewUrl::Kind::App, "bench.html"})}, bench_page(R"(
(async () => {
  const t = performance.now();
  let received = 0;
  const ch = new ipc.Channel(() => { ++received; });
  const ended = new Promise((resolve) => { ch.onend = resolve; });
  await ipc.invoke('plugin:probe|stream', { handler: ch, count: )" + std::to_string(count) + R"(, pad: 'p'.repeat(80) });
  await ended;
  await report('flood', { ms: performance.now() - t, received });
})();)"));
    if (app.run({"flood"}) != 0) return state.SkipWithError("the page did not report");
    auto flood = *app.probe().report("flood", std::chrono::milliseconds(0));
    for (auto _ : state) state.SetIterationTime(flood["ms"].get<double>() / 1000.0);
    state.SetItemsProcessed(flood["received"].get<std::int64_t>());
    if (flood["received"] != count) state.SkipWithError("messages were lost");
}
BENCHMARK(BM_ChannelMessagesPerSecond)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorbel::webtest
