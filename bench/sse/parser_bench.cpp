// Event-stream parser throughput on a 2 MB stream of 100-byte events fed in chunks of 1 byte, 1 KiB
// and 64 KiB, in wall-clock time. "ours/parse" hands each event to a consumer that counts it and keeps its
// id, as peer-eventsource-parser.mjs does with the npm eventsource-parser on the same stream at the same
// splits (its figures come under "peer:eventsource_parser/parse"). ParserThroughputIntoVector
// collects each chunk's events in a vector, as the parser's first benchmark did.
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "event_stream_body.hpp"
#include "plugins/sse/event_stream_parser.hpp"

namespace zorbel::sse {
namespace {

constexpr int stream_events = 20'000;

void ParserThroughput(benchmark::State& state) {
    const std::string body = bench::stream_body(stream_events);
    const auto split = static_cast<std::size_t>(state.range(0));
    int dispatched = 0;
    LastEventId last_id;
    auto count = [&](ServerEvent&& event) {
        ++dispatched;
        last_id = event.id;
        return true;
    };
    for (auto _ : state) {
        EventStreamParser parser;
        dispatched = 0;
        for (std::size_t at = 0; at < body.size(); at += split)
            if (!parser.feed(std::string_view(body).substr(at, split), EventSink(count)))
                return state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(last_id);
    }
    if (dispatched != stream_events || last_id != std::to_string(stream_events - 1)) state.SkipWithError("events lost");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(ParserThroughput)->Name("ours/parse")->Arg(1)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void ParserThroughputIntoVector(benchmark::State& state) {
    const std::string body = bench::stream_body(stream_events);
    const auto split = static_cast<std::size_t>(state.range(0));
    std::vector<ServerEvent> events;
    std::size_t dispatched = 0;
    for (auto _ : state) {
        EventStreamParser parser;
        dispatched = 0;
        for (std::size_t at = 0; at < body.size(); at += split) {
            events.clear();
            if (!parser.feed(std::string_view(body).substr(at, split), events)) return state.SkipWithError("parse failed");
            dispatched += events.size();
        }
        benchmark::DoNotOptimize(events.data());
    }
    if (dispatched != stream_events) state.SkipWithError("events lost");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(ParserThroughputIntoVector)->Arg(1)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zorbel::sse
