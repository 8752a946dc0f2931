// The JSON text reader and the mending of lone surrogate escapes. On arbitrary text the reader agrees
// with nlohmann's own strict parse, refusing exactly what nests deeper than its limit or holds a NUL,
// and the mending leaves valid JSON as it is. On the input read as UTF-16 code units, a string written out as a page's
// JSON.stringify writes it (a lone surrogate as an escape) reads, once mended, as that string with
// U+FFFD for each lone surrogate: a string a page can build is never refused.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "json_depth.hpp"
#include "support/json_text.hpp"

namespace {

using zorbel::support::Json;
using zorbel::support::parse_json_text;
using zorbel::support::replace_lone_surrogate_escapes;

using zorbel::fuzz::depth_of;

void check_reader(const std::string& text, std::size_t max_depth) {
    const Json reference = Json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
    const auto got = parse_json_text(text, max_depth);
    // nlohmann's lexer stops at a NUL byte; the reader refuses one.
    if (reference.is_discarded() || text.find('\0') != std::string::npos) {
        FUZZ_CHECK(!got, text, got->dump());
        return;
    }
    if (depth_of(reference) > max_depth) {
        FUZZ_CHECK(!got && got.error() == "JSON nested deeper than " + std::to_string(max_depth) + " levels", text);
        return;
    }
    FUZZ_CHECK(got && *got == reference, text, got ? got->dump() : got.error());

    // Valid JSON holds no lone surrogate escape, and a backslash only inside strings: nothing to mend.
    std::string mended = text;
    replace_lone_surrogate_escapes(mended);
    FUZZ_CHECK(mended == text, text, mended);
}

// Any text: the same length, only four hex digits after a "\u" become "fffd", and a second pass
// finds nothing more.
void check_mending_shape(const std::string& text) {
    std::string once = text;
    replace_lone_surrogate_escapes(once);
    FUZZ_CHECK(once.size() == text.size(), text, once);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (once[i] == text[i]) continue;
        bool in_mended_escape = false;
        for (std::size_t s = std::max<std::size_t>(i, 5) - 3; s <= i && !in_mended_escape; ++s)
            in_mended_escape = s + 4 <= once.size() && once.compare(s - 2, 2, "\\u") == 0 && once.compare(s, 4, "fffd") == 0;
        FUZZ_CHECK(in_mended_escape, text, once);
    }
    std::string twice = once;
    replace_lone_surrogate_escapes(twice);
    FUZZ_CHECK(twice == once, text, once, twice);
}

void put_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void put_escape(std::string& out, std::uint16_t unit, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(unit >> shift) & 0xF];
}

bool is_high(std::uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(std::uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// JSON.stringify's form of a JS string (raw characters, escapes for quote, backslash, controls and lone
// surrogates), or, with `escape_all`, every non-ASCII unit escaped as other writers do; `expected`
// gets the UTF-8 the reader must give back.
void check_page_string(FuzzedDataProvider& in) {
    const bool escape_all = in.ConsumeBool(), upper = in.ConsumeBool();
    std::vector<std::uint16_t> units;
    while (in.remaining_bytes() >= 2) units.push_back(in.ConsumeIntegral<std::uint16_t>());
    std::string text = "\"", expected;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint16_t u = units[i];
        if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
            const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            put_utf8(expected, cp);
            if (escape_all) {
                put_escape(text, u, upper);
                put_escape(text, units[i + 1], upper);
            } else {
                put_utf8(text, cp);
            }
            ++i;
        } else if (is_high(u) || is_low(u)) {
            put_utf8(expected, 0xFFFD);
            put_escape(text, u, upper);
        } else {
            put_utf8(expected, u);
            if (u == '"' || u == '\\') text += '\\', text += static_cast<char>(u);
            else if (u < 0x20 || (escape_all && u >= 0x80)) put_escape(text, u, upper);
            else put_utf8(text, u);
        }
    }
    text += '"';
    std::string mended = text;
    replace_lone_surrogate_escapes(mended);
    const auto got = parse_json_text(mended);
    FUZZ_CHECK(got && got->is_string() && got->get_ref<const std::string&>() == expected, text, mended,
               got ? got->dump() : got.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_mending_shape(text);
    {
        FuzzedDataProvider in(data, size);
        const auto max_depth = in.ConsumeIntegralInRange<std::size_t>(0, 8);
        check_reader(in.ConsumeRemainingBytesAsString(), max_depth);
    }
    check_reader(text, 127);
    FuzzedDataProvider in(data, size);
    check_page_string(in);
    return 0;
}
