#include "shell/page_channel.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

namespace zorbel::shell {

std::optional<std::uint32_t> parse_channel_ref(std::string_view text) {
    if (!text.starts_with(channel_prefix)) return std::nullopt;
    auto digits = text.substr(channel_prefix.size());
    std::uint32_t id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

std::string ChannelMessage::text() && {
    if (!shared) return std::move(json);
    // The members' object loses its closing brace; the shared member closes it again.
    const auto close = json.rfind('}');
    std::string out = json.substr(0, close == std::string::npos ? 0 : close);
    const bool members = out.find_first_not_of(" \t\r\n{") != std::string::npos;
    if (out.empty()) out.push_back('{');
    if (members) out += ',';
    out += nlohmann::json(shared_key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += ':';
    out += *shared;
    out += '}';
    return out;
}

Channel::~Channel() {
    if (sink_) sink_->channel_end(key_.number, sent_.load());
}

support::Expected<void, std::string> Channel::send(ChannelMessage message) const {
    // The index is taken inside the sink's ordering: one counter per handle, and the sink queues in
    // call order, so the page can restore order even if its transport does not keep it.
    auto index = sent_.fetch_add(1);
    if (!sink_ || !sink_->channel_message(key_.number, index, std::move(message)))
        return support::unexpected(std::string("the page of this channel has gone away"));
    return {};
}

}  // namespace zorbel::shell
