// What requests a page describes and never sends cost, and that they go with their page: heap in use
// (the allocator's own count, not the process's resident size) after a page described 20,000 fetches,
// and after it navigated away.
#include <benchmark/benchmark.h>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's interface; g++ 12 ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <cstddef>
#include <cstdlib>

#include "config/http_scope.hpp"
#include "shell/published/published.hpp"
#include "testing/test_app.hpp"

namespace zorbel::shell {
namespace {

// Hands every "http" command the program's HTTP scope, as the grants do.
class HttpScope final : public Authority {
public:
    HttpScope() : scope_(config::http_scope({"https://api.zorbel.com", "https://api.quillet.com"})) {}
    support::Expected<Admission, std::string> check(std::string_view key, const Caller&) const override {
        if (key.starts_with("plugin:http|")) return Admission{&scope_};
        return Admission{};
    }

private:
    CommandScope scope_;
};

// Bytes the program holds from the allocator: the sanitizer's own count in a sanitizer build, whose
// allocator bypasses malloc's arenas.
double heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<double>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<double>(mallinfo2().uordblks);
#endif
}

void BM_UnsentFetchesGoWithTheirPage(benchmark::State& state) {
    constexpr int count = 20000;
    testing::TestAppOptions options;
    options.access = std::make_shared<HttpScope>();
    testing::TestApp app({published::http_plugin()}, options);
    const Json describe = {{"clientConfig", {{"method", "GET"}, {"url", "http://localhost:5173/echo"},
                                             {"headers", Json::array({Json::array({"X-Padding", std::string(64, 'p')})})}}}};
    double described = 0, retained = 0;
    for (auto _ : state) {
        const double before = heap_in_use();
        for (int i = 0; i < count; ++i)
            if (!app.invoke("plugin:http|fetch", describe).ok) return state.SkipWithError("fetch was refused");
        described = heap_in_use() - before;
        app.backend().navigate("main");
        retained = heap_in_use() - before;
    }
    state.counters["bytes_per_unsent_fetch"] = described / count;
    state.counters["bytes_kept_after_navigation"] = retained;
}
BENCHMARK(BM_UnsentFetchesGoWithTheirPage)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorbel::shell
