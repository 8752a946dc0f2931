// The event-stream parser against browser EventSource behaviour, fed whole, in two chunks split at
// every byte, and one byte at a time, each also to a consumer that takes one event at a time: every
// split must give the same events and the same failure.
#include "plugins/sse/event_stream_parser.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorbel::sse {
namespace {

using namespace std::string_literals;

struct Outcome {
    std::vector<ServerEvent> events;
    std::optional<std::string> error;
};

// Feeds the chunks to a parser. With `one_at_a_time` the sink takes one event per call and each chunk
// is fed again from the first byte not used, as the transfer engine does when its consumer is full.
Outcome parse(const std::vector<std::string_view>& chunks, std::size_t cap = EventStreamParser::default_max_event_bytes,
              bool one_at_a_time = false) {
    EventStreamParser parser(cap);
    Outcome out;
    auto take_one = [&out](ServerEvent&& event) {
        out.events.push_back(std::move(event));
        return false;
    };
    for (auto chunk : chunks) {
        if (!one_at_a_time) {
            if (auto fed = parser.feed(chunk, out.events); !fed) {
                out.error = fed.error();
                return out;
            }
            continue;
        }
        do {
            const std::size_t events_before = out.events.size();
            auto used = parser.feed(chunk, EventSink(take_one));
            if (!used) {
                out.error = used.error();
                return out;
            }
            if (*used < chunk.size() && out.events.size() != events_before + 1) {
                out.error = "stopped without an event";
                return out;
            }
            chunk.remove_prefix(*used);
        } while (!chunk.empty());
    }
    if (auto done = parser.finish(); !done) out.error = done.error();
    return out;
}

// Whole, every two-chunk split, and byte by byte.
std::vector<std::vector<std::string_view>> splits(std::string_view body) {
    std::vector<std::vector<std::string_view>> all{{body}};
    for (std::size_t at = 0; at <= body.size(); ++at) all.push_back({body.substr(0, at), body.substr(at)});
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < body.size(); ++i) bytes.push_back(body.substr(i, 1));
    all.push_back(bytes);
    return all;
}

std::string show(const std::vector<std::string_view>& chunks) {
    std::string out;
    for (auto c : chunks) out += "[" + std::to_string(c.size()) + "]";
    return out;
}

ServerEvent msg(std::string data, std::string id = "") { return {"message", std::move(data), std::move(id)}; }

struct Case {
    const char* name;
    std::string body;
    std::vector<ServerEvent> events;
};

const std::vector<Case> cases = {
    // Byte order mark: one leading mark is dropped; a second one is part of the first field's name.
    {"bom", "\xEF\xBB\xBF" "data:1\n\n\xEF\xBB\xBF" "data:2\n\ndata:3\n\n", {msg("1"), msg("3")}},
    {"double bom", "\xEF\xBB\xBF\xEF\xBB\xBF" "data:1\n\ndata:2\n\ndata:3\n\n", {msg("2"), msg("3")}},
    {"bom prefix only", "\xEF\xBB" "\xBF" "data:x\n\n", {msg("x")}},
    // Comments and a long comment between data lines of one event.
    {"comments", "data:1\r:\0\n:\r\ndata:2\n:"s + std::string(2048, 'x') + "\rdata:3\n:data:fail\r:" +
                     std::string(2048, 'x') + "\ndata:4\n\n",
     {msg("1\n2\n3\n4")}},
    // An event without its final empty line is never dispatched.
    {"unterminated last event", "retry:1000\ndata:test1\n\nid:test\ndata:test2", {msg("test1")}},
    {"data variants", "data:\n\ndata\ndata\n\ndata:test\n\n", {msg(""), msg("\n"), msg("test")}},
    {"no data no dispatch", "event:x\n\nid:3\n\n:only a comment\n\n\n\ndata:y\n\n", {msg("y", "3")}},
    {"event type", "event:test\ndata:x\n\ndata:x\n\n", {{"test", "x", ""}, msg("x")}},
    {"empty event type", "event: \ndata:data\n\n", {msg("data")}},
    {"event type reset by empty event", "event:a\n\ndata:x\n\n", {msg("x")}},
    {"last event wins", "event:a\nevent:b\ndata:x\n\n", {{"b", "x", ""}}},
    // The id persists until the next id field; an id with NUL is ignored; a bare "id" clears it.
    {"id", "id: 1\ndata: x\n\n", {msg("x", "1")}},
    {"id persists and clears", "id:1\ndata:1\n\ndata:2\n\nid\ndata:3\n\n", {msg("1", "1"), msg("2", "1"), msg("3", "")}},
    {"long id persists", "id:" + std::string(40, 'L') + "\ndata:1\n\ndata:2\n\nid:s\ndata:3\n\n",
     {msg("1", std::string(40, 'L')), msg("2", std::string(40, 'L')), msg("3", "s")}},
    {"id with nul ignored", "id:7\n\nid:a\0b\ndata:x\n\n"s, {msg("x", "7")}},
    {"id kept from an empty event", "id:5\n\ndata:x\n\n", {msg("x", "5")}},
    {"field parsing",
     "data:\0\ndata:  2\rData:1\ndata\0:2\ndata:1\r\0data:4\nda-ta:3\rdata_5\ndata:3\rdata:\r\n data:32\ndata:4\n\n"s,
     {msg("\0\n 2\n1\n3\n\n4"s)}},
    {"unknown fields", "data:test\n data\ndata\nfoobar:xxx\njustsometext\n:thisisacommentyay\ndata:test\n\n",
     {msg("test\n\ntest")}},
    {"leading space", "data:\ttest\rdata: \ndata:test\n\n", {msg("\ttest\n\ntest")}},
    {"only one space removed", "data:  two\n\n", {msg(" two")}},
    {"newlines", "data:test\r\ndata\ndata:test\r\n\r\n", {msg("test\n\ntest")}},
    {"cr only", "data:a\rdata:b\r\rdata:c\r\r", {msg("a\nb"), msg("c")}},
    {"cr cr is two lines", "data:a\r\r\ndata:b\n\n", {msg("a"), msg("b")}},
    {"null character", "data:\0\n\n"s, {msg("\0"s)}},
    {"utf-8", "data:ok\xE2\x80\xA6 \xF0\x9F\x98\x80\n\n", {msg("ok\xE2\x80\xA6 \xF0\x9F\x98\x80")}},
    {"retry ignored", "retry:10\nretry:x\ndata:r\n\n", {msg("r")}},
    {"colon in value", "data:a:b: c\n\n", {msg("a:b: c")}},
    {"empty body", "", {}},
};

TEST(EventStreamParser, DispatchesAsABrowserWouldAtEverySplit) {
    for (const auto& c : cases) {
        for (const auto& chunks : splits(c.body)) {
            for (bool one_at_a_time : {false, true}) {
                auto out = parse(chunks, EventStreamParser::default_max_event_bytes, one_at_a_time);
                EXPECT_FALSE(out.error) << c.name << " " << show(chunks) << " " << one_at_a_time << ": " << *out.error;
                EXPECT_EQ(out.events, c.events) << c.name << " " << show(chunks) << " " << one_at_a_time;
            }
        }
    }
}

struct FailCase {
    const char* name;
    std::string body;
    std::vector<ServerEvent> events;  // dispatched before the failure
    std::string error;
};

const std::vector<FailCase> fail_cases = {
    {"stray continuation byte", "data:a\n\ndata:\x80\n\n", {msg("a")}, "invalid UTF-8 at byte 13 of the stream"},
    {"byte never in utf-8", "data:a\n\n\xFF", {msg("a")}, "invalid UTF-8 at byte 8 of the stream"},
    {"overlong", "data:\xC0\x80\n\n", {}, "invalid UTF-8 at byte 5 of the stream"},
    {"surrogate", "data:\xED\xA0\x80\n\n", {}, "invalid UTF-8 at byte 6 of the stream"},
    {"past U+10FFFF", "data:\xF4\x90\x80\x80\n\n", {}, "invalid UTF-8 at byte 6 of the stream"},
    {"line end inside a character", "data:\xE2\x80\n\n", {}, "invalid UTF-8 at byte 7 of the stream"},
    {"latin-1 body", "data:caf\xE9\n\n", {}, "invalid UTF-8 at byte 9 of the stream"},
    {"ends inside a character", "data:x\n\ndata:\xF0\x9F\x98", {msg("x")},
     "invalid UTF-8: the stream ends inside a character at byte 16"},
    {"ends inside the byte order mark", "\xEF\xBB", {}, "invalid UTF-8: the stream ends inside a character at byte 2"},
    {"ends after the first byte of the mark", "\xEF", {}, "invalid UTF-8: the stream ends inside a character at byte 1"},
};

TEST(EventStreamParser, RefusesWhatIsNotUtf8AtEverySplit) {
    for (const auto& c : fail_cases) {
        for (const auto& chunks : splits(c.body)) {
            for (bool one_at_a_time : {false, true}) {
                auto out = parse(chunks, EventStreamParser::default_max_event_bytes, one_at_a_time);
                EXPECT_EQ(out.error, c.error) << c.name << " " << show(chunks) << " " << one_at_a_time;
                EXPECT_EQ(out.events, c.events) << c.name << " " << show(chunks) << " " << one_at_a_time;
            }
        }
    }
}

TEST(EventStreamParser, StaysFailed) {
    EventStreamParser parser;
    std::vector<ServerEvent> events;
    EXPECT_FALSE(parser.feed("\xFF", events));
    auto again = parser.feed("data:x\n\n", events);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "invalid UTF-8 at byte 0 of the stream");
    EXPECT_FALSE(parser.finish());
    EXPECT_TRUE(events.empty());
}

// A long stream of every kind of line, line end and character, with line ends and multi-byte characters
// falling at every offset of the parser's 64-byte blocks: cut into pieces of many sizes, and taken one
// event at a time, it gives the events it gives whole.
std::string mixed_stream(std::size_t events) {
    const char* ends[] = {"\n", "\r", "\r\n"};
    const char* texts[] = {"x", "caf\xC3\xA9", "\xE2\x80\xA6\xF0\x9F\x98\x80", "", "a:b", " lead"};
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::string body;
    for (std::size_t e = 0; e < events; ++e) {
        auto end = [&] { return ends[next(3)]; };
        if (next(4) == 0) body += std::string("id: ") + (next(2) ? "short" : std::string(40 + next(30), 'i')) + end();
        if (next(5) == 0) body += std::string("event:") + (next(2) ? "update" : "") + end();
        if (next(6) == 0) body += ":" + std::string(next(100), 'c') + end();
        for (std::uint32_t lines = next(4); lines > 0; --lines)
            body += std::string("data:") + std::string(next(80), 'd') + texts[next(6)] + end();
        if (next(8) == 0) body += "retry: 5" + std::string(end());
        body += end();
    }
    return body;
}

TEST(EventStreamParser, GivesTheSameEventsHoweverALongStreamIsCut) {
    const std::string body = mixed_stream(400);
    ASSERT_GT(body.size(), 16'000u);
    const auto whole = parse({body});
    ASSERT_FALSE(whole.error) << *whole.error;
    ASSERT_GT(whole.events.size(), 200u);
    for (std::size_t piece : {1, 2, 3, 7, 16, 63, 64, 65, 127, 1000, 4096}) {
        std::vector<std::string_view> chunks;
        for (std::size_t at = 0; at < body.size(); at += piece) chunks.push_back(std::string_view(body).substr(at, piece));
        for (bool one_at_a_time : {false, true}) {
            auto out = parse(chunks, EventStreamParser::default_max_event_bytes, one_at_a_time);
            EXPECT_FALSE(out.error) << piece << " " << one_at_a_time;
            EXPECT_EQ(out.events, whole.events) << piece << " " << one_at_a_time;
        }
    }
    // A byte that is never UTF-8, planted at offsets around a block edge: the events before it, and
    // the same failure, however the stream is cut.
    for (std::size_t at : {4000u, 4031u, 4032u, 4033u, 4095u}) {
        std::string broken = body;
        broken[at] = '\xFF';
        const auto reference = parse({broken});
        ASSERT_EQ(reference.error, "invalid UTF-8 at byte " + std::to_string(at) + " of the stream");
        for (std::size_t piece : {1, 64, 100}) {
            std::vector<std::string_view> chunks;
            for (std::size_t i = 0; i < broken.size(); i += piece) chunks.push_back(std::string_view(broken).substr(i, piece));
            for (bool one_at_a_time : {false, true}) {
                auto out = parse(chunks, EventStreamParser::default_max_event_bytes, one_at_a_time);
                EXPECT_EQ(out.error, reference.error) << at << " " << piece << " " << one_at_a_time;
                EXPECT_EQ(out.events, reference.events) << at << " " << piece << " " << one_at_a_time;
            }
        }
    }
}

// One event may not outgrow the cap, however it arrives; many events together have no limit.
TEST(EventStreamParser, CapsOneEventNotTheStream) {
    const std::size_t cap = 64;
    const std::string big_data = "data:" + std::string(40, 'a') + "\ndata:" + std::string(40, 'b') + "\n\n";
    const std::string big_line = ":" + std::string(100, 'c') + "\ndata:z\n\n";
    const std::string fits = "data:" + std::string(50, 'd') + "\n\n";
    const std::string limit = "event larger than 64 bytes";
    const std::string first_fits = "data:ok\n\n" + big_data;
    for (const auto& chunks : splits(first_fits)) {
        for (bool one_at_a_time : {false, true}) {
            auto out = parse(chunks, cap, one_at_a_time);
            EXPECT_EQ(out.error, limit) << show(chunks) << " " << one_at_a_time;
            EXPECT_EQ(out.events, std::vector{msg("ok")}) << show(chunks) << " " << one_at_a_time;
        }
    }
    for (const auto& chunks : splits(big_line)) EXPECT_EQ(parse(chunks, cap).error, limit) << show(chunks);

    std::string many;
    for (int i = 0; i < 100; ++i) many += fits;
    auto out = parse({many}, cap);
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.events.size(), 100u);
}

}  // namespace
}  // namespace zorbel::sse
