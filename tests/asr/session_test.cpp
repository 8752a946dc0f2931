// Sessions against loopback peers that speak each provider's protocol, plain and over TLS with a
// test CA: what the peer sees (target, header, first message, audio framing), what reaches the
// callback, the status events of every way a session ends, and the connections that must fail.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "asr/ws_client.hpp"
#include "bytedance_peer.hpp"
#include "bytedance_wire.hpp"
#include "runtime/runtime.hpp"
#include "support/ascii.hpp"
#include "support/base64.hpp"
#include "support/hmac.hpp"
#include "test_ca.hpp"
#include "ws_peer.hpp"

namespace zorbel::asr {
namespace {

using namespace std::chrono_literals;
using peers::PeerConnection;
using peers::PeerMessage;
using peers::PeerOptions;
using peers::TestCa;
using peers::WsPeer;
using runtime::Runtime;
using Kind = WsStatus::Kind;
using support::Bytes;

const std::string uuid_pattern = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
// Matches a lowercase version-4 UUID, the form the test expects in the `sn` query parameter of a
// Baidu upgrade request.
constexpr auto fixed_now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));

enum class Provider { bytedance, tencent, baidu };

// Parses the same JSON form a caller supplies, so the config reader runs in every test. The
// ByteDance token is a parameter so the failing-connection cases can put a line feed or carriage
// return into it.
ASRConfig config_for(Provider p, std::string bytedance_token = "tok-1") {
    Json j;
    switch (p) {
    case Provider::bytedance: j = Json::array({"bytedance", {{"app", {"app-7", bytedance_token, "cl"}}}}); break;
    case Provider::tencent: j = Json::array({"tencent", {7, "SID", "the-key", "16k_zh"}}); break;
    // The escaped quote in the key checks escaping in Baidu's START message, which must carry it
    // as "k\"ey".
    case Provider::baidu: j = Json::array({"baidu", {12, "k\"ey"}}); break;
    }
    auto config = read_asr_config(j);
    EXPECT_TRUE(config) << config.error();
    return *config;
}

// With TLS, the peer serves the pair it is given, or by default the test CA's localhost
// certificate. The failing cases pass self_signed or wrong_host so that certificate verification
// fails.
PeerOptions peer_options(bool tls, const peers::PemPair* cert = nullptr) {
    PeerOptions o;
    o.tls = tls;
    if (tls) {
        const auto& pair = cert ? *cert : TestCa::get().localhost;
        o.cert_pem = pair.cert_pem;
        o.key_pem = pair.key_pem;
    }
    return o;
}

// A client context that trusts the test CA and nothing else, built as a caller builds its own.
TlsContext trusting_test_ca() {
    namespace ssl = boost::asio::ssl;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    // verify_peer makes the handshake check the server certificate against this one CA, so a
    // certificate that does not chain to it is refused.
    context->add_certificate_authority(boost::asio::buffer(TestCa::get().ca.cert_pem));
    context->set_verify_mode(ssl::verify_peer);
    return TlsContext(std::move(context));
}

// Options that point every provider at `port` on loopback, trusting the test CA.
WsOptions aimed_at(std::uint16_t port, bool tls, std::string host = "localhost") {
    WsOptions options;
    options.endpoint = Endpoint{std::move(host), port, tls};
    options.dial_address = "127.0.0.1";
    options.tls = trusting_test_ca();
    // The pre-epoch case of ConnectionsThatMustFail replaces this clock.
    options.clock = [] { return fixed_now; };
    return options;
}

// Everything the session hands to its callback.
class Results {
public:
    // Each value is appended under the mutex and wakes every waiter. The callback captures this,
    // so a Results must outlive every reader that holds its callback.
    AsrResultCallback callback() {
        return make_result_callback([this](Json value) {
            std::lock_guard lock(mutex_);
            values_.push_back(std::move(value));
            cv_.notify_all();
        });
    }
    // Returns a copy of everything received once at least n values have arrived or the timeout has
    // passed. On a timeout the copy can hold fewer than n values, and it can also hold more.
    // wait(0, 0ms) returns at once and is how tests assert that nothing arrived.
    std::vector<Json> wait(std::size_t n, std::chrono::milliseconds timeout = 15s) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, timeout, [&] { return values_.size() >= n; });
        return values_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Json> values_;
};

// Polls try_recv every 2 ms until the deadline. The receive comes before the deadline check, so
// even a zero timeout makes one attempt.
std::optional<WsStatus> next_status(Receiver<WsStatus>& rx, std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto s = rx.try_recv()) return s;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

// The events up to the end of the channel, which comes once the session and its reader are gone.
std::vector<Kind> kinds_until_end(Receiver<WsStatus> rx, std::vector<std::string>* errors = nullptr) {
    std::vector<Kind> out;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // The deadline guards against a channel that never ends; that case adds a test failure and
    // returns the events seen so far.
    while (std::chrono::steady_clock::now() < deadline) {
        bool closed = false;
        // A pending event is taken before the closed flag is looked at, so the loop returns only
        // from a poll that yields nothing and reports the end.
        if (auto s = rx.poll(closed)) {
            out.push_back(s->kind);
            // Error texts are collected so that cases can compare them with what the session
            // logged to stderr.
            if (errors && s->kind == Kind::Error) errors->push_back(s->error);
            continue;
        }
        if (closed) return out;
        std::this_thread::sleep_for(2ms);
    }
    ADD_FAILURE() << "the status channel never ended";
    return out;
}

// Sessions are connected and read on shell_rt, while sends and close run on pump_rt, so every test
// crosses between runtimes.
class SessionTest : public ::testing::Test {
protected:
    using Connected = support::Expected<WsClient, std::string>;
    // The config, callback and options are taken by value so they live in the coroutine frame for
    // the whole await.
    static runtime::Task<std::optional<Connected>> connect_task(ASRConfig config, std::optional<AsrResultCallback> callback,
                                                                WsOptions options) {
        co_return co_await WsClient::connect(std::move(config), std::move(callback), std::move(options));
    }
    // Connects from a task of the shell's runtime, where the reader then runs.
    Connected connect(const ASRConfig& config, std::optional<AsrResultCallback> callback, WsOptions options) {
        // The caller keeps its config, so a clone of it is handed to the task, which consumes its
        // argument.
        return std::move(
            *shell_rt.block_on(connect_task(clone_asr_config(config), std::move(callback), std::move(options))));
    }

    // A Tencent Cloud session to `peer` that its owner dropped at once: the reader goes on alone.
    // Its status channel, and the peer's side of its connection.
    struct Abandoned {
        Receiver<WsStatus> status;
        // Empty when the connect failed, which callers turn into a fatal failure with
        // ASSERT_TRUE(conn).
        std::optional<PeerConnection> connection;
    };
    // The client is destroyed in its own scope before the peer accepts, so every later status
    // event comes from the reader alone. The receiver was taken before the drop and stays usable.
    // The reader keeps the callback, so `results` must outlive it.
    Abandoned open_abandoned(WsPeer& peer, Results& results) {
        auto client = connect(config_for(Provider::tencent), results.callback(), aimed_at(peer.port(), false));
        if (!client) {
            ADD_FAILURE() << client.error();
            return {};
        }
        Abandoned out{client->ws_status_rx(), std::nullopt};
        { WsClient gone = std::move(*client); }
        out.connection = peer.accept();
        return out;
    }

    // Hosts connect and the reader task that runs after it.
    Runtime shell_rt{"shell", 2};
    Runtime pump_rt{"pump", 1};  // sends come from another runtime, as a recorder's audio pump does
};

// Renders bytes as hex for failure messages, one append_hex call per byte.
std::string hex_of(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) support::ascii::append_hex(out, c);
    return out;
}

// ByteDance authorizes through a header, Baidu identifies the session by a UUID in the query, and
// Tencent signs its query. Only ByteDance may send Authorization.
void check_handshake(Provider p, const peers::UpgradeRequest& request, std::uint16_t port) {
    switch (p) {
    case Provider::bytedance:
        EXPECT_EQ(request.target, "/api/v2/asr");
        EXPECT_EQ(request.header("Authorization"), "Bearer; tok-1");
        break;
    case Provider::baidu:
        EXPECT_TRUE(std::regex_match(request.target, std::regex("/realtime_asr\\?sn=" + uuid_pattern))) << request.target;
        EXPECT_FALSE(request.header("Authorization"));
        break;
    case Provider::tencent: {
        // The parameters are in sorted order, and each value derived from time comes from
        // fixed_now.
        const std::string query = "engine_model_type=16k_zh&expired=1700001800&needvad=1&nonce=1700000000&secretid=SID"
                                  "&timestamp=1700000000&voice_format=1&voice_id=1700000000";
        const std::string prefix = "/asr/v2/7?" + query + "&signature=";
        // This check is fatal, since the signature is read from the characters after the prefix.
        ASSERT_EQ(request.target.substr(0, prefix.size()), prefix);
        // The signature covers what the server sees: its Host header and the target before it.
        const std::string host = "localhost:" + std::to_string(port);
        EXPECT_EQ(request.header("Host"), host);
        // The expected signature is HMAC-SHA1 under the secret key over the Host value followed by
        // the unsigned target. It is then base64 encoded and percent encoded, because base64
        // output can contain +, / and =.
        const auto mac = support::hmac_sha1("the-key", host + "/asr/v2/7?" + query);
        EXPECT_EQ(request.target.substr(prefix.size()), support::percent_encode(support::base64_encode(mac)));
        EXPECT_FALSE(request.header("Authorization"));
        break;
    }
    }
}

// Reads the message each provider sends before any audio. Baidu sends a START text in JSON,
// ByteDance sends a binary frame carrying the app credentials, and Tencent sends nothing.
void check_first_message(Provider p, PeerConnection& conn) {
    if (p == Provider::tencent) return;  // its first message is audio
    auto first = conn.next();
    ASSERT_TRUE(first);
    if (p == Provider::baidu) {
        EXPECT_TRUE(first->text);
        // The whole text is compared, so key order and escaping are fixed too: the keys come out
        // sorted and the quote in the key stays escaped.
        EXPECT_EQ(first->data, R"({"data":{"appid":12,"appkey":"k\"ey","cuid":"cuid-1","dev_pid":15372,"format":"pcm",)"
                               R"("lm_id":0,"sample":16000},"type":"START"})");
        return;
    }
    EXPECT_FALSE(first->text);
    // A frame that cannot be parsed decodes to nothing; its raw bytes then go into the failure
    // message as hex.
    auto frame = peers::bytedance::decode_client_frame(first->data);
    ASSERT_TRUE(frame) << hex_of(first->data);
    EXPECT_EQ(frame->header, (std::array<std::uint8_t, 4>{0x11, 0x10, 0x11, 0x00}));
    const Json request = Json::parse(frame->payload);
    // Only the app object is compared here.
    EXPECT_EQ(request["app"], Json::parse(R"({"appid":"app-7","cluster":"cl","token":"tok-1"})"));
}

// The PCM the peer got out of one audio message.
std::string audio_of(Provider p, const PeerMessage& m) {
    // Tencent and Baidu send PCM as the raw binary message. ByteDance wraps it in a client frame,
    // whose fixed header differs from that of the setup frame.
    EXPECT_FALSE(m.text);
    if (p != Provider::bytedance) return m.data;
    auto frame = peers::bytedance::decode_client_frame(m.data);
    EXPECT_TRUE(frame) << hex_of(m.data);
    // Returning empty lets the caller's comparison fail instead of reading a frame that is not
    // there.
    if (!frame) return {};
    EXPECT_EQ(frame->header, (std::array<std::uint8_t, 4>{0x11, 0x20, 0x11, 0x00}));
    return frame->payload;
}

// Runs a whole session for each provider, plain and over TLS: Started, the handshake, the setup
// message, two sends, two replies, close, and the events after the drop.
TEST_F(SessionTest, EachProviderPlainAndTls) {
    for (Provider p : {Provider::bytedance, Provider::tencent, Provider::baidu}) {
        for (bool tls : {false, true}) {
            SCOPED_TRACE(std::string(p == Provider::bytedance ? "bytedance" : p == Provider::tencent ? "tencent" : "baidu") +
                         (tls ? " tls" : " plain"));
            WsPeer peer(peer_options(tls));
            Results results;
            auto client = connect(config_for(p), results.callback(), aimed_at(peer.port(), tls));
            ASSERT_TRUE(client) << client.error();
            auto rx = client->ws_status_rx();
            auto started = next_status(rx);
            ASSERT_TRUE(started);
            // Started is the first event a connected session posts.
            EXPECT_EQ(started->kind, Kind::Started);

            auto conn = peer.accept();
            ASSERT_TRUE(conn);
            check_handshake(p, conn->request(), peer.port());
            // SNI carries the endpoint's host only over TLS; a plain connection has none.
            EXPECT_EQ(conn->request().server_name, tls ? std::optional<std::string>("localhost") : std::nullopt);
            check_first_message(p, *conn);

            Bytes block(3200);
            // Byte i is i*13 wrapped to 8 bits, so misordered or shifted bytes show. For example,
            // byte 20 is 260 mod 256 = 4.
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 13);
            // The empty block checks that a zero-length send still yields one message. For Tencent
            // and Baidu that message is empty; for ByteDance it is a frame with an empty payload.
            for (const Bytes& b : {block, Bytes{}}) {
                // Sent from pump_rt while the reader runs on shell_rt.
                auto sent = pump_rt.block_on(client->send_audio(b));
                ASSERT_TRUE(sent) << sent.error();
                auto m = conn->next();
                ASSERT_TRUE(m);
                EXPECT_EQ(audio_of(p, *m), std::string(b.begin(), b.end()));
            }

            // Scripted replies reach the callback as values, in order.
            if (p == Provider::bytedance) {
                conn->send_binary(peers::bytedance::full_response(R"({"sequence":2,"code":1000,"result":[{"text":"hi"}]})"));
                // This frame is passed byte for byte rather than built by full_response. The
                // callback must receive it as the object with seq 3 and payload_size 0 that is
                // checked below.
                conn->send_binary(std::string("\x11\xb0\x10\x00\x00\x00\x00\x03", 8));
            } else {
                conn->send_text(R"({"z":[1,2],"a":"\u4f60"})");
                conn->send_text("7");
            }
            auto values = results.wait(2);
            ASSERT_EQ(values.size(), 2u);
            if (p == Provider::bytedance) {
                // The reply had sequence first, but the dump lists the keys in sorted order.
                EXPECT_EQ(values[0]["payload_msg"].dump(), R"({"code":1000,"result":[{"text":"hi"}],"sequence":2})");
                EXPECT_EQ(values[1].dump(), R"({"payload_size":0,"seq":3})");
            } else {
                EXPECT_EQ(values[0].dump(), "{\"a\":\"\xe4\xbd\xa0\",\"z\":[1,2]}");
                EXPECT_EQ(values[1], Json(7));
            }

            // Close runs on pump_rt; the peer must then see a normal close with code 1000.
            pump_rt.block_on(client->close());
            EXPECT_TRUE(conn->wait_ended());
            EXPECT_EQ(conn->close_code(), 1000);
            // The writer stays after close: a further send fails with the client's own error.
            auto failed_send = pump_rt.block_on(client->send_audio(Bytes{1, 2}));
            ASSERT_FALSE(failed_send);
            // The error only has to differ from the never-connected message, which shows that the
            // writer outlived close.
            EXPECT_NE(failed_send.error(), "WebSocket write not initialized");
            { WsClient gone = std::move(*client); }
            // Closed from close(), then the reader's own Closed once the connection has ended.
            std::vector<std::string> errors;
            EXPECT_EQ(kinds_until_end(rx, &errors), (std::vector<Kind>{Kind::Closed, Kind::Closed}));
            for (auto& e : errors) ADD_FAILURE() << e;
        }
    }
}

// Every way a session ends, seen on its status channel once the owner has dropped it.
TEST_F(SessionTest, HowASessionEnds) {
    struct Case {
        const char* name;
        std::function<void(PeerConnection&)> peer_does;
        std::vector<Kind> events;
        std::optional<std::uint16_t> close_code;  // what the client answers with, when it closes
        // stdout_line is compared whole. stderr_line is compared only as a prefix, because the
        // parser's message after it can vary.
        std::string stdout_line, stderr_line;
    };
    const std::vector<Case> cases = {
        {"server close", [](PeerConnection& c) { c.close(1000); }, {Kind::Started, Kind::Closed}, 1000, "", ""},
        {"reset", [](PeerConnection& c) { c.reset(); }, {Kind::Started, Kind::Error, Kind::Closed}, std::nullopt, "", ""},
        {"text that is not JSON", [](PeerConnection& c) { c.send_text("not json"); },
         {Kind::Started, Kind::Error, Kind::Closed}, 1007, "Received text: not json\n", "Error reading messages: "},
        {"malformed binary frame", [](PeerConnection& c) { c.send_binary(std::string("\x11\x90\x10", 3)); },
         {Kind::Started, Kind::Error, Kind::Closed}, 1007, "", "Error reading messages: malformed frame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WsPeer peer(peer_options(false));
        Results results;
        // The session is already dropped before the peer acts, so the events come from the reader
        // alone.
        auto [rx, conn] = open_abandoned(peer, results);
        ASSERT_TRUE(conn);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // The capture starts before the peer acts, so whatever the reader logs in response is
        // caught.
        c.peer_does(*conn);
        std::vector<std::string> errors;
        const auto events = kinds_until_end(rx, &errors);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(events, c.events);
        // A reset tears the connection down without any close frame, so that case checks no code.
        if (c.close_code) {
            EXPECT_TRUE(conn->wait_ended());
            EXPECT_EQ(conn->close_code(), c.close_code);
        }
        EXPECT_EQ(out, c.stdout_line);
        EXPECT_EQ(err.substr(0, c.stderr_line.size()), c.stderr_line);
        if (!c.stderr_line.empty()) {
            ASSERT_EQ(errors.size(), 1u);
            // The whole stderr must be exactly one log line, and its text after the prefix must be
            // the Error event's text.
            EXPECT_EQ("Error reading messages: " + errors[0] + "\n", err);  // the event carries the logged text
        }
        // No case delivers a value to the callback, not even the text case whose content is
        // logged.
        EXPECT_TRUE(results.wait(0, 0ms).empty());
    }
}

// What a provider may send is bounded by what a recognition result can need. A frame whose payload
// inflates beyond the bound is refused as a frame the session cannot read, before it grows further;
// a message beyond the WebSocket limit fails the read.
TEST_F(SessionTest, AProviderMessageIsBoundedToWhatAResultCanNeed) {
    // Builds JSON of exactly n bytes. The head is 9 bytes and the tail is 2, so n = 20 holds 9
    // letters; n must be at least 11.
    auto json_of_size = [](std::size_t n) {
        const std::string head = R"({"text":")", tail = R"("})";
        return head + std::string(n - head.size() - tail.size(), 'a') + tail;
    };
    {
        WsPeer peer(peer_options(false));
        Results results;
        auto [rx, conn] = open_abandoned(peer, results);
        ASSERT_TRUE(conn);
        // A few kilobytes on the wire each: gzip shrinks the repeated letter.
        conn->send_binary(peers::bytedance::full_response(json_of_size(max_payload_size)));
        const auto values = results.wait(1);
        ASSERT_EQ(values.size(), 1u);
        // The payload has one key and only plain letters, so its dump is exactly as long as the
        // text sent: max_payload_size.
        EXPECT_EQ(values[0]["payload_msg"].dump().size(), max_payload_size);

        ::testing::internal::CaptureStderr();
        // One byte over the bound.
        conn->send_binary(peers::bytedance::full_response(json_of_size(max_payload_size + 1)));
        std::vector<std::string> errors;
        EXPECT_EQ(kinds_until_end(rx, &errors), (std::vector<Kind>{Kind::Started, Kind::Error, Kind::Closed}));
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string refusal = "decompressed data exceeds " + std::to_string(max_payload_size) + " bytes";
        EXPECT_EQ(errors, std::vector<std::string>{refusal});
        EXPECT_EQ(err, "Error reading messages: " + refusal + "\n");
        EXPECT_TRUE(conn->wait_ended());
        // The client closes with 1007 when it cannot read what it received.
        EXPECT_EQ(conn->close_code(), 1007);
        // The value that came before the refusal is still the only one.
        EXPECT_EQ(results.wait(1, 0ms).size(), 1u);
    }
    {
        WsPeer peer(peer_options(false));
        Results results;
        auto [rx, conn] = open_abandoned(peer, results);
        ASSERT_TRUE(conn);
        ::testing::internal::CaptureStdout();
        // The read fails before any message exists, so no "Received text" line is logged.
        conn->send_text(json_of_size(max_message_size + 1));
        std::vector<std::string> errors;
        EXPECT_EQ(kinds_until_end(rx, &errors), (std::vector<Kind>{Kind::Started, Kind::Error, Kind::Closed}));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with("WebSocket read failed: ")) << errors[0];
        EXPECT_TRUE(conn->wait_ended());
        EXPECT_EQ(conn->close_code(), 1009);  // message too big
        EXPECT_TRUE(results.wait(0, 0ms).empty());
    }
}

TEST_F(SessionTest, ReaderKeepsTheCallbackItStartedWith) {
    WsPeer peer(peer_options(false));
    const WsOptions options = aimed_at(peer.port(), false);
    Results first, second;
    auto client = connect(config_for(Provider::baidu), first.callback(), options);
    ASSERT_TRUE(client) << client.error();
    // The reader took its callback when it started, so this replacement is never called for this
    // session.
    client->set_callback(second.callback());
    auto conn = peer.accept();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->next());  // START
    conn->send_text("[1]");
    EXPECT_EQ(first.wait(1), std::vector<Json>{Json::parse("[1]")});
    EXPECT_TRUE(second.wait(0, 0ms).empty());

    // Without a callback each value is logged and dropped; a bad frame still ends the reader.
    auto bare = connect(config_for(Provider::baidu), std::nullopt, options);
    ASSERT_TRUE(bare) << bare.error();
    auto rx = bare->ws_status_rx();
    auto bare_conn = peer.accept();
    ASSERT_TRUE(bare_conn);
    ASSERT_TRUE(bare_conn->next());
    ::testing::internal::CaptureStdout();
    bare_conn->send_text("{}");
    // Invalid JSON is echoed like any other text and then ends the reader with an Error.
    bare_conn->send_text("{");
    { WsClient gone = std::move(*bare); }
    EXPECT_EQ(kinds_until_end(rx), (std::vector<Kind>{Kind::Started, Kind::Error, Kind::Closed}));
    // Each text is echoed before it is parsed, so the bad one is echoed too. The valid one is
    // followed by the line that reports no callback.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Received text: {}\n----no  callback:\nReceived text: {\n");
}

TEST_F(SessionTest, ASessionThatNeverConnectedHasNoWriter) {
    // Constructed without connecting, so the session has no writer and no reader.
    WsClient client(config_for(Provider::baidu));
    auto rx = client.ws_status_rx();
    auto sent = pump_rt.block_on(client.send_audio(Bytes{1}));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "WebSocket write not initialized");
    pump_rt.block_on(client.close());
    // Closing a session that never connected posts exactly one Closed event and nothing more.
    EXPECT_EQ(next_status(rx, 0ms), WsStatus::closed());
    EXPECT_FALSE(rx.try_recv());
}

// Binds an ephemeral loopback port and releases it when the acceptor goes out of scope, so a
// connect to that port is expected to be refused.
std::uint16_t unused_port() {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

TEST_F(SessionTest, ConnectionsThatMustFail) {
    const auto& ca = TestCa::get();
    struct Case {
        const char* name;
        PeerOptions peer;
        Provider provider;
        std::string token = "tok";
        bool pre_epoch_clock = false;
        std::string error;          // the whole text, or its start when `prefix`
        bool prefix = false;
        std::string also_contains;
        bool reaches_peer = true;   // whether a TCP connection is made at all
        bool system_store = false;  // trust what the system trusts, which is not the test CA
    };
    auto refusing = peer_options(false);
    // The peer answers every upgrade with 403, so the client must report the refusal rather than
    // retry.
    refusing.refuse = [](const peers::UpgradeRequest&) { return std::optional<unsigned>(403); };
    auto silent_plain = peer_options(false);
    // A silent peer accepts TCP and never replies, so only the time limit can end the handshake.
    silent_plain.silent = true;
    auto silent_tls = peer_options(true);
    silent_tls.silent = true;
    const std::vector<Case> cases = {
        {"token with a line feed", peer_options(false), Provider::bytedance, "a\nb", false, "failed to parse header value",
         false, "", false},
        {"token with a carriage return over TLS", peer_options(true), Provider::bytedance, "a\rb", false,
         "failed to parse header value", false, "", false},
        {"clock before the epoch", peer_options(true), Provider::tencent, "", true, "second time provided was later than self",
         false, "", false},
        {"untrusted certificate", peer_options(true, &ca.self_signed), Provider::baidu, "", false,
         "TLS handshake with localhost failed: ", true, "certificate verify failed"},
        {"test CA unknown to the system store", peer_options(true), Provider::tencent, "", false,
         "TLS handshake with localhost failed: ", true, "certificate verify failed", true, true},
        {"certificate for another host", peer_options(true, &ca.wrong_host), Provider::bytedance, "tok", false,
         "TLS handshake with localhost failed: ", true, "hostname mismatch"},
        {"upgrade refused", refusing, Provider::tencent, "", false, "WebSocket upgrade refused by localhost: HTTP 403 Forbidden"},
        {"peer never answers the upgrade", silent_plain, Provider::baidu, "", false,
         "WebSocket handshake with localhost timed out after 300 ms"},
        {"peer never answers TLS", silent_tls, Provider::baidu, "", false, "TLS handshake with localhost timed out after 300 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WsPeer peer(c.peer);
        WsOptions options = aimed_at(peer.port(), c.peer.tls);
        // The limit is shortened only for silent peers, whose expected text names 300 ms.
        if (c.peer.silent) options.timeout = 300ms;  // only where the time limit is what fails
        if (c.system_store) options.tls = TlsContext::system_trust_store();
        // One second before the epoch; connecting then fails with the error text this case
        // expects.
        if (c.pre_epoch_clock) options.clock = [] { return std::chrono::system_clock::time_point(-1s); };
        auto client = connect(config_for(c.provider, c.token), std::nullopt, options);
        ASSERT_FALSE(client);
        if (c.prefix)
            EXPECT_EQ(client.error().substr(0, c.error.size()), c.error) << client.error();
        else
            EXPECT_EQ(client.error(), c.error);
        // An empty also_contains always matches, because find of an empty string returns 0.
        EXPECT_NE(client.error().find(c.also_contains), std::string::npos) << client.error();
        EXPECT_EQ(peer.tcp_connections() > 0, c.reaches_peer);
        // At most one upgrade request reaches the peer, so a failure is never retried.
        EXPECT_LE(peer.requests().size(), 1u);  // never a second attempt
    }

    const std::uint16_t port = unused_port();
    // Nothing listens on this port, so the TCP connect itself fails, and the error names the dial
    // address, not the host.
    auto client = connect(config_for(Provider::baidu), std::nullopt, aimed_at(port, false));
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), "failed to connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

// The loopback ByteDance service that the recorders' tests use: every block gets its result back.
TEST_F(SessionTest, AgainstTheLoopbackByteDanceService) {
    peers::ByteDancePeer service(peer_options(true));
    Results results;
    auto client = connect(config_for(Provider::bytedance), results.callback(), aimed_at(service.port(), true));
    ASSERT_TRUE(client) << client.error();
    std::vector<Bytes> blocks = {Bytes(3200, 1), Bytes(3200, 2), Bytes(17, 3)};
    for (const auto& b : blocks) ASSERT_TRUE(pump_rt.block_on(client->send_audio(b)));
    ASSERT_TRUE(service.wait_for_audio(blocks.size()));
    // One reply with sequence 1 answers the full request, then one reply follows per audio block,
    // so 1 + 3 values.
    const auto values = results.wait(1 + blocks.size());
    ASSERT_EQ(values.size(), 1 + blocks.size());
    EXPECT_EQ(values[0]["payload_msg"]["sequence"], 1);
    for (std::size_t i = 1; i <= blocks.size(); ++i)
        EXPECT_EQ(values[i]["payload_msg"]["result"][0]["text"], peers::ByteDancePeer::result_text(i));
    pump_rt.block_on(client->close());

    // The service keeps one record per session: whether a bad frame arrived, the full request, and
    // the PCM of each audio block.
    const auto sessions = service.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_FALSE(sessions[0].bad_frame);
    ASSERT_TRUE(sessions[0].full_request);
    EXPECT_EQ((*sessions[0].full_request)["app"]["token"], "tok-1");
    ASSERT_EQ(sessions[0].audio.size(), blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(sessions[0].audio[i], std::string(blocks[i].begin(), blocks[i].end()));
}

// A close that the peer never answers still returns, after the time limit, and the session ends.
TEST_F(SessionTest, AnUnansweredCloseIsBounded) {
    auto options = peer_options(false);
    // A deaf peer never answers the client's close frame.
    options.deaf = true;
    WsPeer peer(options);
    WsOptions bounded = aimed_at(peer.port(), false);
    bounded.timeout = 1s;
    auto client = connect(config_for(Provider::tencent), std::nullopt, bounded);
    ASSERT_TRUE(client) << client.error();
    auto rx = client->ws_status_rx();
    auto conn = peer.accept();
    ASSERT_TRUE(conn);
    // Returns only after the 1 s limit, because no answer to the close ever comes.
    pump_rt.block_on(client->close());
    { WsClient gone = std::move(*client); }
    std::vector<std::string> errors;
    auto kinds = kinds_until_end(rx, &errors);
    // The order in which close and the reader post their events can vary, so the kinds are
    // compared after sorting.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Started, Kind::Closed, Kind::Closed, Kind::Error}));
    // The only error is the one for the unanswered close.
    EXPECT_EQ(errors, std::vector<std::string>{"WebSocket close not answered within 1 s"});
}

}  // namespace
}  // namespace zorbel::asr
