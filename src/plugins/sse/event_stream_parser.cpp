#include "plugins/sse/event_stream_parser.hpp"
#include "support/utf8.hpp"

#include <cstring>

namespace zorbel::sse {

namespace {
constexpr std::string_view bom = "\xEF\xBB\xBF";
// Lines up to this size reuse one buffer when they arrive split across chunks.
constexpr std::size_t kept_line_capacity = 64u << 10;
}

EventStreamParser::EventStreamParser(std::size_t max_event_bytes) : max_event_bytes_(max_event_bytes) {}

LastEventId::LastEventId(std::string_view text) {
    constexpr std::size_t short_max = 15;
    if (text.size() <= short_max) short_.assign(text);
    else shared_ = std::make_shared<const std::string>(text);
}

support::Expected<void, std::string> EventStreamParser::feed(std::string_view chunk,
                                                             std::vector<ServerEvent>& events) {
    auto append = [&events](ServerEvent&& event) {
        events.push_back(std::move(event));
        return true;
    };
    auto fed = feed(chunk, EventSink(append));
    if (!fed) return support::unexpected(std::move(fed).error());
    return {};
}

support::Expected<std::size_t, std::string> EventStreamParser::feed(std::string_view chunk, EventSink sink) {
    if (!error_.empty()) return support::unexpected(error_);
    const std::uint64_t start_offset = offset_;
    const std::size_t valid = validate(chunk);
    std::string_view bytes = chunk.substr(0, valid);

    if (!bom_done_) {
        // The mark may arrive split across chunks: hold its prefix until it is whole or ruled out.
        while (!bytes.empty() && bom_held_.size() < bom.size() && bom_held_ == bom.substr(0, bom_held_.size())) {
            bom_held_ += bytes.front();
            bytes.remove_prefix(1);
        }
        if (bom_held_ == bom) {
            bom_done_ = true;
            bom_held_.clear();
        } else if (bom_held_ != bom.substr(0, bom_held_.size())) {
            // Part of the first line, never an event's end: held bytes are a prefix of the mark
            // and one more byte, and the prefix of a character is never followed by a line end.
            bom_done_ = true;
            std::string held = std::move(bom_held_);
            bom_held_.clear();
            consume(held, sink);
            if (!error_.empty()) return support::unexpected(error_);
        }
    }
    const std::size_t used = valid - bytes.size() + consume(bytes, sink);
    if (!error_.empty()) return support::unexpected(error_);
    if (used < valid) {
        // Stopped after an event: the rest comes again and is checked again then. An event ends at a
        // line end, and a line end is never inside a character.
        offset_ = start_offset + used;
        utf8_need_ = 0;
        return used;
    }
    if (valid < chunk.size()) {
        error_ = "invalid UTF-8 at byte " + std::to_string(offset_) + " of the stream";
        return support::unexpected(error_);
    }
    return used;
}

support::Expected<void, std::string> EventStreamParser::finish() {
    if (!error_.empty()) return support::unexpected(error_);
    if (utf8_need_ != 0) {
        error_ = "invalid UTF-8: the stream ends inside a character at byte " + std::to_string(offset_);
        return support::unexpected(error_);
    }
    return {};
}

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF), carried across chunks;
// returns how many bytes of the chunk are valid.
std::size_t EventStreamParser::validate(std::string_view chunk) {
    const auto* p = reinterpret_cast<const unsigned char*>(chunk.data());
    const std::size_t n = chunk.size();
    std::size_t i = 0;
    while (i < n) {
        if (utf8_need_ == 0) {
            while (i + 8 <= n) {
                std::uint64_t word;
                std::memcpy(&word, p + i, 8);
                if (word & 0x8080808080808080ull) break;
                i += 8;
            }
            if (i == n) break;
            unsigned char c = p[i];
            if (c < 0x80) {
                ++i;
                continue;
            }
            const auto lead = support::utf8_lead(c);
            if (lead.length == 0) break;
            utf8_need_ = lead.length - 1;
            utf8_lo_ = lead.lo;
            utf8_hi_ = lead.hi;
            ++i;
        } else {
            unsigned char c = p[i];
            if (c < utf8_lo_ || c > utf8_hi_) break;
            utf8_lo_ = 0x80;
            utf8_hi_ = 0xBF;
            --utf8_need_;
            ++i;
        }
    }
    offset_ += i;
    return i;
}

bool EventStreamParser::too_large(std::size_t line_bytes) {
    if (line_bytes + data_.size() <= max_event_bytes_) return false;
    error_ = "event larger than " + std::to_string(max_event_bytes_) + " bytes";
    return true;
}

// Returns how many bytes it used: all, unless the sink refused an event or a line grew too large.
std::size_t EventStreamParser::consume(std::string_view bytes, EventSink sink) {
    const char* s = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    if (skip_lf_ && n > 0) {
        skip_lf_ = false;
        if (s[0] == '\n') i = 1;
    }
    // Next CR and LF at or after i, each searched once and reused until passed, so that a stream
    // using one kind of line end is not rescanned for the other on every line.
    const char* lf = nullptr;
    const char* cr = nullptr;
    bool lf_known = false, cr_known = false;
    while (i < n) {
        if (!lf_known || (lf && lf < s + i)) {
            lf = static_cast<const char*>(std::memchr(s + i, '\n', n - i));
            lf_known = true;
        }
        if (!cr_known || (cr && cr < s + i)) {
            cr = static_cast<const char*>(std::memchr(s + i, '\r', n - i));
            cr_known = true;
        }
        const char* end = lf && (!cr || lf < cr) ? lf : cr;
        if (!end) {
            if (too_large(line_.size() + (n - i))) return i;
            line_.append(s + i, n - i);
            return n;
        }
        const auto j = static_cast<std::size_t>(end - s);
        if (too_large(line_.size() + (j - i))) return i;
        bool more;
        if (line_.empty()) {
            more = process_line(std::string_view(s + i, j - i), sink);
        } else {
            line_.append(s + i, j - i);
            more = process_line(line_, sink);
            // A long line's buffer is given back rather than kept for the life of the stream.
            if (line_.capacity() > kept_line_capacity) std::string().swap(line_);
            else line_.clear();
        }
        std::size_t next = j + 1;
        if (*end == '\r') {
            if (next == n) skip_lf_ = true;
            else if (s[next] == '\n') ++next;
        }
        i = next;
        if (!more) return i;
    }
    return n;
}

// False when the line completed an event that the sink refused to take more after.
bool EventStreamParser::process_line(std::string_view line, EventSink sink) {
    if (line.empty()) return dispatch(sink);
    if (line.front() == ':') return true;
    std::string_view field = line, value;
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
        field = line.substr(0, colon);
        value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    }
    if (field == "data") {
        data_.append(value);
        data_.push_back('\n');
    } else if (field == "event") {
        event_.assign(value);
    } else if (field == "id") {
        if (value.find('\0') == std::string_view::npos) id_ = LastEventId(value);
    }
    // "retry" sets a reconnection delay; a connection here is never re-established, so it has no use.
    return true;
}

bool EventStreamParser::dispatch(EventSink sink) {
    if (data_.empty()) {
        event_.clear();
        return true;
    }
    data_.pop_back();  // the line feed after the last data line
    ServerEvent event{event_.empty() ? std::string("message") : std::move(event_), std::move(data_), id_};
    data_.clear();
    event_.clear();
    return sink(std::move(event));
}

}  // namespace zorbel::sse
