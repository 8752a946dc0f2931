// Turns a text/event-stream body, fed in chunks split anywhere, into the events a browser's
// EventSource would dispatch. Written here because the body must be strict UTF-8 (a browser would
// substitute U+FFFD) and each event's size is capped, which no packaged parser offers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/expected.hpp"

namespace zorbel::sse {

// The stream's last event id as an event carries it. A stream repeats its id in every event until its
// next id line, so a long id is held once and shared by every event that carries it: a server cannot
// multiply one long id line by sending many small events. A short id is held inline, so copying it
// allocates nothing.
class LastEventId {
public:
    LastEventId() = default;
    LastEventId(std::string_view text) { assign(text); }
    LastEventId(const std::string& text) : LastEventId(std::string_view(text)) {}
    LastEventId(const char* text) : LastEventId(std::string_view(text)) {}
    void assign(std::string_view text);

    std::string_view view() const {
        if (shared_) return *shared_;
        return {reinterpret_cast<const char*>(&inline_), static_cast<std::size_t>((inline_.hi >> byte_shift(7)) & 0xFF)};
    }
    operator std::string_view() const { return view(); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    friend bool operator==(const LastEventId& a, const LastEventId& b) { return a.view() == b.view(); }

private:
    static constexpr std::size_t inline_capacity = 15;
    // Where byte `i` of a word sits in its value.
    static constexpr unsigned byte_shift(std::size_t i) {
        return static_cast<unsigned>(8 * (std::endian::native == std::endian::little ? i : 7 - i));
    }

    std::shared_ptr<const std::string> shared_;
    // A short id's bytes, then its length in the last byte. Two words, written whole and copied
    // whole: an event's id is read right after it is copied, and a read that spans several
    // smaller writes stalls the processor.
    struct {
        std::uint64_t lo = 0, hi = 0;
    } inline_;
};

// One dispatched event: its type ("message" unless named), its data lines joined by line feeds, and
// the stream's last event id at that moment (empty until the server sends one).
struct ServerEvent {
    std::string event;
    std::string data;
    LastEventId id;
    friend bool operator==(const ServerEvent&, const ServerEvent&) = default;
};

// Where the parser hands each event: returns whether it takes more, so that a consumer with no room
// stops the parser right after an event. A reference to a callable, which must outlive the call.
class EventSink {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cv_t<F>, EventSink> && std::is_invocable_r_v<bool, F&, ServerEvent&&>)
    EventSink(F& f)
        : target_(&f), call_([](void* target, ServerEvent&& event) { return (*static_cast<F*>(target))(std::move(event)); }) {}
    bool operator()(ServerEvent&& event) const { return call_(target_, std::move(event)); }

private:
    void* target_;
    bool (*call_)(void*, ServerEvent&&);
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

    // Parses the next chunk, handing each dispatched event to `sink`, and returns how many bytes of
    // the chunk it used: all of them, or, once the sink has said it takes no more, those up to the
    // end of the line that completed that event. The caller feeds the rest later, starting with the
    // first byte not used. Failures as above.
    support::Expected<std::size_t, std::string> feed(std::string_view chunk, EventSink sink);

    // The body has ended. An unfinished event is dropped; a body that stops inside a UTF-8
    // sequence fails.
    support::Expected<void, std::string> finish();

private:
    std::size_t validate(const char* bytes, std::size_t n);
    std::size_t consume(std::string_view bytes, EventSink sink);
    bool process_line(std::string_view line, EventSink sink);
    bool dispatch(EventSink sink);
    // Whether the event would outgrow the cap with a line of `line_bytes`; sets the failure if so.
    bool too_large(std::size_t line_bytes) {
        // The data so far with a line feed after each of its lines.
        return line_bytes + data_.size() + (has_data_ ? 1 : 0) > max_event_bytes_ && fail_too_large();
    }
    bool fail_too_large();

    std::size_t max_event_bytes_;
    std::uint64_t offset_ = 0;   // bytes of the body checked so far
    unsigned utf8_need_ = 0;     // continuation bytes still owed by the current sequence
    unsigned char utf8_lo_ = 0x80, utf8_hi_ = 0xBF;  // allowed range of the next continuation byte
    bool bom_done_ = false;
    std::string bom_held_;       // leading bytes that may still turn out to be a byte order mark
    bool skip_lf_ = false;       // the last chunk ended in CR: a leading LF belongs to that line end
    std::string line_;           // the unfinished line
    std::string data_;           // the data lines so far, joined by line feeds
    bool has_data_ = false;      // a data line has come, perhaps an empty one
    std::string event_;
    LastEventId id_;
    std::string error_;
};

}  // namespace zorbel::sse
