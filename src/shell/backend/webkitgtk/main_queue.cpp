#include "shell/backend/webkitgtk/main_queue.hpp"

namespace zorbel::shell::webkit {

std::shared_ptr<MainQueue> MainQueue::create(GMainContext* context, Failure on_failure) {
    return std::shared_ptr<MainQueue>(new MainQueue(context, std::move(on_failure)));
}

MainQueue::MainQueue(GMainContext* context, Failure on_failure)
    : context_(g_main_context_ref(context ? context : g_main_context_default())), on_failure_(std::move(on_failure)) {}

bool MainQueue::post(Task task) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        tasks_.push_back(std::move(task));
        wake = !scheduled_;
        scheduled_ = true;
    }
    if (wake) {
        // The source keeps the queue alive until it has run, so a late wake-up never touches freed memory.
        GSourcePtr source(g_idle_source_new());
        g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
        g_source_set_callback(source.get(), &MainQueue::drain, new std::shared_ptr<MainQueue>(shared_from_this()),
                              [](gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
        g_source_attach(source.get(), context_.get());
    }
    return true;
}

bool MainQueue::run_or_post(Task task) {
    if (!running_ && g_main_context_is_owner(context_.get())) {
        bool idle = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            idle = tasks_.empty() && !scheduled_;
        }
        // Another thread may post from now on: its task was posted after this one, and runs after it.
        if (idle) {
            task();
            return true;
        }
    }
    return post(std::move(task));
}

void MainQueue::close() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(tasks_);
    }
}

gboolean MainQueue::drain(gpointer data) {
    (*static_cast<std::shared_ptr<MainQueue>*>(data))->run_batch();
    return G_SOURCE_REMOVE;
}

void MainQueue::run_batch() {
    std::deque<Task> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(tasks_);
        // Work posted while this batch runs gets a wake-up of its own and runs after it.
        scheduled_ = false;
    }
    // A task may run a nested main loop (a modal dialog) in which another batch runs: when that one
    // ends, this one is still running.
    const bool outer = running_;
    running_ = true;
    for (auto& task : batch) {
        try {
            task();
        } catch (...) {
            running_ = outer;
            // An exception must not unwind through GLib's frames: hand it over and drop the rest.
            if (on_failure_) on_failure_(std::current_exception());
            return;
        }
    }
    running_ = outer;
}

}  // namespace zorbel::shell::webkit
