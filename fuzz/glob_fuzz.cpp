// Label patterns against a reference matcher written out here from the rules of the pattern
// language: the pattern decoded into code points, its classes parsed on their own, and a table of
// (pattern position, label position) results instead of the matcher's single backtracking star.
// Input: "pattern\nlabel" (the label is everything after the first line feed).
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "shell/acl/glob.hpp"
#include "split.hpp"
#include "support/json_text.hpp"

namespace {

using zorbel::shell::acl::GlobPattern;

// Valid UTF-8 only (checked by the caller).
std::u32string code_points(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

struct Item {
    enum Kind { literal, one, run, set } kind;
    char32_t cp = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

// The pattern's items, or the failure's reason as the compiled pattern words it.
std::variant<std::vector<Item>, std::string> parse(const std::u32string& p) {
    std::vector<Item> items;
    for (std::size_t i = 0; i < p.size();) {
        if (p[i] == U'*') {
            items.push_back({Item::run});
            ++i;
        } else if (p[i] == U'?') {
            items.push_back({Item::one});
            ++i;
        } else if (p[i] == U'[') {
            Item item{Item::set};
            std::size_t j = i + 1;
            if (j < p.size() && p[j] == U'!') item.negated = true, ++j;
            bool closed = false;
            for (bool first = true; j < p.size(); first = false) {
                if (p[j] == U']' && !first) {
                    closed = true;
                    ++j;
                    break;
                }
                char32_t lo = p[j++], hi = lo;
                if (j + 1 < p.size() && p[j] == U'-' && p[j + 1] != U']') {
                    hi = p[j + 1];
                    j += 2;
                    if (hi < lo) return std::string("range out of order in character class");
                }
                item.ranges.emplace_back(lo, hi);
            }
            if (!closed) return std::string("unterminated character class");
            items.push_back(std::move(item));
            i = j;
        } else {
            items.push_back({Item::literal, p[i]});
            ++i;
        }
    }
    return items;
}

bool reference_match(const std::vector<Item>& items, const std::u32string& label) {
    // at[i][k]: items from i on match the label from k on.
    const std::size_t n = items.size(), m = label.size();
    std::vector<std::vector<char>> at(n + 1, std::vector<char>(m + 1, 0));
    at[n][m] = 1;
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t k = m + 1; k-- > 0;) {
            const Item& it = items[i];
            bool ok = false;
            switch (it.kind) {
            case Item::run: ok = at[i + 1][k] || (k < m && at[i][k + 1]); break;
            case Item::one: ok = k < m && at[i + 1][k + 1]; break;
            case Item::literal: ok = k < m && label[k] == it.cp && at[i + 1][k + 1]; break;
            case Item::set: {
                if (k >= m) break;
                bool in = false;
                for (auto [lo, hi] : it.ranges) in = in || (lo <= label[k] && label[k] <= hi);
                ok = in != it.negated && at[i + 1][k + 1];
                break;
            }
            }
            at[i][k] = ok;
        }
    }
    return at[0][0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view label = zorbel::fuzz::as_text(data, size);
    const std::string_view pattern = zorbel::fuzz::next_line(label);
    if (pattern.size() > 256 || label.size() > 1024) return -1;

    auto glob = GlobPattern::compile(pattern);
    if (glob) {
        FUZZ_CHECK(glob->source() == pattern);
        const bool matched = glob->matches(label);
        FUZZ_CHECK(!glob->is_literal() || matched == (label == pattern));
        if (glob->is_literal()) FUZZ_CHECK(glob->matches(pattern));
        (void)matched;
    }
    // Labels are UTF-8: the reference speaks of code points only.
    if (!zorbel::support::check_utf8(pattern) || !zorbel::support::check_utf8(label)) return 0;
    const auto expected = parse(code_points(pattern));
    if (const auto* why = std::get_if<std::string>(&expected)) {
        FUZZ_CHECK(!glob, std::string(pattern));
        FUZZ_CHECK(glob.error() == "invalid label pattern \"" + std::string(pattern) + "\": " + *why, glob.error());
        return 0;
    }
    FUZZ_CHECK(glob, glob.error());
    const bool reference = reference_match(std::get<std::vector<Item>>(expected), code_points(label));
    FUZZ_CHECK(glob->matches(label) == reference, std::string(pattern), std::string(label),
               reference ? "the reference matches" : "the reference does not match");
    return 0;
}
