#include "shell/page_channel.hpp"

#include <charconv>

namespace zorbel::shell {

std::optional<std::uint32_t> parse_channel_ref(std::string_view text) {
    if (!text.starts_with(channel_prefix)) return std::nullopt;
    auto digits = text.substr(channel_prefix.size());
    std::uint32_t id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

Channel::~Channel() {
    if (sink_) sink_->channel_end(id_, sent_.load());
}

support::Expected<void, std::string> Channel::send(std::string json) const {
    // The index is taken inside the sink's ordering: one counter per handle, and the sink queues in
    // call order, so the page can restore order even if its transport does not keep it.
    auto index = sent_.fetch_add(1);
    if (!sink_ || !sink_->channel_message(id_, index, std::move(json)))
        return support::unexpected(std::string("the page of this channel has gone away"));
    return {};
}

}  // namespace zorbel::shell
