/*
 * Measures the stretch between a page's reports "begin" and "done": a report hook set before the
 * app runs starts the memory peaks and restarts the loop-gap source at "begin", and at "done" it
 * takes the longest iterations and stops the peaks. span_counters then turns those figures into
 * benchmark counters.
 */
#include "page_span.hpp"

#include <algorithm>

namespace zorbel::webtest {

std::optional<PageSpan> measure_page_span(WebApp& app, std::chrono::seconds timeout) {
    LoopGaps gaps;
    PageSpan span;
    // The hook captures `gaps` and `span` by reference, so it is cleared after the run, before
    // they go out of scope.
    app.probe().on_report = [&](const std::string& name, const Json&) {
        if (name == "begin") {
            span.memory.start();
            gaps.restart();
        } else if (name == "done") {
            span.longest_ms = gaps.longest_ms();
            span.longest_cpu_ms = gaps.longest_cpu_ms();
            span.memory.stop();
        }
    };
    const int code = app.run({"done"}, {}, timeout);
    app.probe().on_report = nullptr;
    if (code != 0) return std::nullopt;
    // A zero code means the run saw "done", so the report is read without waiting.
    span.page = *app.probe().report("done", std::chrono::milliseconds(0));
    return span;
}

void span_counters(benchmark::State& state, const PageSpan& span) {
    const auto growth_mib = [](std::size_t peak, std::size_t before) {
        // A peak below the start figure (say 90 MiB after 100 MiB) gives 0 instead of wrapping the
        // unsigned subtraction.
        return static_cast<double>(peak - std::min(peak, before)) / (1024.0 * 1024.0);
    };
    state.counters["longest_loop_iteration_ms"] = span.longest_ms;
    state.counters["longest_loop_iteration_cpu_ms"] = span.longest_cpu_ms;
    state.counters["peak_growth_MiB"] = growth_mib(span.memory.ours_peak, span.memory.ours_before);
    state.counters["web_peak_growth_MiB"] = growth_mib(span.memory.web_peak, span.memory.web_before);
}

}  // namespace zorbel::webtest
