#include "support/json_text.hpp"

#include "support/ascii.hpp"
#include "support/utf8.hpp"

#include <cstdint>

namespace zorbel::support {

Expected<void, std::string> check_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const auto [len, lo, hi] = utf8_lead(c);
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            const std::uint8_t b = p[i + k];
            ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        }
        if (!ok) return unexpected("invalid UTF-8 sequence at byte " + std::to_string(i));
        i += len;
    }
    return {};
}

namespace {

// The code unit of the "\uXXXX" escape at `at`, or -1 when there is none.
int escaped_unit(std::string_view text, std::size_t at) {
    if (text.size() < 6 || at > text.size() - 6 || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = ascii::hex_value(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void replace_lone_surrogate_escapes(std::string& text) {
    // A backslash outside a string is a syntax error either way, so every backslash is taken as the
    // start of an escape, and the character after it as part of it: "\\ud800" is no escape of a unit.
    for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at)) {
        const int unit = escaped_unit(text, at);
        if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, at + 6))) {
            at += 12;
            continue;
        }
        if (is_high_surrogate(unit) || is_low_surrogate(unit)) text.replace(at + 2, 4, "fffd");
        at += 2;
    }
}

Expected<Json, std::string> parse_json_text(std::string_view text, std::size_t max_depth) {
    bool too_deep = false;
    // The callback sees an array or object start at the depth of its parent: the top level is 0.
    Json::parser_callback_t limit = [&](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= max_depth) {
            too_deep = true;
            throw std::length_error("nesting");
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (const Json::exception& e) {
        return unexpected(std::string(e.what()));
    } catch (const std::length_error&) {
        if (too_deep) return unexpected("JSON nested deeper than " + std::to_string(max_depth) + " levels");
        throw;
    }
}

}  // namespace zorbel::support
