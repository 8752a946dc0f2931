#include "support/json_text.hpp"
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
    return unexpected("JSON nested deeper than " + std::to_string(max_depth) + " levels");
}

}  // namespace zorbel::support
