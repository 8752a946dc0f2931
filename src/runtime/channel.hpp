// Bounded and unbounded multi-producer multi-consumer channels for coroutines and plain threads.
// A channel closes for receivers when its last Sender is gone (after they drained it) and for senders
// when its last Receiver is gone. Waiting receivers are all woken on each change, so a receiver that
// waits in a select can never swallow the wake-up meant for another.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/notifier.hpp"
#include "runtime/runtime.hpp"

namespace zorbel::runtime {

namespace detail {

template <class T>
class ChannelState {
public:
    explicit ChannelState(std::size_t capacity) : capacity_(capacity) {}

    // Sender side.
    enum class Push { Done, Full, Closed };
    Push try_push(T& item) {
        std::unique_lock lock(mutex_);
        if (receivers_ == 0) return Push::Closed;
        if (capacity_ != 0 && items_.size() >= capacity_) return Push::Full;
        items_.push_back(std::move(item));
        wake(recv_waiters_, item_cv_, lock);
        return Push::Done;
    }
    // Registers `n` to be woken when there is room; false if there is room (or no receiver) already.
    bool wait_for_room(const std::shared_ptr<Notifier>& n) {
        std::lock_guard lock(mutex_);
        if (receivers_ == 0 || capacity_ == 0 || items_.size() < capacity_) return false;
        prune(send_waiters_);
        send_waiters_.push_back(n);
        return true;
    }
    bool blocking_push(T& item) {
        std::unique_lock lock(mutex_);
        space_cv_.wait(lock, [&] { return receivers_ == 0 || capacity_ == 0 || items_.size() < capacity_; });
        if (receivers_ == 0) return false;
        items_.push_back(std::move(item));
        wake(recv_waiters_, item_cv_, lock);
        return true;
    }

    // Receiver side. `closed` is set when the channel is drained and has no sender left.
    std::optional<T> try_pop(bool& closed) {
        std::unique_lock lock(mutex_);
        closed = false;
        if (!items_.empty()) {
            std::optional<T> item(std::move(items_.front()));
            items_.pop_front();
            if (capacity_ != 0) wake(send_waiters_, space_cv_, lock);
            return item;
        }
        closed = senders_ == 0;
        return std::nullopt;
    }
    // Registers `n` to be woken on the next item or close; false if one is ready now.
    bool wait_for_item(const std::shared_ptr<Notifier>& n) {
        std::lock_guard lock(mutex_);
        if (!items_.empty() || senders_ == 0) return false;
        prune(recv_waiters_);
        recv_waiters_.push_back(n);
        return true;
    }
    std::optional<T> blocking_pop() {
        std::unique_lock lock(mutex_);
        item_cv_.wait(lock, [&] { return !items_.empty() || senders_ == 0; });
        if (items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        if (capacity_ != 0) wake(send_waiters_, space_cv_, lock);
        return item;
    }

    void add_sender() {
        std::lock_guard lock(mutex_);
        ++senders_;
    }
    void drop_sender() {
        std::unique_lock lock(mutex_);
        if (--senders_ == 0) wake(recv_waiters_, item_cv_, lock);
    }
    void add_receiver() {
        std::lock_guard lock(mutex_);
        ++receivers_;
    }
    void drop_receiver() {
        std::unique_lock lock(mutex_);
        if (--receivers_ == 0) {
            items_.clear();
            wake(send_waiters_, space_cv_, lock);
        }
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    static void prune(std::vector<std::shared_ptr<Notifier>>& waiters) {
        std::erase_if(waiters, [](const auto& n) { return n->done(); });
    }
    static void wake(std::vector<std::shared_ptr<Notifier>>& waiters, std::condition_variable& cv,
                     std::unique_lock<std::mutex>& lock) {
        auto woken = std::move(waiters);
        waiters.clear();
        lock.unlock();
        cv.notify_all();
        for (auto& n : woken) n->notify();
    }

    mutable std::mutex mutex_;
    std::deque<T> items_;
    std::size_t capacity_;  // 0: unbounded
    std::size_t senders_ = 0;
    std::size_t receivers_ = 0;
    std::condition_variable item_cv_;
    std::condition_variable space_cv_;
    std::vector<std::shared_ptr<Notifier>> recv_waiters_;
    std::vector<std::shared_ptr<Notifier>> send_waiters_;
};

}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        if (state_) state_->add_sender();
    }
    Sender(const Sender& other) : Sender(other.state_) {}
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() {
        if (state_) state_->drop_sender();
    }

    // Waits for room; false when no receiver is left (the item is dropped).
    Task<bool> send(T item) {
        for (;;) {
            switch (state_->try_push(item)) {
            case detail::ChannelState<T>::Push::Done: co_return true;
            case detail::ChannelState<T>::Push::Closed: co_return false;
            case detail::ChannelState<T>::Push::Full: break;
            }
            auto room = std::make_shared<Notifier>();
            if (state_->wait_for_room(room)) co_await room->wait();
        }
    }
    // For threads outside any runtime: waits for room.
    bool blocking_send(T item) { return state_->blocking_push(item); }
    bool try_send(T item) { return state_->try_push(item) == detail::ChannelState<T>::Push::Done; }
    explicit operator bool() const { return state_ != nullptr; }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        if (state_) state_->add_receiver();
    }
    Receiver(const Receiver& other) : Receiver(other.state_) {}
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Receiver() {
        if (state_) state_->drop_receiver();
    }

    // The next item, or nullopt once the channel is closed and drained.
    Task<std::optional<T>> recv() {
        for (;;) {
            bool closed = false;
            if (auto item = state_->try_pop(closed)) co_return item;
            if (closed) co_return std::nullopt;
            auto ready = std::make_shared<Notifier>();
            if (state_->wait_for_item(ready)) co_await ready->wait();
        }
    }
    std::optional<T> try_recv() {
        bool closed = false;
        return state_->try_pop(closed);
    }
    // For threads outside any runtime.
    std::optional<T> blocking_recv() { return state_->blocking_pop(); }
    std::size_t size() const { return state_->size(); }
    explicit operator bool() const { return state_ != nullptr; }

    // Used by select: an item, or `closed` set, without waiting.
    std::optional<T> poll(bool& closed) { return state_->try_pop(closed); }
    bool wait_for_item(const std::shared_ptr<Notifier>& n) { return state_->wait_for_item(n); }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A capacity of 0 would be a rendezvous channel, where a send waits for a receiver to take the item; the
// state has no such hand-over (0 means unbounded there), so the smallest buffer, one item, stands in:
// a sender still waits as soon as one item is pending.
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
    auto state = std::make_shared<detail::ChannelState<T>>(0);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace zorbel::runtime
