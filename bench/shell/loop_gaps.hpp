// The main loop's longest iteration, for the benchmarks in the real window. A GLib source of the highest
// priority records the loop's gaps: from its check (after the poll) to its next prepare is the time the
// loop spent dispatching. Beside that wall-clock time it records the main thread's CPU time over the same
// span: on a loaded machine the two differ by the time the thread waited for a core or for the X server.
#pragma once

#include <glib.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace zorbel::webtest {

// Main thread only, but for the figures, which the benchmark reads after the loop has ended.
class LoopGaps {
public:
    LoopGaps() {
        static GSourceFuncs funcs{&LoopGaps::prepare, &LoopGaps::check, &LoopGaps::dispatch, nullptr, nullptr, nullptr};
        source_ = reinterpret_cast<Source*>(g_source_new(&funcs, sizeof(Source)));
        source_->self = this;
        // Before every other source in each iteration, so that its check and prepare bracket the dispatch.
        g_source_set_priority(&source_->base, G_PRIORITY_HIGH - 1000);
        g_source_attach(&source_->base, nullptr);
    }
    ~LoopGaps() {
        g_source_destroy(&source_->base);
        g_source_unref(&source_->base);
    }
    LoopGaps(const LoopGaps&) = delete;

    // Main thread: forget what was seen so far.
    void restart() {
        longest_us_ = 0;
        longest_cpu_us_ = 0;
        over_16ms_ = 0;
        last_check_us_ = 0;
    }
    double longest_ms() const { return static_cast<double>(longest_us_.load()) / 1000.0; }
    double longest_cpu_ms() const { return static_cast<double>(longest_cpu_us_.load()) / 1000.0; }
    std::int64_t over_16ms() const { return over_16ms_.load(); }

private:
    struct Source {
        GSource base;
        LoopGaps* self;
    };
    static gint64 thread_cpu_us() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<gint64>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    }
    static gboolean prepare(GSource* source, gint* timeout) {
        auto* self = reinterpret_cast<Source*>(source)->self;
        const gint64 now = g_get_monotonic_time();
        if (self->last_check_us_ != 0) {
            const gint64 gap = now - self->last_check_us_;
            if (gap > self->longest_us_) self->longest_us_ = gap;
            if (gap > 16000) ++self->over_16ms_;
            const gint64 cpu = thread_cpu_us() - self->last_check_cpu_us_;
            if (cpu > self->longest_cpu_us_) self->longest_cpu_us_ = cpu;
        }
        *timeout = -1;
        return FALSE;
    }
    static gboolean check(GSource* source) {
        auto* self = reinterpret_cast<Source*>(source)->self;
        self->last_check_us_ = g_get_monotonic_time();
        self->last_check_cpu_us_ = thread_cpu_us();
        return FALSE;
    }
    static gboolean dispatch(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

    Source* source_ = nullptr;
    gint64 last_check_us_ = 0;
    gint64 last_check_cpu_us_ = 0;
    std::atomic<gint64> longest_us_{0};
    std::atomic<gint64> longest_cpu_us_{0};
    std::atomic<std::int64_t> over_16ms_{0};
};

}  // namespace zorbel::webtest
