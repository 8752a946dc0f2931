// Event-stream client costs: events per second from a loopback server to a page channel, and what
// 100 open streams cost in memory and threads. The parser alone is measured in parser_bench.cpp.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "event_stream_body.hpp"
#include "plugins/sse/lib.hpp"
#include "testing/test_app.hpp"
#include "stream_server.hpp"

namespace zorbel::sse {
namespace {

using namespace std::chrono_literals;
using testing::Exchange;
using testing::StreamServer;
using testing::stream_head;

long proc_status(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

// Memory and threads of this process while 100 streams are open. The server runs in a child
// process so that only the client side is measured.
void OpenStreamsMemory(benchmark::State& state) {
    constexpr int streams = 100;
    int port_pipe[2];
    if (::pipe(port_pipe) != 0) return state.SkipWithError("pipe");
    pid_t child = ::fork();
    if (child == 0) {
        StreamServer server;
        server.route("/held", [](Exchange& ex) {
            if (ex.write(stream_head() + "data: hello\n\n")) ex.wait_for_close();
        });
        std::uint16_t port = server.port();
        (void)!::write(port_pipe[1], &port, sizeof port);
        ::pause();
        ::_exit(0);
    }
    std::uint16_t port = 0;
    if (::read(port_pipe[0], &port, sizeof port) != sizeof port) return state.SkipWithError("no server");
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/held";

    for (auto _ : state) {
        shell::testing::TestApp app({plugin_init()});
        std::vector<shell::testing::PageChannel> channels;
        for (int i = 0; i < streams; ++i) {
            channels.push_back(app.page_channel());
            app.invoke("plugin:sse|registerListener", {{"event", "m"}, {"handler", channels.back().arg()}});
        }
        // One stream first, so the engine and its thread exist before the baseline is taken.
        app.invoke("plugin:sse|start_sse", {{"config", {{"url", url}}}, {"channelId", channels[0].id()}});
        channels[0].next(10s);
        channels[0].next(10s);
        const long rss_before = proc_status("VmRSS"), threads_before = proc_status("Threads");
        for (int i = 1; i < streams; ++i)
            app.invoke("plugin:sse|start_sse", {{"config", {{"url", url}}}, {"channelId", channels[i].id()}});
        for (int i = 1; i < streams; ++i) {
            channels[i].next(10s);  // open
            channels[i].next(10s);  // hello
        }
        const long rss_after = proc_status("VmRSS"), threads_after = proc_status("Threads");
        state.counters["rss_kib_per_stream"] = double(rss_after - rss_before) / (streams - 1);
        state.counters["threads_added"] = double(threads_after - threads_before);
        for (auto& c : channels) app.invoke("plugin:sse|stop_sse", {{"channelId", c.id()}});
        for (auto& c : channels) app.invoke("plugin:sse|removeListener", {{"channelId", c.id()}});
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
}
BENCHMARK(OpenStreamsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void EndToEndEvents(benchmark::State& state) {
    constexpr int events = 20'000;
    const std::string body = bench::stream_body(events);
    StreamServer server;
    server.route("/events", [&](Exchange& ex) {
        if (ex.write(stream_head())) ex.write(body);
    });
    shell::testing::TestApp app({plugin_init()});
    auto channel = app.page_channel();
    app.invoke("plugin:sse|registerListener", {{"event", "m"}, {"handler", channel.arg()}});
    for (auto _ : state) {
        app.invoke("plugin:sse|start_sse", {{"config", {{"url", server.url("/events")}}}, {"channelId", channel.id()}});
        int received = 0;
        for (;;) {
            auto message = channel.next(30s);
            if (!message) return state.SkipWithError("stream stalled");
            if (message->find("\"sse-event-error\"") != std::string::npos) break;
            ++received;
        }
        if (received != events + 1) state.SkipWithError("events lost");
    }
    state.SetItemsProcessed(state.iterations() * events);
    app.invoke("plugin:sse|removeListener", {{"channelId", channel.id()}});
}
BENCHMARK(EndToEndEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zorbel::sse
