// URL patterns against a reference matcher written out here: every component of the compiled pattern
// matched against the parsed URL by a table of (pattern position, text position) results, scheme and
// host without regard to ASCII case. Besides: a pattern without wildcards admits its own text (when that is a URL), and a
// pattern whose wildcards are filled with plain text admits the URL that makes.
// Input: "pattern\nurl\nfill" (the fill is what every "*" of the pattern becomes).
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "shell/acl/url_pattern.hpp"
#include "split.hpp"

namespace {

using zorbel::shell::acl::ParsedUrl;
using zorbel::shell::acl::UrlPattern;

char fold(char c, bool on) { return on && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "*" is any run; everything else is itself.
bool wildcard_match(std::string_view pattern, std::string_view text, bool ignore_case) {
    const std::size_t n = pattern.size(), m = text.size();
    std::vector<std::vector<char>> at(n + 1, std::vector<char>(m + 1, 0));
    at[n][m] = 1;
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t k = m + 1; k-- > 0;)
            at[i][k] = pattern[i] == '*' ? at[i + 1][k] || (k < m && at[i][k + 1])
                                         : k < m && fold(pattern[i], ignore_case) == fold(text[k], ignore_case) &&
                                               at[i + 1][k + 1];
    return at[0][0];
}

bool reference_match(const UrlPattern::Components& p, const ParsedUrl& url) {
    return wildcard_match(p.protocol, url.protocol, true) && wildcard_match(p.username, url.username, false) &&
           wildcard_match(p.password, url.password, false) && wildcard_match(p.hostname, url.hostname, true) &&
           wildcard_match(p.port, url.port, false) && wildcard_match(p.pathname, url.pathname, false) &&
           wildcard_match(p.search, url.search, false) && wildcard_match(p.hash, url.hash, false);
}

void check_against_reference(const UrlPattern& pattern, std::string_view url) {
    const auto parsed = ParsedUrl::parse(url);
    FUZZ_CHECK(pattern.matches(url) == (parsed && pattern.matches(*parsed)));
    if (!parsed) return;
    const bool expected = reference_match(pattern.components(), *parsed);
    FUZZ_CHECK(pattern.matches(*parsed) == expected, pattern.source(), std::string(url),
               expected ? "the reference matches" : "the reference does not match");
}

// A URL the pattern must admit: each "*" replaced by `fill` (letters and digits only). Wildcards in
// the scheme or port are left out: filling them can make a default port, which a URL then drops.
void check_filled(const UrlPattern& pattern, std::string_view fill) {
    const auto& c = pattern.components();
    if (c.protocol.find('*') != std::string::npos || c.port.find('*') != std::string::npos) return;
    for (char ch : fill)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))) return;
    std::string url;
    for (char ch : pattern.source()) {
        if (ch == '*') url += fill;
        else url += ch;
    }
    // Filling can make text a URL parser restructures ("/./"); such URLs match nothing by design.
    if (!ParsedUrl::parse(url)) return;
    FUZZ_CHECK(pattern.matches(url), pattern.source(), url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = zorbel::fuzz::as_text(data, size);
    const std::string_view text = zorbel::fuzz::next_line(rest);
    const std::string_view url = zorbel::fuzz::next_line(rest);
    const std::string_view fill = rest;
    if (text.size() > 512 || url.size() > 1024 || fill.size() > 16) return -1;

    // Parsing alone must hold for any text, whether or not the pattern compiles.
    (void)ParsedUrl::parse(url);
    auto pattern = UrlPattern::compile(text);
    if (!pattern) {
        FUZZ_CHECK(pattern.error().starts_with("invalid URL pattern \""), pattern.error());
        return 0;
    }
    FUZZ_CHECK(pattern->source() == text);
    check_against_reference(*pattern, url);
    check_against_reference(*pattern, text);
    // A scheme may start with a digit in a pattern, never in a URL: such a pattern admits nothing.
    if (text.find('*') == std::string_view::npos && ParsedUrl::parse(text))
        FUZZ_CHECK(pattern->matches(text), std::string(text));
    check_filled(*pattern, fill);
    return 0;
}
