// The figures behind inline_body_limit (shell/page_router.hpp): what reading a call's JSON arguments
// costs by size, and what a call costs, round trip through the headless back end, with a body just at
// the limit (read on the main thread) and just above it (read on the shell's runtime).
#include <benchmark/benchmark.h>

#include "shell/page_router.hpp"
#include "testing/test_app.hpp"

namespace zorbel::shell {
namespace {

// Arguments whose JSON text is exactly `size` bytes: numbers and short strings, as pages send them,
// padded with one string.
Json arguments_of_size(std::size_t size) {
    Json values = Json::array();
    const Json filler = {{"values", values}, {"pad", ""}};
    std::size_t written = filler.dump().size();
    for (int i = 0; written + 24 < size; ++i) {
        Json item = i % 2 ? Json("text " + std::to_string(i)) : Json(1000000 + i);
        written += item.dump().size() + (values.empty() ? 0 : 1);
        values.push_back(std::move(item));
    }
    Json args = {{"values", std::move(values)}, {"pad", ""}};
    args["pad"] = std::string(size - args.dump().size(), 'p');
    return args;
}

void BM_ParseCallArguments(benchmark::State& state) {
    const std::string text = arguments_of_size(static_cast<std::size_t>(state.range(0))).dump();
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCallArguments)->Name("ours/parse_call_arguments")->Arg(1 << 10)->Arg(16 << 10)->Arg(64 << 10)->Arg(256 << 10)->Unit(benchmark::kMicrosecond);

void BM_CallRoundTrip(benchmark::State& state) {
    testing::TestApp app({});
    const Json args = arguments_of_size(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto reply = app.invoke("plugin:app|version", args);
        if (!reply.ok) return state.SkipWithError("the call failed");
    }
}
BENCHMARK(BM_CallRoundTrip)->Name("ours/headless_call_round_trip")->Arg(inline_body_limit)->Arg(inline_body_limit + 1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zorbel::shell
