// A large response body read by a page through the HTTP plugin on real WebKitGTK, as the front end
// reads one: "fetch", "fetch_send", then "fetch_read_body" viewed as bytes. The server is a child
// process on loopback, so this process holds only the shell's side; its peak resident memory over
// the reads, and the web process's, are reported as multiples of the body. The same body as a JSON
// array of numbers (the form byte results took before the binary reply) is measured for comparison.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "process_figures.hpp"
#include "shell/published/published.hpp"
#include "web_app.hpp"

namespace zorbel::webtest {
namespace {

constexpr std::size_t body_size = std::size_t{100} << 20;

// A loopback server in a child process: every request is answered with `body_size` bytes of a
// pattern. The child only makes system calls, so forking this threaded process is safe.
class BodyServer {
public:
    BodyServer() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 8) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0)
            return;
        port_ = ntohs(at.sin_port);
        std::string chunk(1 << 20, '\0');
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i % 251);
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                 std::to_string(body_size) + "\r\nConnection: close\r\n\r\n";
        pid_ = ::fork();
        if (pid_ != 0) {
            ::close(fd);
            return;
        }
        // A client that hangs up early ends that answer, not the server.
        ::signal(SIGPIPE, SIG_IGN);
        for (;;) {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) ::_exit(0);
            char request[4096];
            std::size_t have = 0;
            // The request head ends with an empty line; a GET has no body.
            while (have < sizeof request) {
                const ssize_t n = ::read(c, request + have, sizeof request - have);
                if (n <= 0) break;
                have += static_cast<std::size_t>(n);
                if (memmem(request, have, "\r\n\r\n", 4)) break;
            }
            bool ok = ::write(c, head.data(), head.size()) == static_cast<ssize_t>(head.size());
            for (std::size_t sent = 0; ok && sent < body_size;) {
                const ssize_t n = ::write(c, chunk.data(), std::min(chunk.size(), body_size - sent));
                ok = n > 0;
                if (ok) sent += static_cast<std::size_t>(n);
            }
            ::close(c);
        }
    }
    ~BodyServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::uint16_t port() const { return pid_ > 0 ? port_ : 0; }

private:
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// Admits every call; the HTTP plugin's calls carry a scope of loopback URLs.
class LoopbackScope final : public shell::Authority {
public:
    support::Expected<shell::Admission, std::string> check(std::string_view key, const shell::Caller&) const override {
        return shell::Admission{key.starts_with("plugin:http|") ? &scope_ : nullptr};
    }

private:
    shell::CommandScope scope_{{shell::Json{{"url", "http://127.0.0.1:*"}}}, {}};
};

// What a run of reads showed: the page's report, and each process's memory when the page was ready
// and at its peak since.
struct Run {
    int code = 0;
    Json result;
    MemoryPeaks memory;
};

// A page that reads the body `reads` times with `read_body` (statements that leave `body`, a
// Uint8Array, as the front end makes one), timing each read.
Run run_reads(const std::string& read_body, int reads, std::vector<shell::Plugin> extra = {},
              std::shared_ptr<const shell::Authority> access = {}) {
    const std::string page = std::string("<script>") + page_prelude + R"(
(async () => {
  await report('ready', true);
  const times = [];
  for (let i = 0; i < )" + std::to_string(reads) + R"(; ++i) {
    const t = performance.now();
    )" + read_body + R"(
    times.push(performance.now() - t);
    if (body.length !== )" + std::to_string(body_size) + R"() return report('body', { error: 'wrong length ' + body.length });
  }
  await report('body', { times });
})().catch((e) => report('body', { error: String(e) }));
</script>)";
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/bench.html", page}});
    WebApp app({test_window("main", {shell::WebviewUrl::Kind::App, "bench.html"})}, assets, std::move(extra),
               std::move(access));
    Run run;
    app.probe().on_report = [&](const std::string& name, const Json&) {
        if (name == "ready") run.memory.start();
    };
    run.code = app.run({"body"}, [&] { run.memory.stop(); }, std::chrono::seconds(900));
    if (run.code == 0) run.result = *app.probe().report("body", std::chrono::milliseconds(0));
    return run;
}

// The page's time per read; peaks of this process (the shell) and of the web process, whole and as
// growth since the page was ready, as multiples of the body.
void report_run(benchmark::State& state, const Run& run) {
    if (run.code != 0) return state.SkipWithError("the page did not report");
    if (!run.result.contains("times")) return state.SkipWithError(run.result.dump().c_str());
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(run.result["times"].at(i++).get<double>() / 1000.0);
    state.SetBytesProcessed(static_cast<std::int64_t>(body_size) * state.iterations());
    const double body = static_cast<double>(body_size);
    auto growth = [](std::size_t peak, std::size_t before) { return static_cast<double>(peak - std::min(peak, before)); };
    state.counters["peak_rss_x_body"] = static_cast<double>(run.memory.ours_peak) / body;
    state.counters["peak_growth_x_body"] = growth(run.memory.ours_peak, run.memory.ours_before) / body;
    state.counters["web_peak_rss_x_body"] = static_cast<double>(run.memory.web_peak) / body;
    state.counters["web_peak_growth_x_body"] = growth(run.memory.web_peak, run.memory.web_before) / body;
}

// One iteration: "fetch", "fetch_send" and "fetch_read_body" of one 100 MiB body from loopback.
void BM_FetchReadBody(benchmark::State& state) {
    BodyServer server;
    if (!server.port()) return state.SkipWithError("no loopback server");
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/body";
    report_run(state, run_reads(R"(
    const rid = await ipc.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: ')" + url + R"(', headers: [], data: null } });
    const head = await ipc.invoke('plugin:http|fetch_send', { rid });
    const body = new Uint8Array(await ipc.invoke('plugin:http|fetch_read_body', { rid: head.rid }));)",
                                static_cast<int>(state.max_iterations), {shell::published::http_plugin()},
                                std::make_shared<LoopbackScope>()));
}
BENCHMARK(BM_FetchReadBody)->Name("ours/fetch_read_body_100MiB")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The same body made by a command and handed over as raw bytes: the bridge's share of the time above.
void BM_BodyAsRawBytes(benchmark::State& state) {
    report_run(state, run_reads(R"(
    const body = new Uint8Array(await ipc.invoke('plugin:probe|bytes', { size: )" + std::to_string(body_size) + R"( }));)",
                                static_cast<int>(state.max_iterations)));
}
BENCHMARK(BM_BodyAsRawBytes)->Name("raw_bytes_reply_100MiB")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The same body as a JSON array of numbers, the form byte results took before they had a binary reply:
// for comparison only (one slow iteration).
void BM_BodyAsJsonNumbers(benchmark::State& state) {
    report_run(state, run_reads(R"(
    const body = new Uint8Array(await ipc.invoke('plugin:probe|bytes_json', { size: )" + std::to_string(body_size) + R"( }));)",
                                static_cast<int>(state.max_iterations)));
}
BENCHMARK(BM_BodyAsJsonNumbers)->Name("json_number_array_100MiB")->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorbel::webtest
