// What goes on the wire, byte for byte: ByteDance frames and request, the parser of server frames,
// Baidu's START frame, the Tencent Cloud signed URL against vectors from the OpenSSL command line,
// the connection requests, and the JSON writing convention.
#include <gtest/gtest.h>

#include <regex>

#include "asr/baidu.hpp"
#include "asr/bytedance.hpp"
#include "asr/tencent.hpp"
#include "asr/ws_client.hpp"
#include "bytedance_wire.hpp"

namespace zorbel::asr {
namespace {

// A lower-case version-4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
const std::string uuid_pattern = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

// Every character that is not a hex digit is skipped, so spaces may group the bytes freely. For
// example "11 20" gives {0x11, 0x20}.
Bytes unhex(std::string_view text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    // The i + 1 bound drops a lone final digit instead of reading past the end.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string as_text(const Bytes& b) {
    return {b.begin(), b.end()};
}

// A parse failure is recorded with the reader's message, and the test continues.
ASRConfig config_of(const char* json) {
    auto c = read_asr_config(Json::parse(json));
    EXPECT_TRUE(c) << c.error();
    return *c;
}

// The JSON must be tagged bytedance, otherwise std::get throws.
ByteDanceToken bytedance_token(const char* json) {
    return std::get<ASRConfig::ByteDance>(config_of(json).variant).token;
}

TEST(ByteDanceFrames, Headers) {
    // Read against the second call below, the arguments fill these fields in order: version and
    // header size in the first byte, message type and flags in the second, serialization and
    // compression in the third, and the reserved byte in the fourth. For example (1, 9, 3, 2, 0,
    // 0x7f) gives 12 93 20 7f, where the 2 is the header length in 4-byte words.
    EXPECT_EQ(bytedance_header(1, 1, 0, 1, 1, 0), unhex("11 10 11 00"));
    // Differs from the full-request header only in message type 2.
    const auto audio = bytedance_audio_header();
    EXPECT_EQ(Bytes(audio.begin(), audio.end()), unhex("11 20 11 00"));
    // An extension of one word makes the header two words long.
    EXPECT_EQ(bytedance_header(1, 9, 3, 2, 0, 0x7f, unhex("aa bb cc dd")), unhex("12 93 20 7f aa bb cc dd"));
}

// An audio frame is the 4-byte header, a 4-byte big-endian length (0x14 = 20 here), then one gzip
// member starting 1f 8b.
TEST(ByteDanceFrames, AudioFrameCarriesTheGzipLength) {
    support::GzipCompressor compressor;
    // The empty block: the gzip member of no bytes is 20 bytes long, so the frame is 28.
    EXPECT_EQ(*bytedance_audio_frame(compressor, {}),
              unhex("11 20 11 00 00 00 00 14 1f 8b 08 00 00 00 00 00 00 ff 03 00 00 00 00 00 00 00 00 00"));

    // A fixed, non-constant fill, so compression cannot collapse it to nothing and the round trip
    // checks every byte.
    Bytes pcm(3200);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>((i * 7) % 251);
    // The second round must decode on its own as well, so nothing left in the compressor by the
    // first frame may leak into the next.
    for (int round = 0; round < 2; ++round) {  // the session's compressor is reused
        auto frame = bytedance_audio_frame(compressor, pcm);
        ASSERT_TRUE(frame);
        auto decoded = peers::bytedance::decode_client_frame(as_text(*frame));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->header, (std::array<std::uint8_t, 4>{0x11, 0x20, 0x11, 0x00}));
        // The length field counts the compressed bytes, not the 3200 PCM bytes.
        EXPECT_NE(decoded->length, pcm.size());
        EXPECT_EQ(decoded->payload, as_text(pcm));
    }
}

// With only app given, the request carries defaults for audio and request. Each object's keys are
// written in sorted order. reqid and uid are fresh UUIDs.
TEST(ByteDanceFrames, FullRequestWithDefaults) {
    const auto token = bytedance_token(R"(["bytedance", {"app": ["id", "tok", "cl"]}])");
    const Bytes frame = bytedance_full_request(token);
    auto decoded = peers::bytedance::decode_client_frame(as_text(frame));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->header, (std::array<std::uint8_t, 4>{0x11, 0x10, 0x11, 0x00}));
    // The length covers everything after the 4-byte header and the 4-byte length field.
    EXPECT_EQ(decoded->length, frame.size() - 8);
    const std::regex expected(
        R"x(\{"app":\{"appid":"id","cluster":"cl","token":"tok"\},)x"
        R"x("audio":\{"bits":16,"channel":1,"format":"raw","language":"zh-CN","rate":16000\},)x"
        R"x("request":\{"nbest":1,"reqid":"()x" + uuid_pattern +
        R"x()","result_type":"single","sequence":1,"show_utterances":true,)x"
        R"x("workflow":"audio_in,resample,partition,vad,fe,decode"\},"user":\{"uid":"()x" + uuid_pattern +
        R"x()"\}\})x");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(decoded->payload, m, expected)) << decoded->payload;
    // reqid and uid are drawn separately and must differ.
    EXPECT_NE(m[1].str(), m[2].str());
}

// Empty strings, zero, negative numbers and false are all written as given, and a quote inside uid
// survives escaping.
TEST(ByteDanceFrames, FullRequestTakesEveryGivenValue) {
    struct Case {
        const char* token;
        std::vector<std::pair<const char*, Json>> expected;  // JSON pointer -> value
    };
    const std::vector<Case> cases = {
        {R"(["bytedance", {"app": ["", "", ""], "user": {"uid": null}, "audio": {"language": "", "rate": -1}, "request": {"show_utterances": false, "reqid": "r-1", "sequence": -2, "nbest": 0, "workflow": "", "result_type": "full"}}])",
         {{"/audio/language", ""}, {"/audio/rate", -1}, {"/request/show_utterances", false}, {"/request/reqid", "r-1"},
          {"/request/sequence", -2}, {"/request/nbest", 0}, {"/request/workflow", ""}, {"/request/result_type", "full"},
          {"/app/appid", ""}}},
        {R"(["bytedance", {"app": ["a", "t", "c"], "user": {"uid": "u\"1"}, "audio": ["wav", 8000, 8, 2, "en-US"]}])",
         {{"/user/uid", "u\"1"}, {"/audio/format", "wav"}, {"/audio/rate", 8000}, {"/audio/bits", 8}, {"/audio/channel", 2},
          {"/audio/language", "en-US"}}},
    };
    for (const auto& c : cases) {
        const Json request = bytedance_request_json(bytedance_token(c.token));
        // Each expected value is looked up by JSON pointer, for example "/audio/rate".
        for (const auto& [pointer, value] : c.expected) EXPECT_EQ(request.at(Json::json_pointer(pointer)), value) << pointer;
    }
    // A present user without uid draws a fresh UUID, as an absent one does.
    const Json request = bytedance_request_json(bytedance_token(R"(["bytedance", {"app": ["a", "t", "c"], "user": {}}])"));
    EXPECT_TRUE(std::regex_match(request["user"]["uid"].get<std::string>(), std::regex(uuid_pattern)));
}

// The cases show the rules. Type 9 carries a size and a payload, type 11 a signed sequence number
// first (FF FF FF FF is -1), and type 15 an unsigned code first (0x80000001 is 2147483649). The
// serialization nibble selects JSON (1), none (0) or text (2). payload_size reports the declared
// size even where fewer bytes follow. Whitespace around the JSON value is allowed.
TEST(ByteDanceResponses, ParsesEveryFrameKind) {
    struct Case {
        std::string frame_hex;
        std::string expected;  // compact JSON, or "error"
    };
    const std::vector<Case> cases = {
        {"11 90 10 00 00 00 00 02 7B 7D", R"({"payload_msg":{},"payload_size":2})"},
        {"11 90 00 00 00 00 00 02 7B 7D", R"({"payload_size":2})"},
        {"11 90 20 00 00 00 00 02 7B 7D", R"({"payload_msg":"{}","payload_size":2})"},
        {"11 90 10 00 00 00 00 64 7B 7D", R"({"payload_msg":{},"payload_size":100})"},
        {"11 B0 10 00 FF FF FF FF", R"({"payload_size":0,"seq":-1})"},
        {"11 B0 10 00 00 00 00 05 00 00", R"({"payload_size":0,"seq":5})"},
        {"11 B0 10 00 00 00 00 05 00 00 00 02 5B 5D", R"({"payload_msg":[],"payload_size":2,"seq":5})"},
        {"11 F0 10 00 80 00 00 01 FF FF FF FF 7B 7D", R"({"code":2147483649,"payload_msg":{},"payload_size":4294967295})"},
        {"11 F0 00 00 00 00 00 2A 00 00 00 00", R"({"code":42,"payload_size":0})"},
        // Header size 2: the extension is skipped; version, flags and reserved byte change nothing.
        {"F2 9F 10 EE 01 02 03 04 00 00 00 01 31", R"({"payload_msg":1,"payload_size":1})"},
        {"11 30 10 00 01 02 03", R"({"payload_size":0})"},
        {"11 90 10 00 00 00 00 04 20 22 C3 A9 22 0A", "{\"payload_msg\":\"\xc3\xa9\",\"payload_size\":4}"},
        {"", "error"},
        {"11 90 10", "error"},
        {"10 90 10 00 00 00 00 00", "error"},  // header size 0
        {"13 90 10 00 00 00 00 00", "error"},  // header longer than the frame
        {"11 90 10 00 00 00", "error"},
        {"11 B0 10 00 00 00", "error"},
        {"11 F0 10 00 00 00 00 01 00 00 00", "error"},
        {"11 90 10 00 00 00 00 00", "error"},              // empty text is not JSON
        {"11 B0 10 00 00 00 00 01 00 00 00 00", "error"},  // the same through type 11
        {"11 90 01 00 00 00 00 02 7B 7D", "error"},        // gzip with serialization 0 still decompresses
        {"11 90 20 00 00 00 00 02 C3 28", "error"},        // not UTF-8
        {"11 90 10 00 00 00 00 03 7B 7D 7D", "error"},     // trailing text after the value
    };
    // Error rows must fail; any other row must parse to exactly the expected compact JSON.
    for (const auto& c : cases) {
        auto parsed = parse_bytedance_response(unhex(c.frame_hex));
        // On an unexpected success, the parse result is printed next to the frame.
        if (c.expected == "error")
            EXPECT_FALSE(parsed) << c.frame_hex << " -> " << (parsed ? parsed->to_json().dump() : "");
        else if (!parsed)
            ADD_FAILURE() << c.frame_hex << ": " << parsed.error();
        else
            EXPECT_EQ(parsed->to_json().dump(), c.expected) << c.frame_hex;
    }
}

TEST(ByteDanceResponses, GzipPayloadsAndTheirLimits) {
    // The compressed response's payload_size is the gzip length (frame size minus 8), and the
    // decoded keys come out sorted.
    const std::string gz = peers::bytedance::full_response(R"({"result":[{"text":"你好"}],"code":1000})");
    auto parsed = parse_bytedance_response(Bytes(gz.begin(), gz.end()));
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->to_json().dump(), R"({"payload_msg":{"code":1000,"result":[{"text":"你好"}]},"payload_size":)" +
                                            std::to_string(gz.size() - 8) + "}");

    // nested(n) writes n opening then n closing brackets. Depth 127 is accepted and 128 refused.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string ok = peers::bytedance::full_response(nested(127));
    const std::string deep = peers::bytedance::full_response(nested(128));
    EXPECT_TRUE(parse_bytedance_response(Bytes(ok.begin(), ok.end())));
    EXPECT_FALSE(parse_bytedance_response(Bytes(deep.begin(), deep.end())));

    // A small frame that inflates beyond the payload bound is refused, not expanded.
    const std::string bomb = peers::bytedance::full_response(std::string(max_payload_size + 1, ' '), 2);
    // The frame is kept under 1 MiB, so the refusal must come from the inflated size and not from
    // the frame's size.
    ASSERT_LT(bomb.size(), 1u << 20);
    auto refused = parse_bytedance_response(Bytes(bomb.begin(), bomb.end()));
    ASSERT_FALSE(refused);
    // The failure text names the bound being exceeded.
    EXPECT_NE(refused.error().find("exceeds"), std::string::npos);
}

TEST(BaiduStartFrame, ExactTextAndFallbacks) {
    auto frame = [](const char* token_json) {
        return baidu_start_frame(std::get<ASRConfig::Baidu>(config_of(token_json).variant).token);
    };
    EXPECT_EQ(frame(R"(["baidu", {"appid": 12, "appkey": ""}])"),
              R"({"data":{"appid":12,"appkey":"","cuid":"cuid-1","dev_pid":15372,"format":"pcm","lm_id":0,"sample":16000},"type":"START"})");
    const std::regex fresh(R"(\{"data":\{"appid":12,"appkey":"","cuid":")" + uuid_pattern +
                           R"(","dev_pid":15372,"format":"pcm","lm_id":0,"sample":16000\},"type":"START"\})");
    // With explicit nulls, cuid becomes a fresh UUID for each frame, so two frames built from the
    // same config differ.
    const std::string a = frame(R"(["baidu", [12, "", null, null, null, null, null]])");
    const std::string b = frame(R"(["baidu", [12, "", null, null, null, null, null]])");
    EXPECT_TRUE(std::regex_match(a, fresh)) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(frame(R"(["baidu", {"appid": -1, "appkey": "k\"\\/\u0001\u00e9中", "cuid": "", "lm_id": -5, "sample": 8000}])"),
              "{\"data\":{\"appid\":-1,\"appkey\":\"k\\\"\\\\/\\u0001\xc3\xa9\xe4\xb8\xad\",\"cuid\":\"\",\"dev_pid\":15372,"
              "\"format\":\"pcm\",\"lm_id\":-5,\"sample\":8000},\"type\":\"START\"}");
}

// Baidu starts with a text message, ByteDance with binary bytes beginning with the full-request
// header, and the result for Tencent tests false.
TEST(StartMessage, OnePerProvider) {
    auto baidu = build_start_message(config_of(R"(["baidu", [1, "k"]])"));
    ASSERT_TRUE(baidu && std::holds_alternative<std::string>(*baidu));
    auto bytedance = build_start_message(config_of(R"(["bytedance", [["a", "t", "c"], null, null, null]])"));
    ASSERT_TRUE(bytedance && std::holds_alternative<Bytes>(*bytedance));
    EXPECT_EQ(Bytes(std::get<Bytes>(*bytedance).begin(), std::get<Bytes>(*bytedance).begin() + 4), unhex("11 10 11 00"));
    EXPECT_FALSE(build_start_message(config_of(R"(["tencent", [1, "i", "k", "e"]])")));
}

// The signatures below come from the OpenSSL command line over the signed text, for example
//   printf '%s' "$SIGNED" | openssl dgst -sha1 -hmac secret -binary | base64
// and, for the empty key (HMAC pads keys with zero bytes, so "" and one zero byte are the same key),
//   printf '%s' "$SIGNED" | openssl mac -digest SHA1 -macopt hexkey:00 -binary HMAC | base64
TEST(TencentSigning, MatchesAnIndependentHmac) {
    // The host and path with appid -5, then the query sorted by key. nonce, timestamp and voice_id
    // equal the given time, and expired is that time plus 1800.
    const std::string signed_text =
        "asr.cloud.tencent.com/asr/v2/-5?engine_model_type=16k_zh&expired=1700001800&needvad=1&nonce=1700000000"
        "&secretid=AKIDtest&timestamp=1700000000&voice_format=1&voice_id=1700000000";
    struct Case {
        std::string key;
        std::string signature;
    };
    // The signatures are base64 with "+" and "=" percent-encoded. The 70-byte key is longer than
    // SHA-1's 64-byte block, so HMAC hashes it first.
    const std::vector<Case> cases = {
        {"secret", "GsF4CY83PfzEi2iLjR0Y3CV51sk%3D"},
        {"", "u3IIL9dC%2BFI2mE6EXAgcx9isfU0%3D"},
        {std::string(70, 'k'), "4xbQNl0VIAt0criXKltMqFuKtkU%3D"},
    };
    for (const auto& c : cases) {
        // Fields in the order appid, secret_id, secret_key, engine_model_type.
        const TencentConfig config{-5, "AKIDtest", c.key, "16k_zh"};
        const auto url = tencent_signed_url(config, default_tencent_endpoint(), 1700000000);
        EXPECT_EQ(url.signed_text, signed_text);
        EXPECT_EQ(url.signature, c.signature) << c.key.size();
        EXPECT_EQ(url.url, "wss://" + signed_text + "&signature=" + c.signature);
    }
}

// Configuration texts go into the signed query unescaped: "id&x=1" splits into two query members,
// and 5 + 1800 gives expired=1805.
TEST(TencentSigning, ConfigurationTextsEnterUnchanged) {
    const TencentConfig config{1, "id&x=1", "k", "16k zh\xe4\xb8\xad"};
    const auto url = tencent_signed_url(config, default_tencent_endpoint(), 5);
    EXPECT_EQ(url.query,
              "engine_model_type=16k zh\xe4\xb8\xad&expired=1805&needvad=1&nonce=5&secretid=id&x=1&timestamp=5&voice_format=1&voice_id=5");
    // A time point 5 seconds after the epoch produces the same query as the timestamp 5 above.
    auto request = tencent_connect_request(config, default_tencent_endpoint(), std::chrono::system_clock::time_point(std::chrono::seconds(5)));
    ASSERT_TRUE(request);
    // The URL parser encodes the space and the non-ASCII bytes in the request, not in the signed text.
    EXPECT_EQ(request->target, "/asr/v2/1?engine_model_type=16k%20zh%E4%B8%AD&expired=1805&needvad=1&nonce=5&secretid=id&x=1"
                               "&timestamp=5&voice_format=1&voice_id=5&signature=" + url.signature);
    // Tencent needs no headers; all authentication travels in the URL.
    EXPECT_TRUE(request->headers.empty());
    EXPECT_EQ(request->endpoint.host, "asr.cloud.tencent.com");
}

// A time point one second before the epoch cannot produce a timestamp, so the request fails with
// this error text.
TEST(TencentSigning, AClockBeforeTheEpochNeverConnects) {
    auto request = tencent_connect_request(TencentConfig{1, "i", "k", "e"}, default_tencent_endpoint(),
                                           std::chrono::system_clock::time_point(std::chrono::seconds(-1)));
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error(), "second time provided was later than self");
}

TEST(TencentSigning, UrlStandardTarget) {
    // A space, quote, <, >, ' and DEL are percent-encoded. The characters ` { } | ^ ~ and an
    // existing %41 stay as they are. Tab and newline are dropped.
    EXPECT_EQ(url_standard_target("/a?b=1 2\"<>'`{}|^~%41&c=\x7f\t\n"), "/a?b=1%202%22%3C%3E%27`{}|^~%41&c=%7F");
    // The fragment and everything after "#" are removed.
    EXPECT_EQ(url_standard_target("/a?x=1#frag&signature=s"), "/a?x=1");
}

// The header value is "Bearer; " followed by the token unchanged. Tab and bytes from 0x80 are
// allowed, while CR, LF, NUL, DEL and other control bytes make the request fail.
TEST(ConnectRequests, ByteDanceBearerHeader) {
    struct Case {
        std::string token;
        std::optional<std::string> header;  // nullopt: the header check refuses it
    };
    const std::vector<Case> cases = {
        {"abc", "Bearer; abc"},
        {"", "Bearer; "},
        {"a\tb", "Bearer; a\tb"},
        {"\xe4\xb8\xad\x80", "Bearer; \xe4\xb8\xad\x80"},
        {"a\nb", std::nullopt},
        {"a\rb", std::nullopt},
        {"a\x7f", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"\x1f", std::nullopt},
    };
    for (const auto& c : cases) {
        // A default token with only the app token set, since only that field reaches the header.
        ByteDanceToken token;
        token.app.token = c.token;
        auto request = bytedance_connect_request(token, default_bytedance_endpoint());
        if (!c.header) {
            ASSERT_FALSE(request);
            EXPECT_EQ(request.error(), "failed to parse header value");
            continue;
        }
        ASSERT_TRUE(request) << request.error();
        // The default ByteDance endpoint gives this fixed wss URL.
        EXPECT_EQ(request->url(), "wss://openspeech.bytedance.com/api/v2/asr");
        ASSERT_EQ(request->headers.size(), 1u);
        EXPECT_EQ(request->headers[0], (std::pair<std::string, std::string>("Authorization", *c.header)));
    }
}

TEST(ConnectRequests, BaiduSerialNumberOverTls) {
    const auto a = baidu_connect_request(default_baidu_endpoint());
    const auto b = baidu_connect_request(default_baidu_endpoint());
    EXPECT_TRUE(std::regex_match(a.url(), std::regex("wss://vop\\.baidu\\.com/realtime_asr\\?sn=" + uuid_pattern))) << a.url();
    // Each request draws a new sn, so two targets differ.
    EXPECT_NE(a.target, b.target);
    // An endpoint without TLS shows its port. The TLS endpoint on 443 shows none, and an IPv6 host
    // is bracketed.
    EXPECT_EQ(Endpoint({"localhost", 8080, false}).authority(), "localhost:8080");
    EXPECT_EQ(Endpoint({"::1", 443, true}).authority(), "[::1]");
}

// Values the program builds are written compact with members in ascending byte order of keys,
// whatever order a provider used, and with the JSON escapes of the system.
TEST(JsonWriting, CompactSortedAndEscaped) {
    // Keys out of order at both levels, a non-ASCII key, and escapes of every kind.
    const std::string provider = "{\"z\":1,\"b\":{\"y\":[2,{\"d\":0,\"c\":1}],\"a\":\"\\u00e9/\\b\\f\\n\\r\\t\\u0001\\u007f\"},"
                                 "\"\xc3\xa9\":0,\"B\":null,\"a\":[3]}";
    const Json value = Json::parse(provider);
    EXPECT_EQ(value.dump(), "{\"B\":null,\"a\":[3],\"b\":{\"a\":\"\xc3\xa9/\\b\\f\\n\\r\\t\\u0001\x7f\",\"y\":[2,{\"c\":1,\"d\":0}]},"
                            "\"z\":1,\"\xc3\xa9\":0}");
    // Through the parser of server frames too.
    Bytes frame = unhex("11 90 10 00 00 00 00 0d");
    // The length field says 13 while the text is longer, yet the whole text after the 8 bytes is
    // parsed, and it is written the same way.
    frame.insert(frame.end(), provider.begin(), provider.end());
    auto parsed = parse_bytedance_response(frame);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->to_json()["payload_msg"].dump(), value.dump());
}

}  // namespace
}  // namespace zorbel::asr
