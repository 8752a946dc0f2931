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

namespace {

// nlohmann's DOM builder with a nesting count in front. Not its callback parser: after every nested
// value ends, that one scans the whole parent for discarded values, which makes a long array of
// objects cost time quadratic in its length.
class DepthLimitedDom : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    DepthLimitedDom(Json& root, std::size_t max_depth) : json_sax_dom_parser(root), max_depth_(max_depth) {}

    // An array or object opens at the depth of its parent: the top level is 0.
    bool start_object(std::size_t n) { return open() && json_sax_dom_parser::start_object(n); }
    bool start_array(std::size_t n) { return open() && json_sax_dom_parser::start_array(n); }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

private:
    bool open() { return depth_++ < max_depth_; }
    std::size_t max_depth_;
    std::size_t depth_ = 0;
};

}  // namespace

Expected<Json, std::string> parse_json_text(std::string_view text, std::size_t max_depth) {
    // nlohmann's lexer takes a NUL byte for the end of the input and ignores whatever follows it. JSON
    // has no place for a raw NUL, not even inside a string, so the text is refused here.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return unexpected("JSON text holds a NUL byte at byte " + std::to_string(nul));
    Json value;
    DepthLimitedDom dom(value, max_depth);
    try {
        // Strict: one value and nothing after it but whitespace; comments are not JSON.
        if (Json::sax_parse(text.begin(), text.end(), &dom, nlohmann::detail::input_format_t::json, true, false))
            return value;
    } catch (const Json::exception& e) {
        return unexpected(std::string(e.what()));
    }
    // The builder stops the parse only at a level too deep; a syntax error throws.
    return unexpected(json_too_deep_text(max_depth));
}

std::string json_too_deep_text(std::size_t max_depth) {
    return "JSON nested deeper than " + std::to_string(max_depth) + " levels";
}

}  // namespace zorbel::support
