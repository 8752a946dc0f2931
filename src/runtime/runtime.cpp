/*
 * Runtime internals: workers started once, on demand; teardown that marks the runtime dead before
 * stopping; and the logger for detached tasks that fail.
 */
#include "runtime/runtime.hpp"

#include "support/log_line.hpp"

namespace zorbel::runtime {

// A null exception_ptr means the task finished normally; rethrowing is how the message is reached.
void LogFailure::operator()(std::exception_ptr error) const {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        support::log_line(stderr, what + " failed: " + e.what());
    } catch (...) {
        support::log_line(stderr, what + " failed");
    }
}

// With threads 0, hardware_concurrency 0 (unknown) or 1 gives 2 workers, 8 gives 8; the work guard
// keeps run() from returning while the queue is empty.
Runtime::Runtime(std::string name, unsigned threads)
    : name_(std::move(name)),
      threads_(threads == 0 ? std::max(2u, std::thread::hardware_concurrency()) : threads),
      guard_(asio::make_work_guard(ctx_)) {}

void Runtime::start() {
    std::call_once(started_, [this] {
        workers_.reserve(threads_);
        for (unsigned i = 0; i < threads_; ++i)
            workers_.emplace_back([this] {
                current_runtime = liveness_;
                ctx_.run();
            });
    });
}

// alive is cleared under the liveness mutex first, so a wake-up racing teardown drops its waiter
// instead of posting into ctx_.
Runtime::~Runtime() {
    {
        std::lock_guard lock(liveness_->mutex);
        liveness_->alive = false;
    }
    guard_.reset();
    ctx_.stop();
    for (auto& t : workers_) t.join();
}

asio::any_io_executor Runtime::executor() {
    start();
    return ctx_.get_executor();
}

void Runtime::spawn(Task<void> task) {
    start();
    asio::co_spawn(ctx_, std::move(task), LogFailure{"task on runtime " + name_});
}

bool Runtime::in_worker() const { return const_cast<asio::io_context&>(ctx_).get_executor().running_in_this_thread(); }

}  // namespace zorbel::runtime
