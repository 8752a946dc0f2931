// Carries work from any thread to the GLib main context in post order, one wake-up per burst.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/backend/webkitgtk/glib_ptr.hpp"

namespace zorbel::shell::webkit {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
public:
    using Task = std::function<void()>;
    // Called on the main thread with whatever a task threw; the task's batch stops there.
    using Failure = std::function<void(std::exception_ptr)>;

    static std::shared_ptr<MainQueue> create(GMainContext* context, Failure on_failure);
    MainQueue(const MainQueue&) = delete;

    // Any thread. False (and the task is dropped) once the queue is closed.
    bool post(Task task);
    // Any thread. On the thread that runs the main context, outside a batch and with nothing queued, the
    // task runs at once: nothing posted before it can still be waiting, so the order is the same as
    // post()'s, one main-loop iteration sooner. Otherwise as post(). A task run at once may throw to the
    // caller, which is then on the main thread inside whatever guard it runs in.
    bool run_or_post(Task task);
    // Drops what is queued and refuses what comes later. The dropped tasks are destroyed on the caller's
    // thread, outside the lock.
    void close();

private:
    MainQueue(GMainContext* context, Failure on_failure);
    static gboolean drain(gpointer data);
    void run_batch();

    GMainContextPtr context_;
    Failure on_failure_;
    std::mutex mutex_;
    std::deque<Task> tasks_;
    bool scheduled_ = false;
    bool closed_ = false;
    bool running_ = false;  // main thread only: a batch is running
};

}  // namespace zorbel::shell::webkit
