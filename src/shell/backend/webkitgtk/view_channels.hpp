// Channel delivery into a web view. Producers on any thread queue items; one flush on the main thread
// turns everything queued so far into as few scripts as it can. Each document the view loads is a
// generation: channels handed over by one document end with it, so a later document (whose channel
// ids start again at 1) never receives their messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/backend/webkitgtk/channel_scripts.hpp"
#include "shell/backend/webkitgtk/main_queue.hpp"
#include "shell/page_channel.hpp"

namespace zorbel::shell::webkit {

// The channel traffic of one web view.
class ViewChannels final : public std::enable_shared_from_this<ViewChannels> {
public:
    ViewChannels(std::shared_ptr<MainQueue> queue, WebKitWebView* view) : queue_(std::move(queue)), view_(view) {}

    bool current(std::uint64_t generation) const { return generation_.load() == generation; }
    std::uint64_t generation() const { return generation_.load(); }

    // Any thread. False when the main queue no longer runs.
    bool push(std::uint64_t generation, ChannelItem item);
    // Main thread: a new document was committed.
    void next_document() { generation_.fetch_add(1); }
    // Main thread, while the web view is being destroyed.
    void detach() {
        generation_.store(gone);
        view_ = nullptr;
    }

private:
    static constexpr std::uint64_t gone = ~std::uint64_t{0};

    void flush();

    std::shared_ptr<MainQueue> queue_;
    WebKitWebView* view_;  // main thread only; null once the view is gone
    std::atomic<std::uint64_t> generation_{0};
    std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, ChannelItem>> items_;  // guarded by mutex_
    bool scheduled_ = false;                                    // guarded by mutex_
};

// What a call's channels hold: the document that made the call.
class DocumentSink final : public PageSink {
public:
    DocumentSink(std::shared_ptr<ViewChannels> view, std::uint64_t generation)
        : view_(std::move(view)), generation_(generation) {}

    bool channel_message(std::uint32_t number, std::uint64_t index, ChannelMessage message) override;
    void channel_end(std::uint32_t number, std::uint64_t count) override;
    bool open() const override { return view_->current(generation_); }

private:
    ChannelItem item(std::uint32_t number, std::uint64_t index, ChannelMessage message);
    // The script form of a shared value, made once for all the messages that hold it: the last one made
    // is remembered while anything still holds it (one emit's deliveries arrive one after another).
    std::shared_ptr<const SharedValue> shared(const std::shared_ptr<const std::string>& text);

    std::shared_ptr<ViewChannels> view_;
    std::uint64_t generation_;
    std::mutex mutex_;                               // guards the two fields below
    std::weak_ptr<const std::string> last_text_;
    std::weak_ptr<const SharedValue> last_shared_;
};

}  // namespace zorbel::shell::webkit
