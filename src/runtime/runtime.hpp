// The async runtime: multi-thread executors running C++20 coroutines on Boost.Asio.
#pragma once

#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/notifier.hpp"

namespace zorbel::runtime {

namespace asio = boost::asio;
template <class T = void>
using Task = asio::awaitable<T>;

// The completion handler of a detached coroutine: an exception that left it is written to standard error
// as "<what> failed: <text>" and dropped.
struct LogFailure {
    std::string what;
    void operator()(std::exception_ptr error) const;
};

// A multi-thread runtime: an io_context run by `threads` workers (default: one per core).
// The workers start with the first task (spawn, block_on) or the first executor handed out, not with the
// runtime: a runtime that no one has given work yet has no threads, so it costs a program that has not
// needed it neither start-up time nor wake-ups. Destroying it stops the workers and joins them; tasks
// still pending are dropped.
class Runtime {
public:
    explicit Runtime(std::string name, unsigned threads = 0);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Starts the workers if they are not running yet.
    asio::any_io_executor executor();
    // For services (use_service) only: work posted here directly runs once the workers have started.
    asio::io_context& context() { return ctx_; }
    const std::string& name() const { return name_; }

    // Starts a detached task. An exception that leaves it is written to standard error and dropped.
    void spawn(Task<void> task);
    // Starts a detached task from a coroutine lambda, keeping the lambda (and its captures) alive for the
    // task's whole life. Pass the lambda itself, not the result of calling it: a temporary closure that
    // is called in place dies before its coroutine resumes.
    template <class F>
        requires std::is_invocable_r_v<Task<void>, F&>
    void spawn(F f) {
        spawn([](F f) -> Task<void> { co_await f(); }(std::move(f)));
    }

    // Runs `task` to completion on this runtime and waits for it from a thread outside the runtime.
    template <class T>
    T block_on(Task<T> task);

    // True on one of this runtime's worker threads.
    bool in_worker() const;

private:
    // Any thread: starts the workers once.
    void start();

    std::string name_;
    unsigned threads_;
    std::once_flag started_;
    std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>();
    asio::io_context ctx_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::vector<std::thread> workers_;
};

template <class T>
T Runtime::block_on(Task<T> task) {
    start();
    std::promise<T> done;
    auto result = done.get_future();
    asio::co_spawn(ctx_, std::move(task), [&done](std::exception_ptr e, auto... value) {
        if (e) done.set_exception(e);
        else done.set_value(std::move(value)...);
    });
    return result.get();
}
template <>
inline void Runtime::block_on(Task<void> task) {
    start();
    std::promise<void> done;
    auto result = done.get_future();
    asio::co_spawn(ctx_, std::move(task), [&done](std::exception_ptr e) {
        if (e) done.set_exception(e);
        else done.set_value();
    });
    result.get();
}

}  // namespace zorbel::runtime
