// A one-shot wake-up that a coroutine or a plain thread can wait on; the building block of the async
// mutex and the channels. A notify that comes before the wait is kept, so no wake-up is ever lost.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zorbel::runtime {

// Whether a runtime still takes work. A waiter remembers the runtime it waits on; a wake-up that comes
// after that runtime is gone drops the waiter instead of posting into a destroyed context.
struct Liveness {
    std::mutex mutex;
    bool alive = true;
};
// Set on every worker thread of a Runtime.
inline thread_local std::weak_ptr<Liveness> current_runtime;

class Notifier {
    // The stored continuation: resumes the waiter on its own executor, never on the notifying thread.
    struct Resume {
        virtual ~Resume() = default;
        virtual void post() = 0;
    };
    // Destroying a coroutine's handler posts the destruction of its frame to the handler's executor, so
    // once the runtime it waited on is gone the handler is neither run nor destroyed: it is let go (this
    // happens only while the program or a test tears its runtimes down).
    template <class Handler>
    struct PostTo final : Resume {
        explicit PostTo(Handler&& h)
            : handler(new Handler(std::move(h))), owner(current_runtime), bound(!owner.expired()) {}
        ~PostTo() override {
            if (handler) with_runtime([&](bool alive) {
                if (alive) delete handler;
            });
        }
        void post() override {
            with_runtime([&](bool alive) {
                if (!alive) return;
                auto ex = boost::asio::get_associated_executor(*handler);
                boost::asio::post(ex, std::move(*handler));
                delete handler;  // moved from: its destructor posts nothing
            });
            handler = nullptr;
        }
        // Runs `f(alive)` while the runtime cannot go away under it.
        template <class F>
        void with_runtime(F&& f) {
            if (!bound) return f(true);  // not a Runtime's worker: a plain io_context the caller keeps
            auto runtime = owner.lock();
            if (!runtime) return f(false);
            std::lock_guard lock(runtime->mutex);
            f(runtime->alive);
        }
        Handler* handler;
        std::weak_ptr<Liveness> owner;
        bool bound;  // waited on a Runtime's worker
    };

public:
    // Wakes the waiter (now or when it starts waiting). Returns false if it was already notified or
    // cancelled, so a wake-up is counted once.
    bool notify() {
        std::unique_lock lock(mutex_);
        if (done_) return false;
        done_ = true;
        if (handler_) {
            auto resume = std::move(handler_);
            lock.unlock();
            resume->post();
        } else {
            lock.unlock();
            cv_.notify_all();
        }
        return true;
    }

    // Marks the notifier as spent without waking anyone; channels drop spent waiters.
    void cancel() {
        std::lock_guard lock(mutex_);
        done_ = true;
    }

    bool done() const {
        std::lock_guard lock(mutex_);
        return done_;
    }

    boost::asio::awaitable<void> wait() {
        return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
            [this](auto handler) {
                std::unique_lock lock(mutex_);
                if (done_ && !handler_) {
                    lock.unlock();
                    auto ex = boost::asio::get_associated_executor(handler);
                    boost::asio::post(ex, std::move(handler));
                    return;
                }
                handler_ = std::make_unique<PostTo<decltype(handler)>>(std::move(handler));
            },
            boost::asio::use_awaitable);
    }

    void wait_blocking() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return done_; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::unique_ptr<Resume> handler_;
};

}  // namespace zorbel::runtime
