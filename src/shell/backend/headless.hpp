// A back end without a display: its own main loop on the thread that runs it, windows as records and
// pages as inboxes. Tests drive it as a page would.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend/backend.hpp"

namespace zorbel::shell {

// What one page received on its channels.
class HeadlessPage : public PageSink, public std::enable_shared_from_this<HeadlessPage> {
public:
    HeadlessPage(Backend& backend, std::string label) : backend_(backend), label_(std::move(label)) {}
    bool channel_message(std::uint32_t id, std::uint64_t index, std::string json) override;
    void channel_end(std::uint32_t id, std::uint64_t count) override;

    // The next message of channel `id` in delivery order, waiting up to `timeout`.
    std::optional<std::string> next(std::uint32_t id, std::chrono::milliseconds timeout);
    // The count of the end notice of channel `id`, once it came.
    std::optional<std::uint64_t> ended(std::uint32_t id, std::chrono::milliseconds timeout);
    void close();
    const std::string& label() const { return label_; }

private:
    struct Inbox {
        std::deque<std::string> messages;
        std::optional<std::uint64_t> end;
    };
    Backend& backend_;
    std::string label_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint32_t, Inbox> inboxes_;
    bool closed_ = false;
};

class HeadlessBackend : public Backend {
public:
    struct Window {
        WindowConfig config;
        std::shared_ptr<HeadlessPage> page;
    };

    support::Expected<void, std::string> init(std::shared_ptr<detail::AppCore> core) override;
    int run(std::function<void()> on_ready) override;
    support::Expected<void, std::string> create_window(const WindowConfig& config) override;
    void post(std::function<void()> task) override;
    void exit(int code) override;

    // A page call from the web view of window `window`, as the engine would report it. Any thread.
    void invoke(const std::string& window, CallerInfo caller, std::string command, InvokeBody body,
                Responder::Reply reply, std::optional<std::string> key = std::nullopt);
    // Closes a window; closing the last one ends the loop with exit code 0. Any thread.
    void close_window(const std::string& label);
    // Labels of the open windows, in creation order (main thread, or after the loop ended).
    std::vector<std::string> window_labels() const;
    std::shared_ptr<HeadlessPage> page(const std::string& window) const;
    std::optional<WindowConfig> window_config(const std::string& label) const;
    std::shared_ptr<detail::AppCore> core() const { return core_.lock(); }
    // True once the loop has run its ready callback.
    bool wait_ready(std::chrono::milliseconds timeout);

private:
    std::weak_ptr<detail::AppCore> core_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::optional<int> exit_code_;
    bool ready_ = false;
    std::condition_variable ready_cv_;
    std::vector<std::pair<std::string, Window>> windows_;
};

}  // namespace zorbel::shell
