// The span a benchmark page marks with its reports "begin" and "done": the main loop's longest
// iteration and the processes' memory peaks over it, what the page reported at "done", and the same
// figures as a benchmark's counters.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

#include "process_figures.hpp"
#include "web_app.hpp"

namespace zorbel::webtest {

struct PageSpan {
    Json page;  // the value of the report "done"
    double longest_ms = 0;
    double longest_cpu_ms = 0;
    MemoryPeaks memory;
};

// Runs `app` until its page reports "done"; nullopt when it ends otherwise or `timeout` passes first.
std::optional<PageSpan> measure_page_span(WebApp& app, std::chrono::seconds timeout);

// The loop's longest iteration (wall and CPU time) and the growth of both processes' peak memory.
void span_counters(benchmark::State& state, const PageSpan& span);

}  // namespace zorbel::webtest
