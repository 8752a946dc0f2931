// The event-stream parser on arbitrary bodies: fed whole, in chunks of varying sizes and one byte at
// a time it gives the same events and the same failure; a body fails exactly when it is not UTF-8
// (under a cap no event reaches); and a body it accepts gives the events of a reference parser
// written out here from the EventSource rules, line by line on the whole body.
// Input: one byte choosing the chunk sizes, one choosing the event cap (below 128: a small one),
// then the body.
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "plugins/sse/event_stream_parser.hpp"
#include "split.hpp"
#include "support/json_text.hpp"

namespace {

using zorbel::sse::EventStreamParser;
using zorbel::sse::ServerEvent;

struct Event {
    std::string type, data, id;
    bool operator==(const Event&) const = default;
};

struct Outcome {
    std::vector<Event> events;
    std::optional<std::string> error;
    bool operator==(const Outcome&) const = default;
};

std::string show(const Outcome& o) {
    std::string out = o.error ? "error " + *o.error : "ok";
    for (const auto& e : o.events) out += " {" + e.type + "|" + e.data + "|" + e.id + "}";
    return out;
}

Outcome parse(const std::vector<std::string_view>& chunks, std::size_t cap) {
    EventStreamParser parser(cap);
    std::vector<ServerEvent> events;
    Outcome out;
    for (auto chunk : chunks) {
        if (auto fed = parser.feed(chunk, events); !fed) {
            out.error = fed.error();
            break;
        }
    }
    if (!out.error)
        if (auto done = parser.finish(); !done) out.error = done.error();
    for (const auto& e : events) out.events.push_back({e.event, e.data, std::string(std::string_view(e.id))});
    return out;
}

// Chunks of 1 to 64 bytes from a small generator seeded by the input.
std::vector<std::string_view> chunked(std::string_view body, std::uint8_t seed) {
    std::vector<std::string_view> out;
    std::uint32_t state = 0x9E3779B9u ^ seed;
    while (!body.empty()) {
        state = state * 1664525u + 1013904223u;
        const std::size_t n = std::min<std::size_t>(body.size(), 1 + (state >> 26));
        out.push_back(body.substr(0, n));
        body.remove_prefix(n);
    }
    return out;
}

std::vector<std::string_view> bytes(std::string_view body) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < body.size(); ++i) out.push_back(body.substr(i, 1));
    return out;
}

// The EventSource rules on a whole body: one leading byte order mark dropped; lines end at CRLF, CR
// or LF; an unfinished last line is dropped; "data", "event" and "id" fields; an empty line
// dispatches when there is data.
std::vector<Event> reference(std::string_view body) {
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    std::vector<Event> out;
    std::string data, type, id;
    while (true) {
        const auto end = body.find_first_of("\r\n");
        if (end == std::string_view::npos) break;
        const std::string_view line = body.substr(0, end);
        body.remove_prefix(end + (body.substr(end, 2) == "\r\n" ? 2 : 1));
        if (line.empty()) {
            if (!data.empty()) {
                data.pop_back();
                out.push_back({type.empty() ? "message" : type, data, id});
            }
            data.clear();
            type.clear();
            continue;
        }
        if (line.front() == ':') continue;
        const auto colon = line.find(':');
        const std::string_view field = line.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
        if (value.starts_with(' ')) value.remove_prefix(1);
        if (field == "data") {
            data.append(value);
            data += '\n';
        } else if (field == "event") {
            type = value;
        } else if (field == "id" && value.find('\0') == std::string_view::npos) {
            id = value;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return -1;
    const std::uint8_t seed = data[0];
    const bool small_cap = data[1] < 128;
    const std::size_t cap = small_cap ? 8 + 4 * std::size_t{data[1]} : EventStreamParser::default_max_event_bytes;
    const std::string_view body = zorbel::fuzz::as_text(data + 2, size - 2);

    const Outcome whole = parse({body}, cap);
    const Outcome in_chunks = parse(chunked(body, seed), cap);
    const Outcome by_byte = parse(bytes(body), cap);
    FUZZ_CHECK(in_chunks == whole, show(whole), show(in_chunks));
    FUZZ_CHECK(by_byte == whole, show(whole), show(by_byte));
    if (small_cap) return 0;

    const bool utf8 = bool(zorbel::support::check_utf8(body));
    FUZZ_CHECK(whole.error.has_value() == !utf8, show(whole));
    if (!whole.error) {
        const auto expected = reference(body);
        FUZZ_CHECK(whole.events == expected, show(whole), show(Outcome{expected, std::nullopt}));
    }
    return 0;
}
