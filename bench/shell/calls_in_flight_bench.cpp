// One page with a million calls in flight at once, in a real window: how long the program's main loop
// stalls (the longest gap between turns of a 1 ms timer) and is held in all, the peak resident memory of
// the program and of the page's web process, and how long the page waits until every call has settled;
// beside the same page holding as many promises that it settles itself. The command keeps every call
// until none has come for 300 ms, then answers them all.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "web_app.hpp"

namespace zorbel::webtest {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int calls = 1000000;

// Resident bytes of process `pid`.
std::size_t resident(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::size_t pages = 0, resident_pages = 0;
    statm >> pages >> resident_pages;
    return resident_pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The name, parent and start time of process `pid`; an empty name when it has gone.
struct ProcessFacts {
    std::string name;
    pid_t parent = 0;
    unsigned long long started = 0;
};
ProcessFacts facts_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return {};
    ProcessFacts out{line.substr(open + 1, close - open - 1)};
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    rest >> field >> out.parent;
    // Fields 5 to 21, then the start time (field 22).
    for (int i = 5; i <= 21; ++i) rest >> field;
    rest >> out.started;
    return out;
}

// The newest web process this program started, whoever launched it for the program.
pid_t web_process() {
    pid_t newest = 0;
    unsigned long long newest_start = 0;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    while (dirent* entry = readdir(proc.get())) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        const ProcessFacts process = pid > 0 ? facts_of(pid) : ProcessFacts{};
        if (process.name != "WebKitWebProces" || process.started < newest_start) continue;
        for (pid_t up = process.parent; up > 1; up = facts_of(up).parent) {
            if (up != getpid()) continue;
            newest = pid;
            newest_start = process.started;
            break;
        }
    }
    return newest;
}

// Main thread only, but for the peaks, which the sampling thread writes.
struct Measure {
    bool measuring = false;
    Clock::time_point last_tick, last_arrival;
    Clock::duration longest_gap{}, late{};
    std::vector<shell::Invoke> held;
    std::atomic<bool> sampling{false};
    std::atomic<std::size_t> program_peak{0}, web_peak{0};
    std::size_t program_start = 0, web_start = 0;
};

shell::Plugin parking_plugin(Measure& m) {
    return *shell::PluginBuilder("park")
                .invoke_handler([&m](shell::Invoke& call) {
                    if (call.command() == "hold") {
                        m.last_arrival = Clock::now();
                        m.held.push_back(std::move(call));
                        return true;
                    }
                    m.measuring = call.command() == "start";
                    m.sampling = m.measuring;
                    m.last_tick = Clock::now();
                    call.resolve(nullptr);
                    return true;
                })
                .build();
}

// The page makes a million calls with `call`, holds them, and reports once every one has settled.
void flood(benchmark::State& state, const std::string& call) {
    Measure m;
    std::string page = std::string("<script>") + page_prelude + R"(
(async () => {
  await ipc.invoke('plugin:park|start');
  const t = performance.now();
  const calls = new Array(CALLS);
  for (let i = 0; i < CALLS; ++i) calls[i] = CALL.then(() => 1, () => 0);
  const sent = performance.now() - t;
  let answered = 0;
  for (const v of await Promise.all(calls)) answered += v;
  const settled = performance.now() - t;
  await ipc.invoke('plugin:park|stop');
  await report('flood', { sent, settled, answered });
})();
</script>)";
    for (auto at = page.find("CALLS"); at != std::string::npos; at = page.find("CALLS")) page.replace(at, 5, std::to_string(calls));
    page.replace(page.find("CALL."), 4, call);
    WebApp app({test_window("main", {shell::WebviewUrl::Kind::App, "flood.html"})},
               std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/flood.html", page}}), {parking_plugin(m)});
    // The loop's turns, and the answers once no call has come for a while.
    g_timeout_add(1, +[](gpointer data) -> gboolean {
        auto& m = *static_cast<Measure*>(data);
        const auto now = Clock::now();
        if (m.measuring) {
            m.longest_gap = std::max(m.longest_gap, now - m.last_tick);
            m.late += std::max(Clock::duration{}, now - m.last_tick - std::chrono::milliseconds(2));
        }
        m.last_tick = now;
        if (!m.held.empty() && now - m.last_arrival > std::chrono::milliseconds(300)) {
            for (auto& call : m.held) call.resolve(true);
            m.held.clear();
            m.last_tick = Clock::now();
        }
        return G_SOURCE_CONTINUE;
    }, &m);
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        pid_t web = 0;
        bool started = false;
        while (!done) {
            if (!m.sampling && !started) {
                web = web_process();
                if (web) m.web_start = resident(web);
                m.program_start = resident(getpid());
            } else if (m.sampling) {
                started = true;
                m.program_peak = std::max(m.program_peak.load(), resident(getpid()));
                if (web) m.web_peak = std::max(m.web_peak.load(), resident(web));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const int code = app.run({"flood"}, {}, std::chrono::seconds(600));
    done = true;
    sampler.join();
    if (code != 0) return state.SkipWithError("the page did not report");
    auto flood = *app.probe().report("flood", std::chrono::milliseconds(0));
    for (auto _ : state) state.SetIterationTime(flood["settled"].get<double>() / 1000.0);
    state.counters["stall_ms"] = std::chrono::duration<double, std::milli>(m.longest_gap).count();
    // The time the loop was held in all: what its 1 ms timer came late, beyond a millisecond each turn.
    state.counters["held_ms"] = std::chrono::duration<double, std::milli>(m.late).count();
    state.counters["size_program_peak_growth"] = static_cast<double>(m.program_peak - std::min(m.program_peak.load(), m.program_start));
    state.counters["size_web_process_peak_growth"] = static_cast<double>(m.web_peak - std::min(m.web_peak.load(), m.web_start));
    state.counters["sent_ms"] = flood["sent"].get<double>();
    state.counters["size_web_process_peak"] = static_cast<double>(m.web_peak);
    state.counters["answered"] = flood["answered"].get<double>();
}
void BM_MillionCallsInFlight(benchmark::State& state) { flood(state, "ipc.invoke('plugin:park|hold')"); }
BENCHMARK(BM_MillionCallsInFlight)->Name("ours/million_calls_in_flight")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor: the same page holding a million promises it rejects itself, as a refused call is rejected.
void BM_MillionPromisesOfThePage(benchmark::State& state) {
    flood(state, "Promise.reject('too many calls in flight: at most 10000 per page')");
}
BENCHMARK(BM_MillionPromisesOfThePage)->Name("peer:page_alone/million_calls_in_flight")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorbel::webtest
