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
