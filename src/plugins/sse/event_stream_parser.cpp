#include "plugins/sse/event_stream_parser.hpp"
#include "support/utf8.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorbel::sse {

namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";
// Lines up to this size reuse one buffer when they arrive split across chunks.
constexpr std::size_t kept_line_capacity = 64u << 10;

// One 64-byte block of the stream, as two bit masks (bit i for byte i): the line ends (CR, LF) and the
// bytes outside ASCII. Classifying a block costs a few vector steps, after which each line end is
// found with one bit scan, so a line costs no search of its own and no byte is looked at twice.
struct Block {
    std::uint64_t line_ends;
    std::uint64_t non_ascii;
};

constexpr std::size_t block_size = 64;

// The last bytes of a chunk, fewer than 64, one at a time: with small chunks, the common case then.
Block classify_tail(const char* p, std::size_t n) {
    Block b{0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        b.line_ends |= std::uint64_t{c == '\n' || c == '\r'} << i;
        b.non_ascii |= std::uint64_t{c >= 0x80} << i;
    }
    return b;
}

// `p` has 64 readable bytes.
Block classify(const char* p) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    Block b{0, 0};
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr));
        b.line_ends |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(ends))} << (16 * k);
        b.non_ascii |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))} << (16 * k);
    }
    return b;
#else
    return classify_tail(p, block_size);
#endif
}

}  // namespace

void LastEventId::assign(std::string_view text) {
    if (text.size() <= inline_capacity) {
        shared_.reset();
        // Gathered in registers and stored as two words (see inline_).
        std::uint64_t lo = 0, hi = std::uint64_t{text.size()} << byte_shift(7);
        for (std::size_t i = 0; i < text.size() && i < 8; ++i)
            lo |= std::uint64_t{static_cast<unsigned char>(text[i])} << byte_shift(i);
        for (std::size_t i = 8; i < text.size(); ++i)
            hi |= std::uint64_t{static_cast<unsigned char>(text[i])} << byte_shift(i - 8);
        inline_.lo = lo;
        inline_.hi = hi;
    } else {
        shared_ = std::make_shared<const std::string>(text);
        inline_ = {};
    }
}

EventStreamParser::EventStreamParser(std::size_t max_event_bytes) : max_event_bytes_(max_event_bytes) {}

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
    std::string_view bytes = chunk;
    if (!bom_done_) {
        // The mark may arrive split across chunks: hold its prefix until it is whole or ruled out.
        while (!bytes.empty() && bom_held_.size() < bom.size() && bom_held_ == bom.substr(0, bom_held_.size())) {
            bom_held_ += bytes.front();
            bytes.remove_prefix(1);
        }
        if (bom_held_ == bom) {
            bom_done_ = true;
            bom_held_.clear();
            offset_ += bom.size();
        } else if (bom_held_ != bom.substr(0, bom_held_.size())) {
            // Part of the first line, never an event's end: held bytes are a prefix of the mark and
            // one more byte, and a line end after the start of a character is no UTF-8.
            bom_done_ = true;
            std::string held = std::move(bom_held_);
            bom_held_.clear();
            consume(held, sink);
            if (!error_.empty()) return support::unexpected(error_);
        }
    }
    const std::size_t used = chunk.size() - bytes.size() + consume(bytes, sink);
    if (!error_.empty()) return support::unexpected(error_);
    return used;
}

support::Expected<void, std::string> EventStreamParser::finish() {
    if (!error_.empty()) return support::unexpected(error_);
    // Held bytes of an unfinished byte order mark are the start of its three-byte character.
    if (utf8_need_ != 0 || !bom_held_.empty()) {
        error_ = "invalid UTF-8: the stream ends inside a character at byte " + std::to_string(offset_ + bom_held_.size());
        return support::unexpected(error_);
    }
    return {};
}

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF), carried across blocks
// and chunks; returns how many of the bytes are valid.
std::size_t EventStreamParser::validate(const char* bytes, std::size_t n) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t i = 0;
    for (; i < n; ++i) {
        const unsigned char c = p[i];
        if (utf8_need_ == 0) {
            if (c < 0x80) continue;
            const auto lead = support::utf8_lead(c);
            if (lead.length == 0) break;
            utf8_need_ = lead.length - 1;
            utf8_lo_ = lead.lo;
            utf8_hi_ = lead.hi;
        } else {
            if (c < utf8_lo_ || c > utf8_hi_) break;
            utf8_lo_ = 0x80;
            utf8_hi_ = 0xBF;
            --utf8_need_;
        }
    }
    return i;
}

bool EventStreamParser::fail_too_large() {
    error_ = "event larger than " + std::to_string(max_event_bytes_) + " bytes";
    return true;
}

// False when the line completed an event after which the sink takes no more.
[[gnu::always_inline]] inline bool EventStreamParser::process_line(std::string_view line, EventSink sink) {
    if (line.empty()) return dispatch(sink);
    enum class Field { data, id, event, other } field;
    std::string_view value;
    // The two fields that nearly every event has are told by their prefix, without a search.
    if (line.starts_with("data:")) {
        field = Field::data;
        value = line.substr(5);
    } else if (line.starts_with("id:")) {
        field = Field::id;
        value = line.substr(3);
    } else {
        const auto colon = line.find(':');
        const auto name = line.substr(0, colon);
        if (colon != std::string_view::npos) value = line.substr(colon + 1);
        field = name == "data" ? Field::data : name == "id" ? Field::id : name == "event" ? Field::event : Field::other;
    }
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);

    switch (field) {
    case Field::data:
        if (!has_data_) {
            // The first line goes straight into what becomes the event's own text: one allocation.
            data_.assign(value);
            has_data_ = true;
        } else {
            data_.push_back('\n');
            data_.append(value);
        }
        break;
    case Field::id:
        if (std::find(value.begin(), value.end(), '\0') == value.end()) id_.assign(value);
        break;
    case Field::event:
        event_.assign(value);
        break;
    case Field::other:
        // Comments, "retry" (a reconnection delay: a connection here is never re-established) and
        // unknown fields.
        break;
    }
    return true;
}

// Returns how many bytes it used: all, unless the sink took no more or the stream failed.
std::size_t EventStreamParser::consume(std::string_view bytes, EventSink sink) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* p = begin;  // the first byte of the current line not yet in line_
    if (skip_lf_ && p != end) {
        skip_lf_ = false;
        if (*p == '\n') ++p;
    }
    // Blocks are checked for UTF-8 as they are classified, ahead of the lines that use them; a line
    // end at or after the first invalid byte is never reached.
    const char* next_block = p;
    const char* valid_end = end;
    const char* base = p;  // the byte of bit 0 of `ends`
    std::uint64_t ends = 0;
    auto used = [&](const char* at) {
        offset_ += static_cast<std::uint64_t>(at - begin);
        return static_cast<std::size_t>(at - begin);
    };
    for (;;) {
        while (ends == 0 && next_block < valid_end) {
            const auto n = std::min<std::size_t>(block_size, static_cast<std::size_t>(end - next_block));
            Block b = n == block_size ? classify(next_block) : classify_tail(next_block, n);
            if (b.non_ascii != 0 || utf8_need_ != 0) {
                if (const std::size_t valid = validate(next_block, n); valid < n) {
                    valid_end = next_block + valid;
                    b.line_ends &= (std::uint64_t{1} << valid) - 1;
                }
            }
            base = next_block;
            ends = b.line_ends;
            next_block += n;
        }
        if (ends == 0) break;
        const char* eol = base + __builtin_ctzll(ends);
        ends &= ends - 1;
        if (eol < p) continue;  // the LF of a CRLF, already passed

        const auto length = static_cast<std::size_t>(eol - p);
        if (too_large(line_.size() + length)) return used(p);
        bool more;
        if (line_.empty()) {
            more = process_line(std::string_view(p, length), sink);
        } else {
            line_.append(p, length);
            more = process_line(line_, sink);
            // A long line's buffer is given back rather than kept for the life of the stream.
            if (line_.capacity() > kept_line_capacity) std::string().swap(line_);
            else line_.clear();
        }
        p = eol + 1;
        if (*eol == '\r') {
            if (p == end) skip_lf_ = true;
            else if (*p == '\n') ++p;
        }
        if (!more) {
            // Fed again from here: a line end is never inside a character, so nothing is owed.
            utf8_need_ = 0;
            utf8_lo_ = 0x80;
            utf8_hi_ = 0xBF;
            return used(p);
        }
    }
    // The rest is the start of a line.
    const auto length = static_cast<std::size_t>(valid_end - p);
    if (too_large(line_.size() + length)) return used(p);
    line_.append(p, length);
    if (valid_end != end) {
        error_ = "invalid UTF-8 at byte " + std::to_string(offset_ + static_cast<std::uint64_t>(valid_end - begin)) +
                 " of the stream";
        return used(valid_end);
    }
    return used(end);
}

bool EventStreamParser::dispatch(EventSink sink) {
    if (!has_data_) {
        event_.clear();
        return true;
    }
    has_data_ = false;
    ServerEvent event{event_.empty() ? std::string("message") : std::move(event_), std::move(data_), id_};
    data_.clear();
    event_.clear();
    return sink(std::move(event));
}

}  // namespace zorbel::sse
