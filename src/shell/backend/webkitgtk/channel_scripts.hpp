// The scripts that hand channel traffic to the page bridge: pure text, so they are tested without a web view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorbel::shell::webkit {

// The script expression that gives the page the value of the JSON text `text`, as JSON.parse would.
// Text that is not JSON reaches the page as a string, so nothing but data ever lands in a script.
std::string message_expression(std::string text);

// One step of channel traffic, in the order the page must see it.
struct ChannelItem {
    std::uint32_t id = 0;
    std::uint64_t index = 0;  // message index, or the message count of an end notice
    bool end = false;
    std::string expression;   // from message_expression (empty for an end notice)
};

// Scripts that deliver `items` in order, each at most about `max_bytes` long (a single large message
// makes a script of its own).
std::vector<std::string> delivery_scripts(const std::vector<ChannelItem>& items, std::size_t max_bytes = 1 << 20);

}  // namespace zorbel::shell::webkit
