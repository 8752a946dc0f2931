/*
 * Runs an asio io_context on a pool of worker threads; each worker records the runtime's liveness
 * record before running it, and spawned tasks report an escaping exception on standard error under
 * the runtime's name.
 */
#include "shell/runtime/runtime.hpp"

#include <exception>
#include <iostream>

namespace zorbel::shell::runtime {

Runtime::Runtime(std::string name, unsigned threads)
    : name_(std::move(name)), guard_(asio::make_work_guard(ctx_)) {
    // Zero means the hardware's thread count, but at least 2, so an unknown count (0) still gives
    // two workers.
    if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
    workers_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        workers_.emplace_back([this] {
            current_runtime = liveness_;
            ctx_.run();
        });
}

Runtime::~Runtime() {
    {
        std::lock_guard lock(liveness_->mutex);
        liveness_->alive = false;
    }
    // Until the guard is released, run() never returns when idle and the joins below would block.
    guard_.reset();
    ctx_.stop();
    for (auto& t : workers_) t.join();
}

asio::any_io_executor Runtime::executor() { return ctx_.get_executor(); }

void Runtime::spawn(Task<void> task) {
    asio::co_spawn(ctx_, std::move(task), [name = name_](std::exception_ptr e) {
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            std::cerr << "task on runtime " << name << " failed: " << ex.what() << '\n';
        } catch (...) {
            std::cerr << "task on runtime " << name << " failed\n";
        }
    });
}

bool Runtime::in_worker() const { return const_cast<asio::io_context&>(ctx_).get_executor().running_in_this_thread(); }

}  // namespace zorbel::shell::runtime
