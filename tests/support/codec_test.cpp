// Base64, UUID text, gzip, HMAC-SHA1, percent-coding, UTF-8 and bounded JSON parsing against
// published vectors and the edges where a hand-made or misconfigured codec goes wrong.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/ascii.hpp"
#include "support/base64.hpp"
#include "support/gzip.hpp"
#include "support/hmac.hpp"
#include "support/json_text.hpp"
#include "support/percent.hpp"
#include "support/uuid.hpp"

namespace zorbel::support {
namespace {

// Views the string's bytes as unsigned without copying; the span is valid only while s is.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Renders bytes as hex through append_hex, for comparing MACs and printing failing UTF-8 inputs.
std::string hex(std::span<const std::uint8_t> b) {
    std::string out;
    for (auto c : b) support::ascii::append_hex(out, c);
    return out;
}

// Inputs of one, two and three bytes modulo three give two, one and no padding characters, and the
// last case produces both non-alphanumeric output characters.
TEST(Base64, Rfc4648Vectors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(bytes_of(in)), out) << in;
}

// The pattern requires lowercase hex, the version digit 4 and a variant digit of 8, 9, a or b; the
// set shows all 64 draws differ.
TEST(Uuid, VersionFourTextForm) {
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string id = uuid_v4_text();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(HmacSha1, Rfc2202VectorsAndEmptyKey) {
    struct Case {
        std::string key, data, mac;
    };
    const std::vector<Case> cases = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        // A key longer than the 64-byte block is hashed first.
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
    };
    // Each case compares the lowercase hex of the MAC over key and data.
    for (const auto& c : cases) EXPECT_EQ(hex(hmac_sha1(c.key, c.data)), c.mac) << c.data;
}

// Only letters, digits and "-._~" pass through; any other byte, including those above 0x7f,
// becomes a percent sign and two uppercase hex digits, so a space becomes %20 and '%' becomes %25.
TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
    EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(percent_encode("a+b/c=d e&%"), "a%2Bb%2Fc%3Dd%20e%26%25");
    EXPECT_EQ(percent_encode("\xe4\xb8\xad\x7f"), "%E4%B8%AD%7F");
}

// Lenient decoding keeps a malformed escape as literal text, while strict decoding returns nullopt
// for a truncated or non-hex escape and for an escaped NUL; both accept lowercase hex, as in
// "%2f".
TEST(PercentDecode, LenientKeepsBrokenEscapesAndStrictRefusesThem) {
    struct Case {
        std::string_view text;
        std::string lenient;
        std::optional<std::string> strict;
    };
    for (const auto& c : std::vector<Case>{
             {"plugin%3Aprobe%7C%C3%ABcho", "plugin:probe|\xc3\xab" "cho", "plugin:probe|\xc3\xab" "cho"},
             {"a%2fb%2Fc", "a/b/c", "a/b/c"},
             {"%41", "A", "A"},
             {"50%", "50%", std::nullopt},
             {"%4", "%4", std::nullopt},
             {"%zz1", "%zz1", std::nullopt},
             // An escaped NUL would cut a C string short.
             {"a%00b", std::string("a\0b", 3), std::nullopt},
             {"", "", ""},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percent_decode(c.text), c.lenient);
        EXPECT_EQ(percent_decode_strict(c.text), c.strict);
    }
    // Encoding then lenient decoding gives back the original, even for a lone '%' or byte 0xff.
    for (std::string any : {"x y", "\xff\x01%", "100%~"}) EXPECT_EQ(percent_decode(percent_encode(any)), any);
}

// Covers empty, short and highly repetitive input; each result must begin with the same ten bytes
// and decompress, under a 1 MiB cap, to the input.
TEST(Gzip, MemberHeaderIsFixedAndRoundTrips) {
    GzipCompressor compressor;
    const std::string text(5000, 'a');
    for (std::string input : {std::string(), std::string("hello"), text}) {
        auto packed = compressor.compress(bytes_of(input));
        ASSERT_TRUE(packed) << packed.error();
        // ID1 ID2 CM=8 FLG=0, MTIME 0, XFL 0, OS 255.
        const std::vector<std::uint8_t> header(packed->begin(), packed->begin() + 10);
        EXPECT_EQ(header, (std::vector<std::uint8_t>{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff}));
        auto unpacked = gzip_decompress(*packed, 1 << 20);
        ASSERT_TRUE(unpacked) << unpacked.error();
        EXPECT_EQ(std::string(unpacked->begin(), unpacked->end()), input);
    }
    // A reused compressor starts every member afresh: the same input gives the same bytes.
    EXPECT_EQ(*compressor.compress(bytes_of("hello")), *gzip_compress(bytes_of("hello")));
}

TEST(Gzip, DecompressesWhatOtherToolsWrite) {
    // `printf hello | gzip -n`: another encoder, OS 3.
    const std::vector<std::uint8_t> member = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xcb, 0x48, 0xcd,
                                              0xc9, 0xc9, 0x07, 0x00, 0x86, 0xa6, 0x10, 0x36, 0x05, 0x00, 0x00, 0x00};
    // The limit of 100 is well above the decoded size, so only format handling is tested here.
    auto one = gzip_decompress(member, 100);
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ(std::string(one->begin(), one->end()), "hello");
    std::vector<std::uint8_t> two = member;
    two.insert(two.end(), member.begin(), member.end());
    // Two concatenated members decode to both contents joined, so decoding continues past the
    // first member's trailer.
    auto both = gzip_decompress(two, 100);
    ASSERT_TRUE(both) << both.error();
    EXPECT_EQ(std::string(both->begin(), both->end()), "hellohello");
}

TEST(Gzip, RejectsBadInput) {
    const auto good = *gzip_compress(bytes_of(std::string(1000, 'x')));
    std::vector<std::uint8_t> corrupt = good;
    // A gzip member ends with a 4-byte CRC32 and a 4-byte length, so the sixth byte from the end
    // lies inside the CRC.
    corrupt[corrupt.size() - 6] ^= 0xff;  // the CRC no longer matches
    const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 3);
    const std::vector<std::uint8_t> plain = {'{', '}'};
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back('!');
    // Empty input, a bad CRC, a cut-off trailer, non-gzip bytes and one extra byte after a valid
    // member must each be refused.
    for (const auto& input : {std::vector<std::uint8_t>{}, corrupt, truncated, plain, trailing})
        EXPECT_FALSE(gzip_decompress(input, 1 << 20)) << input.size();
    // The cap: exactly the limit passes, one byte less fails.
    EXPECT_TRUE(gzip_decompress(good, 1000));
    auto capped = gzip_decompress(good, 999);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error(), "decompressed data exceeds 999 bytes");
}

TEST(Utf8, StrictValidation) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain ascii", true},
        {"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", true},  // é 中 😀
        {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", true},           // U+FFFF, U+10FFFF
        {"\x80", false},                                  // lone continuation
        {"\xc0\x80", false},                              // overlong NUL
        {"\xe0\x80\x80", false},                          // overlong
        {"\xed\xa0\x80", false},                          // surrogate
        {"\xf4\x90\x80\x80", false},                      // above U+10FFFF
        {"\xe4\xb8", false},                              // truncated
        {"ok\xf5", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(bool(check_utf8(text)), valid) << hex(bytes_of(text));
    // The error gives the offset of the first bad byte: in "ab\xff" it is byte 2.
    EXPECT_EQ(check_utf8("ab\xff").error(), "invalid UTF-8 sequence at byte 2");
}

TEST(JsonText, OneValueNestedAtMost127Deep) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // nested(127) is 127 opening brackets followed by 127 closing ones.
    EXPECT_TRUE(parse_json_text(nested(127)));
    auto deep = parse_json_text(nested(128));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "JSON nested deeper than 127 levels");
    // 60 arrays, one object and 66 arrays make 127 levels and pass, while 61 make 128 and fail, so
    // objects count toward the depth just as arrays do.
    EXPECT_TRUE(parse_json_text(std::string(60, '[') + "{\"a\":" + std::string(66, '[') + std::string(66, ']') + "}" +
                                std::string(60, ']')));
    EXPECT_FALSE(parse_json_text(std::string(61, '[') + "{\"a\":" + std::string(66, '[') + std::string(66, ']') + "}" +
                                 std::string(61, ']')));

    // Surrounding whitespace is allowed, and the comparison with Json::parse does not depend on
    // member order.
    EXPECT_EQ(*parse_json_text(" \t\r\n{\"b\":1,\"a\":[true,null]}\n"), Json::parse(R"({"a":[true,null],"b":1})"));
    // Refused in turn: no value, only whitespace, two values, trailing text, a missing member
    // value, a form feed used as whitespace, and single quotes.
    for (std::string bad : {"", " ", "1 2", "{} x", "{\"a\":}", "\f1", "'x'"}) EXPECT_FALSE(parse_json_text(bad)) << bad;
    // A NUL byte ends the input for nlohmann's lexer; here it is refused wherever it stands.
    using namespace std::string_literals;
    for (const std::string& bad : {"\"\\\\\"\0\"\\ud800x\""s, "1\0 2"s, "{}\0"s, "[\"a\0\"]"s, "\0"s}) {
        auto refused = parse_json_text(bad);
        ASSERT_FALSE(refused) << bad;
        // The error reports the offset of the first NUL, so "1\0 2" fails at byte 1.
        EXPECT_EQ(refused.error(), "JSON text holds a NUL byte at byte " + std::to_string(bad.find('\0')));
    }
}

TEST(JsonText, LoneSurrogateEscapesBecomeTheReplacementCharacterAndNothingElseChanges) {
    struct Case {
        std::string text, mended;
    };
    const std::vector<Case> cases = {
        {R"("a\ud800b")", R"("a\ufffdb")"},                             // lone high
        {R"("\udc00")", R"("\ufffd")"},                                 // lone low
        {R"("x\uDBFF")", R"("x\ufffd")"},                               // high at the end, upper case
        {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},                     // a pair
        {R"("\uD83D\uDE00")", R"("\uD83D\uDE00")"},
        {R"("\ude00\ud83d")", R"("\ufffd\ufffd")"},                     // the halves the wrong way round
        {R"("\ud800\ud800\udc00")", R"("\ufffd\ud800\udc00")"},         // a lone high, then a pair
        {R"("\ud800\u0041")", R"("\ufffd\u0041")"},
        {R"("\\ud800")", R"("\\ud800")"},                               // an escaped backslash, then text
        {R"("\\\ud800")", R"("\\\ufffd")"},                             // an escaped backslash, then a lone high
        {R"({"\udfff":["\n\u00e9"]})", R"({"\ufffd":["\n\u00e9"]})"},
        {"\"\xed\xa0\x80\"", "\"\xed\xa0\x80\""},                       // raw bytes are not escapes
        {R"("\ud8")", R"("\ud8")"},                                     // cut short
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        replace_lone_surrogate_escapes(text);
        EXPECT_EQ(text, c.mended);
    }
    // What the reader then makes of them; a raw surrogate stays invalid UTF-8.
    std::string lone = R"(["a\ud800b","\ud83d\ude00","\\ud800"])";
    replace_lone_surrogate_escapes(lone);
    EXPECT_EQ(*parse_json_text(lone), Json::array({"a\uFFFDb", "\U0001F600", "\\ud800"}));
    // Raw surrogate bytes are not escapes, so mending leaves them and the parser refuses them as
    // invalid UTF-8.
    EXPECT_FALSE(parse_json_text("\"\xed\xa0\x80\""));
}

}  // namespace
}  // namespace zorbel::support
