// An async mutex owning its value: waiters are served first come, first served, and a holder may keep
// the lock across co_await (which a std::mutex must never be).
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/notifier.hpp"
#include "runtime/runtime.hpp"

namespace zorbel::runtime {

// locked_ stays true while the lock passes from a holder straight to the next waiter, so a
// newcomer calling lock() or try_lock() in between cannot jump the queue; value_ is reached only
// through a Guard.
template <class T>
class AsyncMutex {
public:
    class Guard {
    public:
        // A moved-from guard holds a null owner, so its destructor releases nothing.
        Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            // Without this check, self-assignment would release the lock and then take back a null
            // owner, leaving the mutex unlocked.
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        ~Guard() { release(); }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }
        // Unlocks before the guard goes out of scope.
        void unlock() { release(); }

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* owner) : owner_(owner) {}
        // Nulling owner_ before unlocking makes a second release, from unlock() and then the
        // destructor, do nothing.
        void release() {
            if (owner_) std::exchange(owner_, nullptr)->unlock();
        }
        AsyncMutex* owner_;
    };

    AsyncMutex() = default;
    explicit AsyncMutex(T value) : value_(std::move(value)) {}
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    Task<Guard> lock() {
        std::shared_ptr<Notifier> turn;
        {
            std::lock_guard lock(mutex_);
            if (!locked_) {
                locked_ = true;
                co_return Guard(this);
            }
            // The notifier is queued under mutex_, so waiters are served in the order they
            // arrived.
            turn = std::make_shared<Notifier>();
            waiters_.push_back(turn);
        }
        // If unlock() notifies before this wait starts, the notifier keeps the wake-up.
        co_await turn->wait();  // the unlocking holder hands the lock over to us
        co_return Guard(this);
    }

    // For threads outside any runtime.
    Guard blocking_lock() {
        std::shared_ptr<Notifier> turn;
        {
            std::lock_guard lock(mutex_);
            if (!locked_) {
                locked_ = true;
                return Guard(this);
            }
            turn = std::make_shared<Notifier>();
            waiters_.push_back(turn);
        }
        // Ties up the calling thread until a holder hands the lock over.
        turn->wait_blocking();
        return Guard(this);
    }

    std::optional<Guard> try_lock() {
        std::lock_guard lock(mutex_);
        if (locked_) return std::nullopt;
        locked_ = true;
        return Guard(this);
    }

private:
    // Called only through a Guard; with waiters queued, locked_ is left true and ownership moves
    // to the oldest one.
    void unlock() {
        std::shared_ptr<Notifier> next;
        {
            std::lock_guard lock(mutex_);
            if (waiters_.empty()) {
                locked_ = false;
                return;
            }
            next = std::move(waiters_.front());
            waiters_.pop_front();
        }
        // Notified outside mutex_, since waking may post the waiter's handler.
        next->notify();
    }

    std::mutex mutex_;
    bool locked_ = false;
    std::deque<std::shared_ptr<Notifier>> waiters_;
    T value_{};
};

}  // namespace zorbel::runtime
