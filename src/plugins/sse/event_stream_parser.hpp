// Turns a text/event-stream body, fed in chunks split anywhere, into the events a browser's
// EventSource would dispatch. Written here because the body must be strict UTF-8 (a browser would
// substitute U+FFFD) and each event's size is capped, which no packaged parser offers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected.hpp"

namespace zorbel::sse {

// One dispatched event: its type ("message" unless named), its data lines joined by line feeds, and
// the stream's last event id at that moment (empty until the server sends one).
struct ServerEvent {
    std::string event;
    std::string data;
    std::string id;
    friend bool operator==(const ServerEvent&, const ServerEvent&) = default;
};

class EventStreamParser {
public:
    // Generous for any real event, small enough that one runaway event cannot exhaust memory.
    static constexpr std::size_t default_max_event_bytes = 16u << 20;

    explicit EventStreamParser(std::size_t max_event_bytes = default_max_event_bytes);

    // Parses the next chunk, appending each dispatched event to `events`. On a failure (bytes that
    // are not UTF-8, an event over the cap) the events before the offending byte are still appended,
    // and the parser stays failed.
    support::Expected<void, std::string> feed(std::string_view chunk, std::vector<ServerEvent>& events);

    // The body has ended. An unfinished event is dropped; a body that stops inside a UTF-8
    // sequence fails.
    support::Expected<void, std::string> finish();

private:
    bool validate(std::string_view chunk, std::size_t& valid_prefix);
    bool consume(std::string_view bytes, std::vector<ServerEvent>& events);
    void process_line(std::string_view line, std::vector<ServerEvent>& events);
    void dispatch(std::vector<ServerEvent>& events);
    bool too_large(std::size_t line_bytes);

    std::size_t max_event_bytes_;
    std::uint64_t offset_ = 0;   // bytes of the body validated so far
    unsigned utf8_need_ = 0;     // continuation bytes still owed by the current sequence
    unsigned char utf8_lo_ = 0x80, utf8_hi_ = 0xBF;  // allowed range of the next continuation byte
    bool bom_done_ = false;
    std::string bom_held_;       // leading bytes that may still turn out to be a byte order mark
    bool skip_lf_ = false;       // the last chunk ended in CR: a leading LF belongs to that line end
    std::string line_;           // the unfinished line
    std::string data_;
    std::string event_;
    std::string id_;
    std::string error_;
};

}  // namespace zorbel::sse
