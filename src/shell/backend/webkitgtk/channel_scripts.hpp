// The scripts that hand channel traffic to the page bridge: pure text, so they are tested without a web view.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorbel::shell::webkit {

// The script expression that gives the page the value of the JSON text `text`, as JSON.parse would.
// Text that is not JSON reaches the page as a string, so nothing but data ever lands in a script.
std::string message_expression(std::string text);

// A JSON value that many messages share (shell::ChannelMessage), as a delivery script holds it: bound
// once per script, then handed to each message. An object or array is bound as its JSON text and parsed
// for each message, so no two handlers ever share one object, as with messages of their own.
struct SharedValue {
    std::string binding;      // the value's literal, or the JSON text as a string literal
    bool parse_each = false;  // each message parses `binding`
};

// The shared value of the JSON text `text`; null when `text` is not one JSON value.
std::shared_ptr<const SharedValue> shared_value(const std::string& text);

// The expression of a message whose members are those of the object `members` (JSON text) and then
// `key` with a shared value, split where the value goes. nullopt when `members` is not an object's
// JSON text, or when it or `key` holds the key "__proto__" (an object literal would take it as the
// prototype): such a message goes whole through message_expression.
std::optional<std::pair<std::string, std::string>> shared_member_frame(const std::string& members,
                                                                       const std::string& key);

// One step of channel traffic, in the order the page must see it.
struct ChannelItem {
    std::uint32_t id = 0;
    std::uint64_t index = 0;  // message index, or the message count of an end notice
    bool end = false;
    std::string expression;   // from message_expression (empty for an end notice); with `shared`, the
                              // part of the message's expression before the shared value
    std::shared_ptr<const SharedValue> shared;
    std::string closing;      // with `shared`: the part after it
};

// Scripts that deliver `items` in order, each with at most about `max_bytes` of calls (a single large
// message makes a script of its own). A shared value is written once into each script whose items
// hold it; a script binds at most about 64 times `max_bytes` of them.
std::vector<std::string> delivery_scripts(const std::vector<ChannelItem>& items, std::size_t max_bytes = 1 << 20);

}  // namespace zorbel::shell::webkit
