/*
 * Runs a display-less back end whose main loop is a locked task queue drained on the thread that
 * calls run_impl. Every other entry point either posts a closure onto that queue or reads and
 * edits the window records under the same mutex. Pages keep per-channel inboxes that are filled
 * only by posted closures, so a test waiting in next or ended sees messages in the order the loop
 * delivered them, interleaved with replies. Closing the last window asks the loop to exit with 0,
 * and the loop then drops whatever work is still queued.
 */
#include "headless_backend.hpp"

#include <algorithm>
#include <future>

namespace zorbel::shell {

bool HeadlessPage::channel_message(std::uint32_t id, std::uint64_t, ChannelMessage message) {
    {
        std::lock_guard lock(mutex_);
        // A closed page answers false and takes no new messages, but closures already posted
        // before the close still fill its inbox.
        if (closed_) return false;
    }
    std::string json = std::move(message).text();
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
    // operator[] creates an empty inbox for an id not seen yet, so a test may wait on a channel
    // before anything arrived; on timeout nothing is removed and nullopt is returned.
    if (!changed_.wait_for(lock, timeout, [&] { return !inboxes_[id].messages.empty(); })) return std::nullopt;
    auto message = std::move(inboxes_[id].messages.front());
    inboxes_[id].messages.pop_front();
    return message;
}

std::optional<std::uint64_t> HeadlessPage::ended(std::uint32_t id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The wait's result is not needed: after the timeout the inbox's current end value is
    // returned, which is nullopt if no end notice came.
    changed_.wait_for(lock, timeout, [&] { return inboxes_[id].end.has_value(); });
    return inboxes_[id].end;
}

void HeadlessPage::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

int HeadlessBackend::run_impl(std::function<void()> on_ready) {
    // The ready callback runs on the loop thread as an ordinary task, and ready_ is set only after
    // it returns, which is what wait_ready waits for.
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
            // The exit code is checked before the queue, so once exit_impl has set it no further
            // task runs, even with tasks waiting.
            wake_.wait(lock, [&] { return !tasks_.empty() || exit_code_; });
            if (exit_code_) {
                // Work already queued when the loop ends is dropped; what it holds is released here.
                auto dropped = std::move(tasks_);
                tasks_.clear();
                int code = *exit_code_;
                lock.unlock();
                dropped.clear();
                return code;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The task runs without the lock, so it may post further tasks or call any method here
        // that takes mutex_.
        task();
    }
}

support::Expected<void, std::string> HeadlessBackend::create_window_impl(const WindowConfig& config,
                                                                         const WebviewSetup& setup) {
    std::lock_guard lock(mutex_);
    // Labels stay unique: a second window under an existing label is refused before any page or
    // web view is created.
    for (const auto& w : windows_)
        if (w.label == config.label) return support::unexpected("a window labelled `" + w.label + "` already exists");
    auto page = std::make_shared<HeadlessPage>(*this, config.label, std::string(setup.invoke_key));
    // A window's own web view carries the window's label.
    const WebviewId webview = pages().open_webview(config.label, config.label, page);
    windows_.push_back(Window{config.label, config, webview, std::move(page)});
    return {};
}

void HeadlessBackend::post_impl(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_one();
}

void HeadlessBackend::exit_impl(int code) {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = code;
    wake_.notify_one();
}

void HeadlessBackend::request(std::string webview, PageRequest request, PageReply reply) {
    // If no window carries the label, the request keeps the web view and view address it was
    // given.
    post([this, webview = std::move(webview), request = std::move(request), reply = std::move(reply)]() mutable {
        {
            std::lock_guard lock(mutex_);
            for (const auto& w : windows_) {
                if (w.label != webview) continue;
                request.webview = w.webview;
                request.view_url = load_address(w.config.url);
            }
        }
        pages().request(std::move(request), std::move(reply));
    });
}

void HeadlessBackend::close_window(const std::string& label) {
    // The label is copied into the closure since the caller's string may be gone when the loop
    // runs it; an unknown label, such as a second close of the same window, does nothing.
    post([this, label] {
        std::unique_lock lock(mutex_);
        auto it = std::find_if(windows_.begin(), windows_.end(), [&](const Window& w) { return w.label == label; });
        if (it == windows_.end()) return;
        it->page->close();
        pages().close_webview(it->webview);
        windows_.erase(it);
        bool last = windows_.empty();
        // Unlocked before exit so that no lock is held while the loop's exit is requested.
        lock.unlock();
        if (last) exit(0);
    });
}

void HeadlessBackend::navigate(const std::string& label) {
    // The promise lives on the caller's stack and is captured by reference; that is valid only
    // because the caller blocks below until the closure sets it.
    std::promise<void> done;
    post([this, label, &done] {
        std::shared_ptr<HeadlessPage> page;
        WebviewId webview = 0;
        {
            std::lock_guard lock(mutex_);
            for (auto& w : windows_) {
                if (w.label != label) continue;
                w.page->close();
                // The right side is evaluated first, so the new page takes the old page's invoke
                // key; the old page was closed just before, so late channel messages to it are
                // refused.
                w.page = page = std::make_shared<HeadlessPage>(*this, label, w.page->invoke_key());
                webview = w.webview;
            }
        }
        if (page) pages().start_document(webview, page);
        done.set_value();
    });
    done.get_future().wait();
}

std::vector<std::string> HeadlessBackend::window_labels_impl() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& w : windows_) out.push_back(w.label);
    return out;
}

std::shared_ptr<HeadlessPage> HeadlessBackend::page(const std::string& window) const {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_)
        if (w.label == window) return w.page;
    return nullptr;
}

std::optional<WindowConfig> HeadlessBackend::window_config(const std::string& label) const {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_)
        if (w.label == label) return w.config;
    return std::nullopt;
}

std::optional<WindowFacts> HeadlessBackend::window_facts_impl(std::string_view label) const {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_) {
        if (w.label != label) continue;
        const auto& c = w.config;
        WindowFacts facts;
        facts.title = c.title;
        // Without a frame, inner and outer position and size are the same; an unset x or y reads
        // as 0, so x unset and y 40 gives {0, 40}.
        facts.inner_position = facts.outer_position = {static_cast<std::int32_t>(c.x.value_or(0)),
                                                       static_cast<std::int32_t>(c.y.value_or(0))};
        facts.inner_size = facts.outer_size = {static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height)};
        facts.theme = c.theme;
        facts.fullscreen = c.fullscreen;
        facts.maximized = c.maximized;
        facts.decorated = c.decorations;
        facts.resizable = c.resizable;
        facts.maximizable = c.maximizable;
        facts.minimizable = c.minimizable;
        facts.closable = c.closable;
        facts.visible = c.visible;
        facts.always_on_top = c.always_on_top;
        return facts;
    }
    return std::nullopt;
}

bool HeadlessBackend::change_window_impl(std::string_view label, WindowChange change, bool value) {
    // Close is routed before taking the lock because change_webview_impl takes mutex_ itself;
    // `value` is used only by the two setters below.
    if (change == WindowChange::Close) return change_webview_impl(label, WebviewChange::Close, 0);
    std::lock_guard lock(mutex_);
    for (auto& w : windows_) {
        if (w.label != label) continue;
        switch (change) {
            case WindowChange::Close: break;
            case WindowChange::Hide: w.config.visible = false; break;
            case WindowChange::Show: w.config.visible = true; break;
            case WindowChange::ToggleMaximize: w.config.maximized = !w.config.maximized; break;
            case WindowChange::SetSkipTaskbar: w.config.skip_taskbar = value; break;
            case WindowChange::SetContentProtected: w.config.content_protected = value; break;
        }
        return true;
    }
    return false;
}

// primary_monitor_impl always returns a value, so the dereference always has one.
std::vector<MonitorFacts> HeadlessBackend::monitors_impl() const { return {*primary_monitor_impl()}; }

std::optional<MonitorFacts> HeadlessBackend::primary_monitor_impl() const {
    return MonitorFacts{"headless", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1080}, 1.0};
}

std::vector<WebviewFacts> HeadlessBackend::webviews_impl() const {
    std::lock_guard lock(mutex_);
    std::vector<WebviewFacts> out;
    for (const auto& w : windows_)
        out.push_back({w.label, w.label, {0, 0}, {static_cast<std::uint32_t>(w.config.width), static_cast<std::uint32_t>(w.config.height)}});
    return out;
}

bool HeadlessBackend::change_webview_impl(std::string_view label, WebviewChange change, double) {
    {
        std::lock_guard lock(mutex_);
        // An unknown label answers false and posts nothing; for a known label, every change other
        // than Close succeeds without altering the record.
        if (std::none_of(windows_.begin(), windows_.end(), [&](const Window& w) { return w.label == label; })) return false;
    }
    // Posting takes the lock, so it happens after the lookup let go of it.
    if (change == WebviewChange::Close) close_window(std::string(label));
    return true;
}

bool HeadlessBackend::wait_ready(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // False if the timeout passes before the ready callback has finished.
    return ready_cv_.wait_for(lock, timeout, [&] { return ready_; });
}

}  // namespace zorbel::shell
