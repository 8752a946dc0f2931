/*
 * Tests the URL pattern type in three steps: how a pattern string is split into eight canonical
 * components, which syntax is refused at compile time, and how compiled patterns match concrete
 * URLs. Compile returns either a pattern or an error string. A compiled pattern exposes its
 * components, its untouched source text and a matches test. Unsupported syntax must surface as a
 * compile error with a fixed prefix, never as a pattern that quietly matches nothing. The match
 * table covers normalisation of the candidate URL and inputs that try to disguise which host they
 * point at.
 */
#include <gtest/gtest.h>

#include "shell/acl/url_pattern.hpp"

namespace zorbel::shell::acl {
namespace {

using C = UrlPattern::Components;

// Each row gives the eight components that compiling must produce, in the order noted beside
// expected. An empty port stands for the scheme's default, and an empty query or fragment widens
// to "*".
TEST(UrlPatternCompile, ComponentsFollowTheConstructorStringAndRewriteRules) {
    struct Case {
        const char* text;
        C expected;  // protocol, username, password, hostname, port, pathname, search, hash
    };
    const Case cases[] = {
        // A host without a port pins the default port; no path, "/" and "/*" all admit every path.
        {"https://app.zorbel.com", {"https", "*", "*", "app.zorbel.com", "", "*", "*", "*"}},
        {"https://app.zorbel.com/", {"https", "*", "*", "app.zorbel.com", "", "*", "*", "*"}},
        {"https://app.zorbel.com/*", {"https", "*", "*", "app.zorbel.com", "", "/*", "*", "*"}},
        {"http://localhost:5173", {"http", "*", "*", "localhost", "5173", "*", "*", "*"}},
        // Empty query and fragment become wildcards; named ones stay.
        {"https://a.b/foo?", {"https", "*", "*", "a.b", "", "/foo", "*", "*"}},
        {"https://a.b/foo?x=1#top", {"https", "*", "*", "a.b", "", "/foo", "x=1", "top"}},
        {"https://a.b/foo#", {"https", "*", "*", "a.b", "", "/foo", "*", "*"}},
        // Canonical forms: default port dropped, leading zeros gone, scheme and host lower case.
        {"https://a.b:443/x", {"https", "*", "*", "a.b", "", "/x", "*", "*"}},
        {"http://LocalHost:05173/A", {"http", "*", "*", "localhost", "5173", "/A", "*", "*"}},
        {"https://*.zorbel.com/api/*", {"https", "*", "*", "*.zorbel.com", "", "/api/*", "*", "*"}},
        {"http://localhost:*", {"http", "*", "*", "localhost", "*", "*", "*", "*"}},
        {"https://bot@a.b/%7Ex", {"https", "bot", "*", "a.b", "", "/%7Ex", "*", "*"}},
    };
    // Besides the components, the source text must be kept byte for byte, upper case included, as
    // "/A" shows.
    for (const auto& c : cases) {
        auto p = UrlPattern::compile(c.text);
        ASSERT_TRUE(p) << c.text << ": " << p.error();
        EXPECT_EQ(p->components(), c.expected) << c.text;
        EXPECT_EQ(p->source(), c.text);
    }
}

TEST(UrlPatternCompile, UnsupportedSyntaxIsAnErrorNeverAMismatch) {
    // Each entry is syntax the matcher does not implement or text it cannot read without
    // ambiguity. Compiling must refuse it outright rather than yield a pattern that silently never
    // matches.
    for (const char* bad : {
             "https://a.b/:id",         // named group
             "https://a.b/(\\d+)",      // regex group
             "https://a.b/*?",          // modifier
             "https://a.b/{x}?",        // group braces
             "https://a.b/x+",          // modifier on text
             "https://a.b/a\\*",        // escape
             "https://u:p@a.b/",        // password
             "https://[::1]/",          // IPv6 host
             "https://a.b/x/../y",      // dot segment
             "https://a.b/x/%2e/y",     // escaped dot segment
             "https://a.b/50%",         // stray percent
             "/relative/*",             // needs a base URL
             "mailto:x@y",              // no host
             "https://",                // empty host
             "https://a.b:99999/",      // port out of range
             "https://a.b/caf\xc3\xa9", // non-ASCII
             "https://a b/",            // space
             "HTTPS://a.b:443/",        // scheme not in lower case
         }) {
        auto p = UrlPattern::compile(bad);
        EXPECT_FALSE(p) << bad;
        if (!p) {
            // Every refusal shares one message prefix that goes on to quote the pattern.
            EXPECT_TRUE(p.error().starts_with("invalid URL pattern \"")) << p.error();
        }
    }
}

// One match row: the pattern text, the candidate URL and the expected outcome.
struct MatchCase {
    const char* pattern;
    const char* url;
    bool matches;
};

class UrlPatternMatch : public testing::TestWithParam<MatchCase> {};

// Patterns in the table must compile, so a failing row points at matching, not parsing.
TEST_P(UrlPatternMatch, AllComponents) {
    auto [pattern, url, expected] = GetParam();
    auto p = UrlPattern::compile(pattern);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->matches(url), expected) << pattern << " vs " << url;
}

// Candidate URLs are normalised before comparison: scheme and host case, leading port zeros and
// the default port. Userinfo in the URL is ignored unless the pattern names a username. Tricks
// with "@", "?" and "#" that place the allowed host outside the authority still leave evil.com as
// the host. Backslashes, a missing "//", escaped dots in the host and dot segments in the path
// make the URL fail to match outright.
INSTANTIATE_TEST_SUITE_P(
    Table, UrlPatternMatch,
    testing::Values(
        MatchCase{"http://localhost:5173", "http://localhost:5173/", true},
        MatchCase{"http://localhost:5173", "http://localhost:5173", true},
        MatchCase{"http://localhost:5173", "http://localhost:5173/a/b?c=d#e", true},
        MatchCase{"http://localhost:5173", "http://user:pw@localhost:5173/", true},
        MatchCase{"http://localhost:5173", "http://localhost:5174/", false},
        MatchCase{"http://localhost:5173", "http://127.0.0.1:5173/", false},
        MatchCase{"http://localhost:5173", "https://localhost:5173/", false},
        MatchCase{"http://localhost:5173", "http://localhost/", false},
        MatchCase{"http://localhost:5173", "HTTP://LOCALHOST:5173/x", true},
        MatchCase{"http://localhost:5173", "http://localhost:05173/", true},
        MatchCase{"https://app.zorbel.com/*", "https://app.zorbel.com/JDV2?x=1", true},
        MatchCase{"https://app.zorbel.com/*", "https://app.zorbel.com:443/JDV2", true},
        MatchCase{"https://app.zorbel.com/*", "https://app.zorbel.com:8443/", false},
        MatchCase{"https://app.zorbel.com/*", "http://app.zorbel.com/", false},
        MatchCase{"https://app.zorbel.com/*", "https://www.zorbel.com/", false},
        MatchCase{"https://app.zorbel.com/*", "https://app.zorbel.com.evil.com/", false},
        MatchCase{"https://app.zorbel.com/*", "https://app.zorbel.com@evil.com/", false},
        MatchCase{"https://app.zorbel.com/*", "https://evil.com/?https://app.zorbel.com/", false},
        MatchCase{"https://app.zorbel.com/*", "https://evil.com#@app.zorbel.com/", false},
        MatchCase{"https://app.zorbel.com/*", "blob:https://app.zorbel.com/uuid", false},
        MatchCase{"https://app.zorbel.com/*", "about:blank", false},
        MatchCase{"https://app.zorbel.com/*", "", false},
        // Inputs a URL parser would restructure are refused, not guessed at.
        MatchCase{"https://app.zorbel.com/*", "https://evil.com\\@app.zorbel.com/", false},
        MatchCase{"https://app.zorbel.com/*", "https:app.zorbel.com/", false},
        MatchCase{"https://app.zorbel.com/*", "https://app%2ezorbel.com/", false},
        MatchCase{"https://a.b/api/*", "https://a.b/api/../admin", false},
        MatchCase{"https://a.b/api/*", "https://a.b/api/%2E%2E/admin", false},
        MatchCase{"https://a.b/api/*", "https://a.b/api/x", true},
        MatchCase{"https://a.b/api/*", "https://a.b/apix", false},
        MatchCase{"https://a.b/foo?x=1#top", "https://a.b/foo?x=1#top", true},
        MatchCase{"https://a.b/foo?x=1#top", "https://a.b/foo?x=1", false},
        MatchCase{"https://a.b/foo?x=1#top", "https://a.b/Foo?x=1#top", false},
        MatchCase{"https://*.zorbel.com/*", "https://app.zorbel.com/", true},
        MatchCase{"https://*.zorbel.com/*", "https://zorbel.com/", false},
        MatchCase{"http://localhost:*", "http://localhost:1/", true},
        MatchCase{"http://localhost:*", "http://localhost/", true},
        MatchCase{"https://bot@a.b/*", "https://bot@a.b/x", true},
        MatchCase{"https://bot@a.b/*", "https://a.b/x", false},
        MatchCase{"http://localhost:5173", "http://localhost:99999/", false}));

}  // namespace
}  // namespace zorbel::shell::acl
