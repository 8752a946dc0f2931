#include "shell/backend/webkitgtk/view_channels.hpp"

namespace zorbel::shell::webkit {

bool ViewChannels::push(std::uint64_t generation, ChannelItem item) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        items_.emplace_back(generation, std::move(item));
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
    if (!view_) return;
    std::vector<ChannelItem> items;
    items.reserve(queued.size());
    const auto now = generation_.load();
    for (auto& [generation, item] : queued)
        if (generation == now) items.push_back(std::move(item));
    for (const auto& script : delivery_scripts(items))
        webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
}

bool DocumentSink::channel_message(std::uint32_t id, std::uint64_t index, std::string json) {
    if (!view_->current(generation_)) return false;
    return view_->push(generation_, ChannelItem{id, index, false, message_expression(std::move(json))});
}

void DocumentSink::channel_end(std::uint32_t id, std::uint64_t count) {
    if (view_->current(generation_)) view_->push(generation_, ChannelItem{id, count, true, {}});
}

}  // namespace zorbel::shell::webkit
