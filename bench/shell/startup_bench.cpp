// Start-up of the program beside the floor, a minimal WebKitGTK program showing the same address in a
// window of the same title and size: process start to the MapNotify of that window, and the main
// process's resident memory, thread count and wake-ups 3 s after it. When the address is on a loopback port that
// is free, a small page is served there for both, so both load a page, not an error.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.hpp"
#include "page_server.hpp"
#include "shell/window_config.hpp"
#include "web_app.hpp"
#include "x11_probe.hpp"

extern char** environ;

namespace zorbel::webtest {
namespace {

using Clock = std::chrono::steady_clock;

struct MainWindow {
    std::string url, title, width, height;
};

// The program's main window as its configuration record has it.
const MainWindow& main_window() {
    static const MainWindow window = [] {
        auto context = config::build_app_context();
        for (const auto& w : context.config.app.windows)
            if (w.label == "main")
                return MainWindow{shell::load_address(w.url), w.title, std::to_string(static_cast<int>(w.width)),
                                  std::to_string(static_cast<int>(w.height))};
        throw std::runtime_error("the configuration has no main window");
    }();
    return window;
}

// Serves the main window's address when it names a free port of 127.0.0.1 ("localhost" included);
// otherwise both programs load whatever is there, or fail to, alike.
void serve_main_page() {
    static std::unique_ptr<PageServer> server = []() -> std::unique_ptr<PageServer> {
        const std::string& url = main_window().url;
        for (std::string host : {"http://localhost:", "http://127.0.0.1:"}) {
            if (!url.starts_with(host)) continue;
            std::size_t end = url.find('/', host.size());
            int port = std::atoi(url.substr(host.size(), end - host.size()).c_str());
            try {
                auto s = std::make_unique<PageServer>("127.0.0.1", static_cast<std::uint16_t>(port));
                s->page(end == std::string::npos ? "/" : url.substr(end, url.find_first_of("?#", end) - end),
                        "<!doctype html><title>start</title><p>start-up page</p>");
                return s;
            } catch (const std::exception&) {
                return nullptr;
            }
        }
        return nullptr;
    }();
}

// ZORBEL_BENCH_PROGRAM, when set, names the program to start instead of this build's (to compare builds).
std::vector<std::string> command(bool ours) {
    if (ours) {
        const char* other = std::getenv("ZORBEL_BENCH_PROGRAM");
        return {other && *other ? other : ZORBEL_PROGRAM};
    }
    const auto& w = main_window();
    return {ZORBEL_PEER_PROGRAM, w.url, w.title, w.width, w.height};
}

// "VmRSS" in bytes and "Threads" of process `pid`.
std::pair<double, double> memory_and_threads(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    double rss = 0, threads = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) rss = std::stod(line.substr(6)) * 1024;
        if (line.starts_with("Threads:")) threads = std::stod(line.substr(8));
    }
    return {rss, threads};
}

// CPU time (user and system) process `pid` has used so far, in seconds: on a loaded machine a steadier
// figure than the wall-clock time.
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold spaces: utime and stime
    // are the 12th and 13th of them.
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Context switches of every thread of process `pid` so far: each is a wake-up (or a preemption).
double context_switches(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stod(line.substr(line.find(':') + 1));
    }
    return total;
}

// One start of the program or the peer, ended by closing its window as a window manager does.
struct Started {
    double seconds_to_map = 0;
    double cpu_seconds_to_map = 0;  // the main process's own
    double rss = 0, threads = 0;
    double wakeups_per_second = 0;  // from 1 s to 3 s after the map, when start-up work is done
};
std::optional<Started> start_once(bool ours, X11Probe& probe, Display* display, bool measure_memory) {
    auto args = command(ours);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const auto start = Clock::now();
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
    std::optional<::Window> mapped;
    const std::string& title = main_window().title;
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
        if (event.type == MapNotify && probe.pid(event.xmap.window) == pid && probe.title(event.xmap.window) == title)
            mapped = event.xmap.window;
    }
    Started out;
    out.seconds_to_map = std::chrono::duration<double>(Clock::now() - start).count();
    out.cpu_seconds_to_map = cpu_seconds(pid);
    if (mapped && measure_memory) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double before = context_switches(pid);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        out.wakeups_per_second = (context_switches(pid) - before) / 2;
        std::tie(out.rss, out.threads) = memory_and_threads(pid);
    }
    if (mapped) probe.close(*mapped);
    else kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (!mapped) return std::nullopt;
    return out;
}

struct XConnection {
    Display* display = XOpenDisplay(nullptr);
    ~XConnection() {
        if (display) XCloseDisplay(display);
    }
};

// What every start needs: the scratch home, the served page, and a connection told of every top-level
// window that is mapped. False without a display.
bool prepare(XConnection& d) {
    use_scratch_home();
    serve_main_page();
    if (!d.display) return false;
    XSelectInput(d.display, DefaultRootWindow(d.display), SubstructureNotifyMask);
    return true;
}

void BM_StartToMainWindowMapped(benchmark::State& state, bool ours) {
    XConnection d;
    if (!prepare(d)) return state.SkipWithError("no X display");
    X11Probe probe;
    double cpu = 0;
    for (auto _ : state) {
        auto started = start_once(ours, probe, d.display, false);
        if (!started) return state.SkipWithError("the main window was not mapped");
        state.SetIterationTime(started->seconds_to_map);
        cpu += started->cpu_seconds_to_map;
    }
    state.counters["cpu_ms_main_process"] = cpu * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_StartToMainWindowMapped, ours, true)
    ->Name("ours/start_to_main_window_mapped")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToMainWindowMapped, peer, false)
    ->Name("peer:minimal_webkitgtk/start_to_main_window_mapped")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The main process's resident memory 3 s after its window was mapped, in bytes ("size_rss"), its
// threads then, and how often its threads woke up in the 2 s before.
void BM_MemoryAfterMap(benchmark::State& state, bool ours) {
    XConnection d;
    if (!prepare(d)) return state.SkipWithError("no X display");
    X11Probe probe;
    Started started;
    for (auto _ : state) {
        auto once = start_once(ours, probe, d.display, true);
        if (!once) return state.SkipWithError("the main window was not mapped");
        started = *once;
        state.SetIterationTime(once->seconds_to_map);
    }
    state.counters["size_rss"] = started.rss;
    state.counters["threads"] = started.threads;
    state.counters["idle_wakeups_per_s"] = started.wakeups_per_second;
}
BENCHMARK_CAPTURE(BM_MemoryAfterMap, ours, true)
    ->Name("ours/rss_3s_after_map")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemoryAfterMap, peer, false)
    ->Name("peer:minimal_webkitgtk/rss_3s_after_map")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorbel::webtest
