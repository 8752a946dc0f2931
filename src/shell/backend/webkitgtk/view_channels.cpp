/*
 * ViewChannels pushes items from any thread under its mutex and posts one flush to the main queue
 * while none is pending. Each flush takes everything queued, drops items of earlier generations
 * and evaluates the rest as batched scripts. DocumentSink tags every item with its document's
 * generation. It refuses to push once that document stops being the view's, and shares one script
 * form across deliveries of the same shared text.
 */
#include "shell/backend/webkitgtk/view_channels.hpp"

namespace zorbel::shell::webkit {

bool ViewChannels::push(std::uint64_t generation, ChannelItem item) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        items_.emplace_back(generation, std::move(item));
        // Only the first push after a flush posts one, so three pushes before it runs cost a
        // single post.
        schedule = !scheduled_;
        scheduled_ = true;
    }
    if (schedule && !queue_->post([self = shared_from_this()] { self->flush(); })) return false;
    return true;
}

void ViewChannels::flush() {
    std::vector<std::pair<std::uint64_t, ChannelItem>> queued;
    {
        std::lock_guard lock(mutex_);
        queued.swap(items_);
        scheduled_ = false;
    }
    // After detach() the queued items are dropped along with the view.
    if (!view_) return;
    std::vector<ChannelItem> items;
    items.reserve(queued.size());
    // The generation is read once per flush. An item pushed under generation 3 is dropped when the
    // view has reached 4.
    const auto now = generation_.load();
    for (auto& [generation, item] : queued)
        if (generation == now) items.push_back(std::move(item));
    for (const auto& script : delivery_scripts(items))
        webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
}

bool DocumentSink::channel_message(std::uint32_t number, std::uint64_t index, ChannelMessage message) {
    if (!view_->current(generation_)) return false;
    return view_->push(generation_, item(number, index, std::move(message)));
}

void DocumentSink::channel_end(std::uint32_t number, std::uint64_t count) {
    // An end notice carries the message count in the index field.
    if (view_->current(generation_)) view_->push(generation_, ChannelItem{number, count, true, {}, {}, {}});
}

ChannelItem DocumentSink::item(std::uint32_t number, std::uint64_t index, ChannelMessage message) {
    // When no frame or shared value can be made, the message falls back to a plain expression of
    // its own text.
    if (message.shared) {
        if (auto frame = shared_member_frame(message.json, message.shared_key))
            if (auto value = shared(message.shared))
                return ChannelItem{number, index, false, std::move(frame->first), std::move(value), std::move(frame->second)};
    }
    return ChannelItem{number, index, false, message_expression(std::move(message).text()), {}, {}};
}

std::shared_ptr<const SharedValue> DocumentSink::shared(const std::shared_ptr<const std::string>& text) {
    {
        std::lock_guard lock(mutex_);
        // Reuse holds only while the same text object is still alive and something still holds the
        // value made from it.
        if (last_text_.lock() == text)
            if (auto value = last_shared_.lock()) return value;
    }
    // Made outside the lock: it reads the whole text, and other channels of the page send meanwhile.
    auto value = shared_value(*text);
    if (!value) return nullptr;
    // The lock is taken again, so a value another channel stored meanwhile is replaced by this
    // one.
    std::lock_guard lock(mutex_);
    last_text_ = text;
    last_shared_ = value;
    return value;
}

}  // namespace zorbel::shell::webkit
