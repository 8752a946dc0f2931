// The "sse" plugin driven as the page drives it, against scripted loopback HTTP and HTTPS servers:
// the events each page channel receives, with their ids, and the plugin's log lines.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "plugins/sse/lib.hpp"
#include "plugins/sse/transfer_engine.hpp"
#include "testing/test_app.hpp"
#include "stream_server.hpp"
#include "test_ca.hpp"

namespace zorbel::sse {
namespace {

using namespace std::chrono_literals;
using shell::Json;
using shell::testing::PageChannel;
using shell::testing::TestApp;
using testing::Exchange;
using testing::LogCapture;
using testing::StreamServer;
using testing::response_head;
using testing::stream_head;

// What the page should receive. A text ending in "…" matches any text that starts with the rest.
struct PageEvent {
    // The name the page's listener sees. It is "open", the stream's own event type ("message" when
    // the stream names none), or one of the plugin's own "sse-event-error" and
    // "sse-connection-cancelled".
    std::string event;
    std::string data;
    // Absent only when the page JSON carries null. Stream events that come before any "id:" line
    // arrive as "", which is a different value from absent.
    std::optional<std::string> id;
};

// Prefix match when the expectation ends in the ellipsis. For example, "SSL certificate problem:
// self-signed certificate…" accepts any longer text with that start. The size of the ellipsis
// string is used rather than 1 because the character takes several bytes.
bool matches(const std::string& expected, const std::string& actual) {
    const std::string ellipsis = "…";
    if (expected.ends_with(ellipsis)) return actual.starts_with(expected.substr(0, expected.size() - ellipsis.size()));
    return expected == actual;
}

// Builds the failure text for an event list. Data is cut to 200 bytes so a failing multi-megabyte
// event does not flood the output, and a missing id prints as "null".
std::string show(const std::vector<PageEvent>& events) {
    std::string out;
    for (const auto& e : events)
        out += "  {" + e.event + " | " + e.data.substr(0, 200) + " | " + (e.id ? *e.id : "null") + "}\n";
    return out;
}

// Checks the length first, then pairs events by position: names and ids exactly, data through
// matches. There is a single EXPECT, so a mismatch prints both whole lists instead of stopping at
// the first difference.
void expect_events(const std::vector<PageEvent>& actual, const std::vector<PageEvent>& expected, const std::string& what) {
    bool same = actual.size() == expected.size();
    for (std::size_t i = 0; same && i < actual.size(); ++i)
        same = actual[i].event == expected[i].event && matches(expected[i].data, actual[i].data) &&
               actual[i].id == expected[i].id;
    EXPECT_TRUE(same) << what << "\nexpected:\n" << show(expected) << "actual:\n" << show(actual);
}

// Same scheme for log lines. Any expected line may end in the ellipsis and match as a prefix.
void expect_lines(const std::vector<std::string>& actual, const std::vector<std::string>& expected, const std::string& what) {
    bool same = actual.size() == expected.size();
    for (std::size_t i = 0; same && i < actual.size(); ++i) same = matches(expected[i], actual[i]);
    EXPECT_TRUE(same) << what << "\nexpected:\n" << ::testing::PrintToString(expected) << "\nactual:\n"
                      << ::testing::PrintToString(actual);
}

// Headers as the page writes them: an array of [name, value] arrays.
Json pairs(std::initializer_list<std::pair<std::string, std::string>> list) {
    // For example, pairs({{"X-A", "v"}}) gives [["X-A","v"]]. Order and duplicate names are kept,
    // which the header-order test relies on.
    Json out = Json::array();
    for (const auto& [name, value] : list) out.push_back(Json::array({name, value}));
    return out;
}

// The two events that end a connection's deliveries. until_final stops reading at the first one.
bool is_final(const PageEvent& e) { return e.event == "sse-event-error" || e.event == "sse-connection-cancelled"; }

// at() throws when a key is missing, so a malformed page message fails the test instead of giving
// a default.
PageEvent parse_event(const std::string& text) {
    Json j = Json::parse(text);
    PageEvent e{j.at("event").get<std::string>(), j.at("data").get<std::string>(), std::nullopt};
    if (!j.at("id").is_null()) e.id = j.at("id").get<std::string>();
    return e;
}

// Each test gets a fresh app with the plugin loaded. logs is declared before app, so it is built
// first and destroyed last, and the capture covers the app's whole life, teardown included.
class SsePlugin : public ::testing::Test {
protected:
    LogCapture logs;
    // The plugin gets the test CA's certificate, so only the peer whose certificate that CA issued
    // passes the check. The self-signed and wrong-host peers still fail, as their cases expect.
    TestApp app{{plugin_init(EngineOptions{peers::TestCa::get().ca.cert_pem})}};  // https peers trust the test CA

    // The listeners' page channels are released while the app is whole: the headless page they
    // hold reaches into the back end, which the app tears down before the plugins' state.
    void TearDown() override {
        // The lock on the shared listener map is held only for the clear. Tests that never
        // registered a listener leave the map empty, and the clear does nothing.
        auto listeners = app.handle().state<SseState>().listeners->blocking_lock();
        listeners->clear();
    }

    // Every command goes through the shell under the "plugin:sse|" prefix. Names are
    // case-sensitive: "Start_sse" is rejected as not found.
    shell::testing::Reply call(const std::string& command, Json args) { return app.invoke("plugin:sse|" + command, std::move(args)); }

    // Each call makes a new page channel with its own id. The registered event name does not
    // filter delivery: a channel registered as "message" also receives "named" events in the
    // scripted cases. The name only shows up in the "Registered listener" log line.
    PageChannel listen(const std::string& event = "message") {
        PageChannel channel = app.page_channel();
        auto reply = call("registerListener", {{"event", event}, {"handler", channel.arg()}});
        EXPECT_TRUE(reply.ok) << reply.value.dump();
        EXPECT_EQ(reply.value, Json(nullptr));
        return channel;
    }

    // headers left as null sends JSON null, the same as leaving the list out. The ASSERTs here
    // return only from this helper, not from the calling test, so the caller goes on after a
    // failed start.
    void start(const std::string& url, std::uint32_t channel_id, Json headers = nullptr) {
        auto reply = call("start_sse", {{"config", {{"url", url}, {"headers", headers}}}, {"channelId", channel_id}});
        ASSERT_TRUE(reply.ok) << reply.value.dump();
        ASSERT_EQ(reply.value, Json(nullptr));
    }

    // The reply is null whether or not a connection existed under the id; the double stop and the
    // unknown-id test depend on this.
    void stop(std::uint32_t channel_id) {
        auto reply = call("stop_sse", {{"channelId", channel_id}});
        ASSERT_TRUE(reply.ok) << reply.value.dump();
        ASSERT_EQ(reply.value, Json(nullptr));
    }

    // The channel's events up to and including the connection's last one.
    static std::vector<PageEvent> until_final(const PageChannel& channel) {
        std::vector<PageEvent> events;
        while (auto text = channel.next(20s)) {
            events.push_back(parse_event(*text));
            if (is_final(events.back())) break;
        }
        return events;
    }
    // Returns nullopt when nothing arrives within the timeout. Callers use this both to read
    // events and to prove silence.
    static std::optional<PageEvent> next_event(const PageChannel& channel, std::chrono::milliseconds timeout = 20s) {
        auto text = channel.next(timeout);
        if (!text) return std::nullopt;
        return parse_event(*text);
    }

    // The clean-up line is the last thing a connection logs. Tests wait for it before reading log
    // lines, so the lists they compare are complete.
    bool cleaned_up(std::uint32_t id) {
        return logs.wait_for(LogCapture::out, "Cleaned up SSE connection for channel_id: " + std::to_string(id));
    }

    // The log lines that name `id`, in order.
    std::vector<std::string> lines_of(LogCapture::Stream s, std::uint32_t id) const {
        const std::string tail = "channel_id: " + std::to_string(id), inner = "channel_id " + std::to_string(id) + ":";
        std::vector<std::string> out;
        for (auto& line : logs.lines(s))
            if (line.ends_with(tail) || line.find(inner) != std::string::npos) out.push_back(line);
        return out;
    }
};

// ---- scripted streams ----

enum class Peer { plain, tls, tls_self_signed, tls_wrong_host };

// One scripted stream: which server serves it, what the server writes, and the exact page events
// and stdout/stderr lines expected.
struct StreamCase {
    const char* name;
    Peer peer;
    testing::Script script;
    std::vector<PageEvent> events;
    std::vector<std::string> out;  // "{id}" stands for the channel id
    // Expected stderr lines, with the same "{id}" placeholder as out.
    std::vector<std::string> err;
};

// Replaces every placeholder. Searching again from the start always terminates, because the digits
// put in never form "{id}".
std::string with_id(std::string text, std::uint32_t id) {
    for (std::size_t at; (at = text.find("{id}")) != std::string::npos;) text.replace(at, 4, std::to_string(id));
    return text;
}

// Writes all bytes in one go and returns; the shown cases that use it then expect "Stream ended"
// or a refusal.
testing::Script respond(std::string bytes) {
    return [bytes](Exchange& ex) { ex.write(bytes); };
}

// An accepted stream logs its opening and its clean-up.
const std::vector<std::string> opened_out = {"SSE connection opened for channel_id: {id}",
                                             "Cleaned up SSE connection for channel_id: {id}"};
// A refused connection (bad status, content type, TLS or connect failure) never logs "opened",
// only the clean-up.
const std::vector<std::string> refused_out = {"Cleaned up SSE connection for channel_id: {id}"};

std::vector<StreamCase> stream_cases() {
    // The body uses CRLF and lone-CR line endings, a comment line, an event with no data line, and
    // a final "data" field with no colon. The expected results: the two data lines "a" and "" join
    // as "a\n". "event: no-data" dispatches nothing. "data" alone dispatches an empty message that
    // still carries id 42.
    const std::string split_body =
        "\xEF\xBB\xBF" "data: caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x89\r\n\r\n"
        "event: named\r\ndata: a\r\ndata:\r\nid: 42\r\n\r\n"
        ": comment\r\nevent: no-data\r\n\r\ndata\r\r";
    // In every case here the plugin's own events carry id "0" when the stream never opened and "1"
    // once it had. Stream events carry the last "id:" seen, so "second" keeps "7". Error texts use
    // the standard reason phrase rather than the server's: "Nope" becomes "Not Found", and 599
    // becomes "<unknown status code>".
    return {
        {"two events, then the body ends", Peer::plain,
         respond(stream_head() + "id: 7\ndata: first\n\ndata: second\n\n"),
         {{"open", "Connection opened", "0"},
          {"message", "first", "7"},
          {"message", "second", "7"},
          {"sse-event-error", "SSE error: Stream ended", "1"}},
         opened_out,
         {"SSE error for channel_id {id}: Stream ended"}},
        {"every byte written on its own", Peer::plain,
         [split_body](Exchange& ex) { ex.write(stream_head()) && ex.write_in_chunks(split_body, 1); },
         {{"open", "Connection opened", "0"},
          {"message", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x89", ""},
          {"named", "a\n", "42"},
          {"message", "", "42"},
          {"sse-event-error", "SSE error: Stream ended", "1"}},
         opened_out,
         {"SSE error for channel_id {id}: Stream ended"}},
        {"charset parameter", Peer::plain,
         respond(response_head(200, "OK", "text/event-stream; charset=utf-8") + "data: x\n\n"),
         {{"open", "Connection opened", "0"}, {"message", "x", ""}, {"sse-event-error", "SSE error: Stream ended", "1"}},
         opened_out,
         {"SSE error for channel_id {id}: Stream ended"}},
        {"status 204", Peer::plain, respond(response_head(204, "No Content", "text/event-stream")),
         {{"sse-event-error", "SSE error: Invalid status code: 204 No Content", "0"}},
         refused_out,
         {"SSE error for channel_id {id}: Invalid status code: 204 No Content"}},
        {"status 404", Peer::plain, respond(response_head(404, "Nope", "text/event-stream") + "data: x\n\n"),
         {{"sse-event-error", "SSE error: Invalid status code: 404 Not Found", "0"}},
         refused_out,
         {"SSE error for channel_id {id}: Invalid status code: 404 Not Found"}},
        {"status 599", Peer::plain, respond(response_head(599, "Whatever", "text/event-stream")),
         {{"sse-event-error", "SSE error: Invalid status code: 599 <unknown status code>", "0"}},
         refused_out,
         {"SSE error for channel_id {id}: Invalid status code: 599 <unknown status code>"}},
        {"no content type", Peer::plain, respond(response_head(200, "OK", "") + "data: x\n\n"),
         {{"sse-event-error", "SSE error: Invalid header value: \"\"", "0"}},
         refused_out,
         {"SSE error for channel_id {id}: Invalid header value: \"\""}},
        {"text/html", Peer::plain, respond(response_head(200, "OK", "text/html") + "data: x\n\n"),
         {{"sse-event-error", "SSE error: Invalid header value: \"text/html\"", "0"}},
         refused_out,
         {"SSE error for channel_id {id}: Invalid header value: \"text/html\""}},
        {"body that is not UTF-8", Peer::plain, respond(stream_head() + "data: ok\n\ndata: \xC3\x28\n\n"),
         {{"open", "Connection opened", "0"},
          {"message", "ok", ""},
          {"sse-event-error", "SSE error: invalid UTF-8 at byte 17 of the stream", "1"}},
         opened_out,
         {"SSE error for channel_id {id}: invalid UTF-8 at byte 17 of the stream"}},
        {"https with a trusted certificate", Peer::tls, respond(stream_head() + "id: s\ndata: secure\n\n"),
         {{"open", "Connection opened", "0"},
          {"message", "secure", "s"},
          {"sse-event-error", "SSE error: Stream ended", "1"}},
         opened_out,
         {"SSE error for channel_id {id}: Stream ended"}},
        {"https with a self-signed certificate", Peer::tls_self_signed, respond(stream_head() + "data: x\n\n"),
         {{"sse-event-error", "SSE error: SSL certificate problem: self-signed certificate…", "0"}},
         refused_out,
         {"SSE error for channel_id {id}: SSL certificate problem: self-signed certificate…"}},
        {"https with another host's certificate", Peer::tls_wrong_host, respond(stream_head() + "data: x\n\n"),
         {{"sse-event-error", "SSE error: SSL: no alternative certificate subject name matches target host name…", "0"}},
         refused_out,
         {"SSE error for channel_id {id}: SSL: no alternative certificate subject name matches target host name…"}},
    };
}

// Cases run one after another against four servers, one per peer kind. Each case gets its own
// route path and a new channel, so its id, and with it lines_of, picks out only that case's log
// lines.
TEST_F(SsePlugin, ScriptedStreamsGiveTheirExactEventsAndLogLines) {
    const auto& ca = peers::TestCa::get();
    // The TLS servers present certificates from the test CA set: one for localhost, one
    // self-signed and one for another host name.
    StreamServer plain, tls(&ca.localhost), self_signed(&ca.self_signed), wrong_host(&ca.wrong_host);
    auto cases = stream_cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        StreamServer& server = c.peer == Peer::plain ? plain
                               : c.peer == Peer::tls ? tls
                               : c.peer == Peer::tls_self_signed ? self_signed
                                                                 : wrong_host;
        const std::string path = "/case/" + std::to_string(i);
        server.route(path, c.script);
        PageChannel channel = listen();
        // The scripted reply is routed before the connection starts, so the first request already
        // finds it.
        start(server.url(path), channel.id());
        expect_events(until_final(channel), c.events, c.name);
        // ASSERT stops the whole loop when clean-up never comes, because the log comparisons after
        // it would be incomplete.
        ASSERT_TRUE(cleaned_up(channel.id())) << c.name;
        std::vector<std::string> out, err;
        for (const auto& line : c.out) out.push_back(with_id(line, channel.id()));
        for (const auto& line : c.err) err.push_back(with_id(line, channel.id()));
        expect_lines(lines_of(LogCapture::out, channel.id()), out, c.name);
        expect_lines(lines_of(LogCapture::err, channel.id()), err, c.name);
    }
}

TEST_F(SsePlugin, EventsReachThePageAsCompactJsonInKeyOrder) {
    StreamServer server;
    server.route("/s", respond(stream_head() + "event: e\ndata: \"q\"\\\n\n"));
    PageChannel channel = listen();
    start(server.url("/s"), channel.id());
    // The event without "id:" gets "" here, and the error after opening gets "1".
    EXPECT_EQ(channel.next(20s), R"({"event":"open","data":"Connection opened","id":"0"})");
    EXPECT_EQ(channel.next(20s), R"({"event":"e","data":"\"q\"\\","id":""})");
    EXPECT_EQ(channel.next(20s), R"({"event":"sse-event-error","data":"SSE error: Stream ended","id":"1"})");
}

TEST_F(SsePlugin, UnreachableServerGivesOneErrorEvent) {
    std::string url;
    {
        // The server binds a port and is destroyed at the end of this scope, so the kept URL
        // points at a closed port.
        StreamServer gone;
        url = gone.url("/s");
    }  // the port is closed again
    PageChannel channel = listen();
    start(url, channel.id());
    // The connect error happens before any opening, so there is a single error with id "0".
    expect_events(until_final(channel), {{"sse-event-error", "SSE error: Failed to connect to 127.0.0.1 port…", "0"}},
                  "unreachable");
}

// One event of several megabytes passes, small events keep flowing past any total, and a single
// event over the cap ends the stream.
TEST_F(SsePlugin, LargeStreamsFlowAndOneOversizedEventEndsThem) {
    // The 9,000,000-byte event alone is under the 16,777,216-byte cap, so one large event must
    // pass.
    const std::string big(9'000'000, 'b');
    const std::string small = std::string(4000, 's');
    // Each small event is 4000 bytes of data plus its "id: N\ndata: " and blank line, about 4.01
    // KB. 2200 of them add about 8.8 MB to the 9 MB event, so the total passes the cap while no
    // single event does.
    const int small_count = 2200;  // about 8.8 MB more, so the stream passes 16 MiB in all
    StreamServer server;
    server.route("/big", [&](Exchange& ex) {
        if (!ex.write(stream_head() + "data: " + big + "\n\n")) return;
        std::string batch;
        for (int i = 0; i < small_count; ++i) {
            batch += "id: " + std::to_string(i) + "\ndata: " + small + "\n\n";
            // Writes are batched once over 256 KiB to keep the number of writes small.
            // std::exchange hands over the batch and leaves it empty. A failed write means the
            // client is gone, and the script stops.
            if (batch.size() > 256 * 1024 && !ex.write(std::exchange(batch, {}))) return;
        }
        if (!ex.write(batch)) return;
        // 17u << 20 is 17,825,792 bytes, over the 16,777,216-byte cap, so this single event must
        // end the stream with an error.
        ex.write("data: " + std::string(17u << 20, 'o') + "\n\n");
    });
    PageChannel channel = listen();
    start(server.url("/big"), channel.id());

    auto open = next_event(channel);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->event, "open");
    auto first = next_event(channel);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data.size(), big.size());
    // EXPECT_TRUE on == instead of EXPECT_EQ, so a mismatch does not print two 9 MB strings.
    EXPECT_TRUE(first->data == big);
    for (int i = 0; i < small_count; ++i) {
        auto e = next_event(channel);
        ASSERT_TRUE(e) << i;
        // ASSERTs in the loop stop at the first bad event instead of reporting up to 2200
        // failures.
        ASSERT_EQ(e->id, std::to_string(i));
        ASSERT_TRUE(e->data == small) << i;
    }
    expect_events(until_final(channel), {{"sse-event-error", "SSE error: event larger than 16777216 bytes", "1"}},
                  "oversized event");
    ASSERT_TRUE(cleaned_up(channel.id()));
    expect_lines(lines_of(LogCapture::out, channel.id()),
                 {with_id("SSE connection opened for channel_id: {id}", channel.id()),
                  with_id("Cleaned up SSE connection for channel_id: {id}", channel.id())},
                 "large stream");
    expect_lines(lines_of(LogCapture::err, channel.id()),
                 {with_id("SSE error for channel_id {id}: event larger than 16777216 bytes", channel.id())}, "large stream");
}

// ---- cancellation ----

TEST_F(SsePlugin, CancelBeforeTheHeadersClosesTheConnection) {
    StreamServer server;
    // The server never writes and just waits for the client to close, so the connection is stuck
    // before any headers.
    server.route("/silent", [](Exchange& ex) { ex.wait_for_close(); });
    PageChannel channel = listen();
    start(server.url("/silent"), channel.id());
    // 300 ms of silence shows that a stream that has not answered gives the page nothing.
    ASSERT_FALSE(channel.next(300ms)) << "a server that sends nothing gives no event";
    stop(channel.id());
    expect_events(until_final(channel), {{"sse-connection-cancelled", "SSE connection was cancelled", "0"}}, "cancel");
    // One hang-up proves stop closed the socket, not just the page delivery.
    EXPECT_TRUE(server.wait_for_hangups(1));
    ASSERT_TRUE(cleaned_up(channel.id()));
    expect_lines(lines_of(LogCapture::out, channel.id()),
                 {with_id("SSE connection cancelled for channel_id: {id}", channel.id()),
                  with_id("Cleaned up SSE connection for channel_id: {id}", channel.id())},
                 "cancel before headers");
    // A cancellation is not an error: nothing reaches stderr.
    EXPECT_TRUE(lines_of(LogCapture::err, channel.id()).empty());
}

TEST_F(SsePlugin, CancelAfterTheHeadersClosesTheConnection) {
    StreamServer server;
    // The server sends headers and one event, then holds the connection open until the client
    // closes it.
    server.route("/held", [](Exchange& ex) {
        if (ex.write(stream_head() + "data: one\n\n")) ex.wait_for_close();
    });
    PageChannel channel = listen();
    start(server.url("/held"), channel.id());
    auto open = next_event(channel);
    auto one = next_event(channel);
    ASSERT_TRUE(open && one);
    stop(channel.id());
    stop(channel.id());  // the second finds no entry and does nothing
    // Exactly one cancellation, with id "1" because the stream had opened. The second stop added
    // nothing.
    expect_events(until_final(channel), {{"sse-connection-cancelled", "SSE connection was cancelled", "1"}}, "cancel");
    EXPECT_TRUE(server.wait_for_hangups(1));
    ASSERT_TRUE(cleaned_up(channel.id()));
    expect_lines(lines_of(LogCapture::out, channel.id()),
                 {with_id("SSE connection opened for channel_id: {id}", channel.id()),
                  with_id("SSE connection cancelled for channel_id: {id}", channel.id()),
                  with_id("Cleaned up SSE connection for channel_id: {id}", channel.id())},
                 "cancel after headers");
}

TEST_F(SsePlugin, NothingButTheCancellationFollowsStop) {
    StreamServer server;
    // The server writes batches of 200 events until a write fails, so events are still arriving
    // when stop is called.
    server.route("/flood", [](Exchange& ex) {
        if (!ex.write(stream_head())) return;
        std::string batch;
        for (int i = 0; i < 200; ++i) batch += "data: " + std::to_string(i) + "\n\n";
        while (ex.write(batch)) {
        }
    });
    PageChannel channel = listen();
    start(server.url("/flood"), channel.id());
    // Reading 50 events first makes sure the stream is flowing before the cancel.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(next_event(channel));
    stop(channel.id());
    ASSERT_TRUE(cleaned_up(channel.id()));
    // Whatever was forwarded before the cancel was taken, the cancellation is the very last message.
    std::vector<PageEvent> rest;
    while (auto e = next_event(channel, 200ms)) rest.push_back(*e);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back().event, "sse-connection-cancelled");
    EXPECT_EQ(std::count_if(rest.begin(), rest.end(), [](const PageEvent& e) { return e.event != "message"; }), 1);
}

// A second "start_sse" under a running id cancels the first connection only; the first one's
// clean-up leaves the second one's entry, so "stop_sse" still reaches the second.
TEST_F(SsePlugin, RestartUnderTheSameIdKeepsTheNewerConnection) {
    StreamServer server;
    // Both routes send one event named after the path and then hold the connection, so only a
    // cancel ends either of them.
    for (std::string name : {"first", "second"})
        server.route("/" + name, [name](Exchange& ex) {
            if (ex.write(stream_head() + "data: " + name + "\n\n")) ex.wait_for_close();
        });
    PageChannel channel = listen();
    start(server.url("/first"), channel.id());
    ASSERT_TRUE(next_event(channel));  // open
    ASSERT_TRUE(next_event(channel));  // first
    // Same channel id as the running connection, so this start replaces it.
    start(server.url("/second"), channel.id());

    std::vector<PageEvent> events;
    // The first connection's cancellation and the second's events come from two connections, so
    // their order is not fixed. They are collected and searched instead of compared in order.
    for (int i = 0; i < 3; ++i) {
        auto e = next_event(channel);
        ASSERT_TRUE(e);
        events.push_back(*e);
    }
    auto has = [&](const PageEvent& want) {
        return std::any_of(events.begin(), events.end(), [&](const PageEvent& e) {
            return e.event == want.event && e.data == want.data && e.id == want.id;
        });
    };
    EXPECT_TRUE(has({"sse-connection-cancelled", "SSE connection was cancelled", "1"})) << show(events);
    EXPECT_TRUE(has({"open", "Connection opened", "0"})) << show(events);
    // The new connection has seen no "id:" line, so its message carries "".
    EXPECT_TRUE(has({"message", "second", ""})) << show(events);
    ASSERT_TRUE(cleaned_up(channel.id()));
    // By now the first connection's clean-up has run. Silence for 300 ms shows that the clean-up
    // did not end the second connection.
    EXPECT_FALSE(channel.next(300ms)) << "the second connection keeps running";

    stop(channel.id());
    expect_events(until_final(channel), {{"sse-connection-cancelled", "SSE connection was cancelled", "1"}}, "second");
    // Two hang-ups in all: the replaced connection and the stopped one.
    EXPECT_TRUE(server.wait_for_hangups(2));
}

// ---- streams belong to their page ----

TEST_F(SsePlugin, APagesStreamsEndWhenItNavigatesAndNeverReachTheNextPage) {
    StreamServer server;
    server.route("/events", [](Exchange& ex) {
        if (ex.write(stream_head() + "data: one\n\n")) ex.wait_for_close();
    });
    PageChannel old_page = listen();
    const auto id = old_page.id();
    start(server.url("/events"), id);
    ASSERT_TRUE(next_event(old_page));  // open
    ASSERT_TRUE(next_event(old_page));  // one

    // Moving the shell to another page ends the old page. Its streams must close without any
    // stop_sse.
    app.backend().navigate("main");
    // The connection closes quietly: no cancellation event is sent to a page that has gone.
    EXPECT_TRUE(server.wait_for_hangups(1));
    ASSERT_TRUE(cleaned_up(id));
    expect_lines(lines_of(LogCapture::out, id),
                 {"SSE connection opened for channel_id: " + std::to_string(id),
                  "SSE connection closed with its page for channel_id: " + std::to_string(id),
                  "Cleaned up SSE connection for channel_id: " + std::to_string(id)},
                 "stdout");
    expect_lines(lines_of(LogCapture::err, id), {}, "stderr");

    // The next page hands over a channel under the same id: only its own stream reaches it.
    PageChannel new_page(app.backend().page("main"), id);
    auto reply = call("registerListener", {{"event", "message"}, {"handler", new_page.arg()}});
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    start(server.url("/events"), id);
    std::vector<PageEvent> fresh;
    // No ASSERT here: a missing event leaves fresh short, and expect_events reports both lists.
    for (int i = 0; i < 2; ++i)
        if (auto e = next_event(new_page)) fresh.push_back(*e);
    expect_events(fresh, {{"open", "Connection opened", "0"}, {"message", "one", ""}}, "the next page's stream");
    stop(id);
    expect_events(until_final(new_page), {{"sse-connection-cancelled", "SSE connection was cancelled", "1"}}, "stop");
    EXPECT_TRUE(server.wait_for_hangups(2));
}

// ---- listeners ----

TEST_F(SsePlugin, WithoutAListenerEveryEventIsOnlyLogged) {
    StreamServer server;
    server.route("/s", respond(stream_head() + "data: a\n\ndata: b\n\n"));
    // The channel exists but no listener is registered for it, so the plugin finds no handler for
    // any of its events.
    PageChannel channel = app.page_channel();  // never registered
    start(server.url("/s"), channel.id());
    ASSERT_TRUE(cleaned_up(channel.id()));
    // Four events are each logged once: the opening, "a", "b" and the "Stream ended" error.
    const std::string none = with_id("No listener found for channel_id: {id}", channel.id());
    expect_lines(lines_of(LogCapture::out, channel.id()),
                 {with_id("SSE connection opened for channel_id: {id}", channel.id()), none, none, none, none,
                  with_id("Cleaned up SSE connection for channel_id: {id}", channel.id())},
                 "no listener");
    // Nothing reaches the page, because delivery only ever goes through a registered listener.
    EXPECT_FALSE(channel.next(100ms));
}

TEST_F(SsePlugin, ListenersAreKeptPerChannelAndReplacedOnReRegistration) {
    StreamServer server;
    server.route("/a", respond(stream_head() + "data: for a\n\n"));
    server.route("/b", respond(stream_head() + "data: for b\n\n"));
    PageChannel a = listen("first");
    PageChannel b = listen("other");
    // The same page channel again: its first handle is released, and the page hears of it.
    auto again = call("registerListener", {{"event", "second"}, {"handler", a.arg()}});
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(a.ended(5s), 0u);

    start(server.url("/a"), a.id());
    start(server.url("/b"), b.id());
    // Each channel gets its own three events: open, its own message and "Stream ended". Stream /a
    // reaches only a, and /b only b.
    auto events_a = until_final(a), events_b = until_final(b);
    ASSERT_EQ(events_a.size(), 3u);
    ASSERT_EQ(events_b.size(), 3u);
    EXPECT_EQ(events_a[1].data, "for a");
    EXPECT_EQ(events_b[1].data, "for b");

    auto out = logs.lines(LogCapture::out);
    std::vector<std::string> registered;
    for (const auto& line : out)
        if (line.starts_with("Registered listener for event: ")) registered.push_back(line);
    // The re-registration is logged like a new one, in call order.
    EXPECT_EQ(registered, (std::vector<std::string>{"Registered listener for event: first",
                                                    "Registered listener for event: other",
                                                    "Registered listener for event: second"}));
}

TEST_F(SsePlugin, RemovedListenerStopsDeliveryButNotTheConnection) {
    StreamServer server;
    server.route("/held", [](Exchange& ex) {
        if (ex.write(stream_head() + "data: one\n\n")) ex.wait_for_close();
    });
    PageChannel channel = listen();
    start(server.url("/held"), channel.id());
    ASSERT_TRUE(next_event(channel));
    ASSERT_TRUE(next_event(channel));
    // Removing the listener leaves the connection running. Only delivery to the page stops.
    auto removed = call("removeListener", {{"channelId", channel.id()}});
    ASSERT_TRUE(removed.ok);
    EXPECT_EQ(removed.value, Json(nullptr));
    EXPECT_EQ(channel.ended(5s), 2u);
    const std::string removed_line = "Removed listener with channel id: " + std::to_string(channel.id());
    EXPECT_TRUE(logs.wait_for(LogCapture::out, removed_line));

    // The cancel happens, but with no listener its event only produces the "No listener found"
    // line.
    stop(channel.id());  // the connection was still running: it is cancelled, its event only logged
    ASSERT_TRUE(cleaned_up(channel.id()));
    expect_lines(lines_of(LogCapture::out, channel.id()),
                 {with_id("SSE connection opened for channel_id: {id}", channel.id()),
                  with_id("SSE connection cancelled for channel_id: {id}", channel.id()),
                  with_id("No listener found for channel_id: {id}", channel.id()),
                  with_id("Cleaned up SSE connection for channel_id: {id}", channel.id())},
                 "removed listener");
}

TEST_F(SsePlugin, RemovingOrStoppingWhatIsNotThereIsNoFailure) {
    // Neither the listener nor the connection exists. Both commands still succeed with null.
    auto removed = call("removeListener", {{"channelId", 4242u}});
    EXPECT_TRUE(removed.ok);
    EXPECT_EQ(removed.value, Json(nullptr));
    // removeListener logs its line even for an id it never held.
    EXPECT_TRUE(logs.wait_for(LogCapture::out, "Removed listener with channel id: 4242"));
    auto stopped = call("stop_sse", {{"channelId", 4343u}});
    EXPECT_TRUE(stopped.ok);
    EXPECT_EQ(stopped.value, Json(nullptr));
    // stop_sse on an unknown id logs nothing that names it.
    for (const auto& line : logs.lines(LogCapture::out)) EXPECT_EQ(line.find("4343"), std::string::npos) << line;
}

// ---- arguments and requests ----

TEST_F(SsePlugin, RefusesUnreadableArgumentsWithTheShellsTexts) {
    // Bad arguments are refused with the shell's deserializer texts. config can be an object or a
    // positional array [url, headers] of two elements. 4294967296 is 2^32, one past the largest
    // u32. URLs and headers that cannot form a request, including CR, LF or NUL inside a value,
    // all give the single "cloneable request" text.
    PageChannel channel = app.page_channel();
    const std::string cloneable = "expected a cloneable request";
    struct Case {
        std::string command;
        Json args;
        std::string error;
    } cases[] = {
        {"registerListener", {{"handler", channel.arg()}}, "invalid args `event` for command `registerListener`: command registerListener missing required key event"},
        {"registerListener", {{"event", 1}, {"handler", channel.arg()}},
         "invalid args `event` for command `registerListener`: invalid type: integer `1`, expected a string"},
        {"registerListener", {{"event", "x"}}, "invalid args `handler` for command `registerListener`: command registerListener missing required key handler"},
        {"removeListener", Json::object(), "invalid args `channelId` for command `removeListener`: command removeListener missing required key channelId"},
        {"removeListener", {{"channelId", -1}},
         "invalid args `channelId` for command `removeListener`: invalid value: integer `-1`, expected u32"},
        {"stop_sse", {{"channelId", 1.5}},
         "invalid args `channelId` for command `stop_sse`: invalid type: floating point `1.5`, expected u32"},
        {"stop_sse", {{"channelId", "3"}},
         "invalid args `channelId` for command `stop_sse`: invalid type: string \"3\", expected u32"},
        {"stop_sse", {{"channelId", 4294967296}},
         "invalid args `channelId` for command `stop_sse`: invalid value: integer `4294967296`, expected u32"},
        {"start_sse", {{"channelId", 1u}}, "invalid args `config` for command `start_sse`: command start_sse missing required key config"},
        {"start_sse", {{"config", {{"url", "http://127.0.0.1/"}}}}, "invalid args `channelId` for command `start_sse`: command start_sse missing required key channelId"},
        {"start_sse", {{"config", "http://x"}, {"channelId", 1u}},
         "invalid args `config` for command `start_sse`: invalid type: string \"http://x\", expected struct SseConfig"},
        {"start_sse", {{"config", Json::object()}, {"channelId", 1u}},
         "invalid args `config` for command `start_sse`: missing field `url`"},
        {"start_sse", {{"config", {{"url", 5}}}, {"channelId", 1u}},
         "invalid args `config` for command `start_sse`: invalid type: integer `5`, expected a string"},
        {"start_sse", {{"config", {{"url", "http://h/"}, {"headers", "x"}}}, {"channelId", 1u}},
         "invalid args `config` for command `start_sse`: invalid type: string \"x\", expected a sequence"},
        {"start_sse", {{"config", {{"url", "http://h/"}, {"headers", Json::array({"x"})}}}, {"channelId", 1u}},
         "invalid args `config` for command `start_sse`: invalid type: string \"x\", expected a tuple of size 2"},
        {"start_sse", {{"config", {{"url", "http://h/"}, {"headers", Json::array({Json::array({"a"})})}}}, {"channelId", 1u}},
         "invalid args `config` for command `start_sse`: invalid length 1, expected a tuple of size 2"},
        {"start_sse", {{"config", {{"url", "http://h/"}, {"headers", Json::array({Json::array({"a", "b", "c"})})}}}, {"channelId", 1u}},
         "invalid args `config` for command `start_sse`: invalid length 3, expected fewer elements in array"},
        {"start_sse", {{"config", {{"url", "http://h/"}, {"headers", Json::array({Json::array({"a", 1})})}}}, {"channelId", 1u}},
         "invalid args `config` for command `start_sse`: invalid type: integer `1`, expected a string"},
        {"start_sse", {{"config", Json::array({"http://h/"})}, {"channelId", 1u}},
         "invalid args `config` for command `start_sse`: invalid length 1, expected struct SseConfig with 2 elements"},
        {"start_sse", {{"config", Json::array({"http://h/", nullptr, 1})}, {"channelId", 1u}},
         "invalid args `config` for command `start_sse`: invalid length 3, expected fewer elements in array"},
        // Unusable URLs and header injection.
        {"start_sse", {{"config", {{"url", "not a url"}}}, {"channelId", 1u}}, cloneable},
        {"start_sse", {{"config", {{"url", "data:text/plain,x"}}}, {"channelId", 1u}}, cloneable},
        {"start_sse", {{"config", {{"url", "ftp://127.0.0.1/x"}}}, {"channelId", 1u}}, cloneable},
        {"start_sse", {{"config", {{"url", "http://:80/path"}}}, {"channelId", 1u}}, cloneable},
        {"start_sse", {{"config", {{"url", "/relative"}}}, {"channelId", 1u}}, cloneable},
        {"start_sse", {{"config", {{"url", "http://h/"}, {"headers", pairs({{"X Bad", "v"}})}}}, {"channelId", 1u}}, cloneable},
        {"start_sse", {{"config", {{"url", "http://h/"}, {"headers", pairs({{"", "v"}})}}}, {"channelId", 1u}}, cloneable},
        {"start_sse", {{"config", {{"url", "http://h/"}, {"headers", pairs({{"X-Ok", "a"}, {"X-A", "v\r\nX-Injected: 1"}})}}}, {"channelId", 1u}},
         cloneable},
        {"start_sse", {{"config", {{"url", "http://h/"}, {"headers", pairs({{"X-A", "v\nX: 1"}})}}}, {"channelId", 1u}}, cloneable},
        {"start_sse", {{"config", {{"url", "http://h/"}, {"headers", pairs({{"X-A", std::string("v\0w", 3)}})}}}, {"channelId", 1u}},
         cloneable},
        {"start_sse", {{"config", {{"url", "http://h/"}, {"headers", pairs({{"X:A", "v"}})}}}, {"channelId", 1u}}, cloneable},
        {"Start_sse", Json::object(), "Command Start_sse not found"},
        {"registerlistener", Json::object(), "Command registerlistener not found"},
    };
    // EXPECT instead of ASSERT, so every refused case is reported in one run.
    for (const auto& c : cases) {
        auto reply = call(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(reply.value, Json(c.error)) << c.command << " " << c.args.dump();
    }
    // Nothing was registered or started.
    for (const auto& line : logs.lines(LogCapture::out)) EXPECT_FALSE(line.starts_with("Registered listener")) << line;
}

TEST_F(SsePlugin, RequestCarriesThePageHeadersInOrderThenAccept) {
    StreamServer server;
    // The reply is the stream head alone, so each connection opens and then ends at once.
    server.route("/h", respond(stream_head()));
    struct Case {
        Json config;
        std::vector<std::pair<std::string, std::string>> page_headers;
    } cases[] = {
        {{{"url", server.url("/h")}}, {}},
        {{{"url", server.url("/h")}, {"headers", Json::array()}}, {}},
        {Json::array({server.url("/h?x=1"), nullptr}), {}},
        {{{"url", server.url("/h")}, {"extra", true}, {"headers", pairs({{"X-One", "1"}, {"Accept", "application/json"}, {"X-One", "2"}, {"X-Empty", ""}})}},
         {{"X-One", "1"}, {"Accept", "application/json"}, {"X-One", "2"}, {"X-Empty", ""}}},
    };
    for (const auto& c : cases) {
        PageChannel channel = listen();
        auto reply = call("start_sse", {{"config", c.config}, {"channelId", channel.id()}});
        ASSERT_TRUE(reply.ok) << reply.value.dump();
        // Drains the connection so the server has seen the request before it is read back.
        until_final(channel);
        ASSERT_FALSE(server.requests().empty());
        auto request = server.requests().back();
        EXPECT_EQ(request.method, "GET");
        // The page's headers in its order, then the program's Accept; nothing the page sent is lost.
        std::vector<std::pair<std::string, std::string>> seen;
        for (const auto& h : request.headers)
            if (h.first.starts_with("X-") || h.first == "Accept") seen.push_back(h);
        auto expected = c.page_headers;
        // The program's Accept comes after everything the page sent, even when the page sent its
        // own Accept.
        expected.emplace_back("Accept", "text/event-stream");
        EXPECT_EQ(seen, expected) << c.config.dump();
        // A first connection sends no Last-Event-ID.
        EXPECT_TRUE(request.values("Last-Event-ID").empty());
    }
}

// Credentials the page sends go with a redirect on the same host, and stay behind when it leads elsewhere.
TEST_F(SsePlugin, RedirectsKeepCredentialsOnTheirHost) {
    StreamServer origin, elsewhere;
    origin.route("/stream", respond(stream_head() + "data: origin\n\n"));
    elsewhere.route("/stream", respond(stream_head() + "data: elsewhere\n\n"));
    // A 302 with a relative Location keeps the request on the origin server.
    origin.route("/same", respond("HTTP/1.1 302 Found\r\nLocation: /stream\r\nContent-Length: 0\r\n\r\n"));
    // The 307 points at the other server under the name "localhost", so the redirect goes to
    // another host.
    origin.route("/away", respond("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + elsewhere.url("/stream", "localhost") +
                                  "\r\nContent-Length: 0\r\n\r\n"));
    // Authorization and Cookie are the credentials under test. X-Trace is an ordinary header that
    // must follow the redirect either way.
    const Json headers = pairs({{"Authorization", "Bearer secret"}, {"Cookie", "session=1"}, {"X-Trace", "t"}});
    struct Case {
        const char* path;
        StreamServer* target;
        const char* data;
        bool credentials;
    } cases[] = {{"/same", &origin, "origin", true}, {"/away", &elsewhere, "elsewhere", false}};
    for (const auto& c : cases) {
        PageChannel channel = listen();
        start(origin.url(c.path), channel.id(), headers);
        expect_events(until_final(channel),
                      {{"open", "Connection opened", "0"}, {"message", c.data, ""}, {"sse-event-error", "SSE error: Stream ended", "1"}},
                      c.path);
        ASSERT_FALSE(c.target->requests().empty()) << c.path;
        auto request = c.target->requests().back();
        // Each request is checked on the server the redirect leads to, at the path it names.
        EXPECT_EQ(request.target, "/stream");
        EXPECT_EQ(request.values("X-Trace"), std::vector<std::string>{"t"}) << c.path;
        // Each credential header appears exactly once on the same host and not at all on the
        // other.
        EXPECT_EQ(request.values("Authorization").size(), c.credentials ? 1u : 0u) << c.path;
        EXPECT_EQ(request.values("Cookie").size(), c.credentials ? 1u : 0u) << c.path;
    }
}

}  // namespace
}  // namespace zorbel::sse
