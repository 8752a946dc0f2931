// Pure pieces of the page transport: who made a call, judged from the headers the engine set on the
// request, and the scripts that hand channel traffic to the page bridge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel::shell::webkit {

// The calling frame's URL for the access check. `origin` and `referer` are the request's Origin and
// Referer headers, both set by the engine for the frame that made the call. The Origin header decides
// the origin; a Referer of that same origin adds the path and query. A frame with an opaque origin
// gets "null", which no URL pattern admits.
std::string caller_url(std::optional<std::string_view> origin, std::optional<std::string_view> referer);

// "scheme://host[:port]" of an absolute URL, or nullopt when it has no authority part.
std::optional<std::string_view> url_origin(std::string_view url);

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
