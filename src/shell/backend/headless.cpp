/*
 * A test back end with no display: run() drains a queue of posted tasks on its caller's thread,
 * and each window is a record holding its config and a HeadlessPage. A page collects channel
 * messages per channel id for a test thread, which waits with next() and ended().
 * HeadlessBackend's mutex_ guards queue, windows, exit code and ready flag; each page has its own
 * mutex_ for inboxes and closed flag. invoke() and close_window() post their work so it runs on
 * the loop thread.
 */
#include "shell/backend/headless.hpp"

#include <algorithm>

#include "shell/app.hpp"

namespace zorbel::shell {

bool HeadlessPage::channel_message(std::uint32_t id, std::uint64_t, std::string json) {
    {
        std::lock_guard lock(mutex_);
        // Once closed, messages are refused; the check happens here, not when the posted task
        // runs.
        if (closed_) return false;
    }
    // Through the main loop, as a real back end delivers, so order with replies is kept.
    backend_.post([self = shared_from_this(), id, json = std::move(json)]() mutable {
        std::lock_guard lock(self->mutex_);
        self->inboxes_[id].messages.push_back(std::move(json));
        self->changed_.notify_all();
    });
    return true;
}

void HeadlessPage::channel_end(std::uint32_t id, std::uint64_t count) {
    backend_.post([self = shared_from_this(), id, count] {
        std::lock_guard lock(self->mutex_);
        self->inboxes_[id].end = count;
        self->changed_.notify_all();
    });
}

std::optional<std::string> HeadlessPage::next(std::uint32_t id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // operator[] makes an empty inbox for an unknown id, so waiting on a channel not yet seen
    // works; nullopt when nothing arrives within `timeout`.
    if (!changed_.wait_for(lock, timeout, [&] { return !inboxes_[id].messages.empty(); })) return std::nullopt;
    auto message = std::move(inboxes_[id].messages.front());
    inboxes_[id].messages.pop_front();
    return message;
}

std::optional<std::uint64_t> HeadlessPage::ended(std::uint32_t id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The end count, or nullopt if it has not arrived within `timeout`.
    changed_.wait_for(lock, timeout, [&] { return inboxes_[id].end.has_value(); });
    return inboxes_[id].end;
}

void HeadlessPage::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

support::Expected<void, std::string> HeadlessBackend::init(std::shared_ptr<detail::AppCore> core) {
    core_ = core;
    return {};
}

int HeadlessBackend::run(std::function<void()> on_ready) {
    // on_ready is the first task the loop runs; wait_ready() turns true only after it returns.
    post([this, on_ready = std::move(on_ready)] {
        on_ready();
        std::lock_guard lock(mutex_);
        ready_ = true;
        ready_cv_.notify_all();
    });
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return !tasks_.empty() || exit_code_; });
            if (exit_code_) {
                // Work already queued when the loop ends is dropped; what it holds is released here.
                auto dropped = std::move(tasks_);
                // The queue is emptied under the lock, but the dropped tasks are destroyed after
                // unlocking, so what they capture is released without holding mutex_; clear()
                // leaves the moved-from deque surely empty.
                tasks_.clear();
                int code = *exit_code_;
                lock.unlock();
                dropped.clear();
                return code;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs without the lock, so a task may post() or exit().
        task();
    }
}

support::Expected<void, std::string> HeadlessBackend::create_window(const WindowConfig& config) {
    std::lock_guard lock(mutex_);
    for (const auto& [label, _] : windows_)
        if (label == config.label) return support::unexpected("a window labelled `" + label + "` already exists");
    windows_.emplace_back(config.label, Window{config, std::make_shared<HeadlessPage>(*this, config.label)});
    return {};
}

void HeadlessBackend::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_one();
}

void HeadlessBackend::exit(int code) {
    std::lock_guard lock(mutex_);
    // The first exit code is kept; later calls only wake the loop.
    if (!exit_code_) exit_code_ = code;
    wake_.notify_one();
}

void HeadlessBackend::invoke(const std::string& window, CallerInfo caller, std::string command, InvokeBody body,
                             Responder::Reply reply, std::optional<std::string> key) {
    post([this, window, caller = std::move(caller), command = std::move(command), body = std::move(body),
          reply = std::move(reply), key = std::move(key)]() mutable {
        // Core and page are looked up when the task runs, so a window closed or a core ended in
        // between gets an error reply; no key means the core's invoke key.
        auto core = core_.lock();
        auto sink = page(window);
        if (!core || !sink) {
            reply(false, Json("no window labelled " + window).dump());
            return;
        }
        core->dispatch(InvokeRequest{std::move(caller), std::move(command), std::move(body),
                                     key ? *key : core->invoke_key, sink, std::move(reply)});
    });
}

void HeadlessBackend::close_window(const std::string& label) {
    post([this, label] {
        std::unique_lock lock(mutex_);
        auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.first == label; });
        if (it == windows_.end()) return;
        it->second.page->close();
        windows_.erase(it);
        bool last = windows_.empty();
        // exit() takes mutex_ itself, so the lock is dropped first; closing the last window ends
        // the loop with 0.
        lock.unlock();
        if (last) exit(0);
    });
}

std::vector<std::string> HeadlessBackend::window_labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [label, _] : windows_) out.push_back(label);
    return out;
}

std::shared_ptr<HeadlessPage> HeadlessBackend::page(const std::string& window) const {
    std::lock_guard lock(mutex_);
    for (const auto& [label, w] : windows_)
        if (label == window) return w.page;
    return nullptr;
}

std::optional<WindowConfig> HeadlessBackend::window_config(const std::string& label) const {
    std::lock_guard lock(mutex_);
    for (const auto& [l, w] : windows_)
        if (l == label) return w.config;
    return std::nullopt;
}

bool HeadlessBackend::wait_ready(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // False when on_ready has not finished within `timeout`.
    return ready_cv_.wait_for(lock, timeout, [&] { return ready_; });
}

}  // namespace zorbel::shell
