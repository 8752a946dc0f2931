// What the WebKitGTK benchmarks measure of the processes they run: the main loop's longest
// iteration, and the resident memory of this process and of the engine's web processes.
#pragma once

#include <glib.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zorbel::webtest {

// The main loop's longest iteration: a GLib source of the highest priority whose check (after the poll)
// and next prepare bracket the time the loop spent dispatching, with the main thread's CPU time over the
// same span beside it (on a loaded machine the two differ by the time the thread waited for a core or
// for the X server). Main thread only, but for the figures, which the benchmark reads after the loop
// has ended.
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

// The resident memory of this process and of its web processes: at start(), and their peaks from then
// until stop().
struct MemoryPeaks {
    void start();
    void stop();
    std::size_t ours_before = 0, ours_peak = 0, web_before = 0, web_peak = 0;
    std::vector<pid_t> web;
};

// A figure of /proc/<pid>/status in bytes ("VmRSS", "VmHWM"); 0 when unreadable.
std::size_t status_bytes(pid_t pid, std::string_view field);
// Starts a new peak for VmHWM.
void reset_peak(pid_t pid);
// The engine's web processes started under this one.
std::vector<pid_t> web_processes();

}  // namespace zorbel::webtest
