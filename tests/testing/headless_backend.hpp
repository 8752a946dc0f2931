// A back end without a display, for tests and benchmarks: its own main loop on the thread that runs
// it, windows as records and pages as inboxes. Like the WebKitGTK back end it only moves bytes: it
// hands the shell's side of the seam the requests a page makes as an engine would (address, method,
// headers, body bytes, the calling web view; page_bridge.hpp builds them), so the shell's reading
// rules run here exactly as in a real window.
#pragma once

#include <chrono>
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
    HeadlessPage(Backend& backend, std::string label, std::string invoke_key)
        : backend_(backend), label_(std::move(label)), invoke_key_(std::move(invoke_key)) {}
    bool channel_message(std::uint32_t id, std::uint64_t index, ChannelMessage message) override;
    void channel_end(std::uint32_t id, std::uint64_t count) override;

    // The next message of channel `id` in delivery order, waiting up to `timeout`.
    std::optional<std::string> next(std::uint32_t id, std::chrono::milliseconds timeout);
    // The count of the end notice of channel `id`, once it came.
    std::optional<std::uint64_t> ended(std::uint32_t id, std::chrono::milliseconds timeout);
    void close();
    const std::string& label() const { return label_; }
    // The invoke key the page script gave this page.
    const std::string& invoke_key() const { return invoke_key_; }

private:
    struct Inbox {
        std::deque<std::string> messages;
        std::optional<std::uint64_t> end;
    };
    Backend& backend_;
    std::string label_;
    std::string invoke_key_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint32_t, Inbox> inboxes_;
    bool closed_ = false;
};

class HeadlessBackend : public Backend {
public:
    // A request from the web view labelled `webview`, handed to the shell on the loop; `reply` receives
    // the response on whichever thread answers. Any thread.
    void request(std::string webview, PageRequest request, PageReply reply);
    // Closes a window; closing the last one ends the loop with exit code 0. Any thread.
    void close_window(const std::string& label);
    // The web view of window `label` commits a new document, with a new page: what the old document
    // started ends with it. Any thread but the loop's; returns once the shell has taken the new document.
    void navigate(const std::string& label);
    // Backend::window_labels() gives the open windows in creation order (any thread here).
    std::shared_ptr<HeadlessPage> page(const std::string& window) const;
    std::optional<WindowConfig> window_config(const std::string& label) const;
    // True once the loop has run its ready callback.
    bool wait_ready(std::chrono::milliseconds timeout);

protected:
    support::Expected<void, std::string> init_impl() override { return {}; }
    int run_impl(std::function<void()> on_ready) override;
    void post_impl(std::function<void()> task) override;
    void exit_impl(int code) override;
    support::Expected<void, std::string> create_window_impl(const WindowConfig& config, const WebviewSetup& setup) override;
    // Windows as their records say: the window and web-view commands change the record, one fixed
    // monitor, no pointer.
    std::vector<std::string> window_labels_impl() const override;
    std::optional<WindowFacts> window_facts_impl(std::string_view label) const override;
    bool change_window_impl(std::string_view label, WindowChange change, bool value) override;
    std::vector<MonitorFacts> monitors_impl() const override;
    std::optional<MonitorFacts> primary_monitor_impl() const override;
    std::optional<PhysicalPosition> cursor_position_impl() const override { return std::nullopt; }
    std::vector<WebviewFacts> webviews_impl() const override;
    bool change_webview_impl(std::string_view label, WebviewChange change, double value) override;

private:
    struct Window {
        std::string label;
        WindowConfig config;
        WebviewId webview;
        std::shared_ptr<HeadlessPage> page;
    };

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::optional<int> exit_code_;
    bool ready_ = false;
    std::condition_variable ready_cv_;
    std::vector<Window> windows_;
};

}  // namespace zorbel::shell
