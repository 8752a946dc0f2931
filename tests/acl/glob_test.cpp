/*
 * Checks the glob matcher against a table of pattern, label and expected result, where the whole
 * label must match and case counts. It then checks that malformed patterns fail to compile with an
 * error that quotes them. Last, it checks that a compiled pattern keeps its source text and
 * reports whether it is a plain literal. Each table row is compiled first, and only a successful
 * compile goes on to be matched.
 */
#include <gtest/gtest.h>

#include "shell/acl/glob.hpp"

namespace zorbel::shell::acl {
namespace {

// One table row: the pattern, the label it is tried against, and whether the whole label must
// match.
struct GlobCase {
    const char* pattern;
    const char* label;
    bool matches;
};

class GlobMatch : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, WholeLabelCaseSensitive) {
    auto [pattern, label, expected] = GetParam();
    // Every pattern in the table must compile, and a failure reports the compiler's error text, so
    // only matching is under test here.
    auto glob = GlobPattern::compile(pattern);
    ASSERT_TRUE(glob) << glob.error();
    EXPECT_EQ(glob->matches(label), expected) << pattern << " vs " << label;
}

INSTANTIATE_TEST_SUITE_P(
    Table, GlobMatch,
    testing::Values(
        // Literal patterns admit exactly their own text.
        GlobCase{"main", "main", true}, GlobCase{"main", "Main", false}, GlobCase{"main", "main2", false},
        GlobCase{"main", "mai", false}, GlobCase{"main", "", false}, GlobCase{"", "", true},
        GlobCase{"sub-common-window", "sub-common-window", true},
        GlobCase{"sub-common-window", "sub-common-webview", false},
        // "?" is one character (a code point, not a byte).
        GlobCase{"ma?n", "main", true}, GlobCase{"ma?n", "man", false}, GlobCase{"ma?n", "maiin", false},
        GlobCase{"?", "\xc3\xa9", true}, GlobCase{"??", "\xc3\xa9", false},
        // "*" is any run, empty included, and backtracks.
        GlobCase{"*", "", true}, GlobCase{"*", "anything", true}, GlobCase{"sub-*", "sub-common-window", true},
        GlobCase{"*-window", "sub-common-window", true}, GlobCase{"*-window", "sub-common-webview", false},
        GlobCase{"a*b*c", "aXbYbZc", true}, GlobCase{"a*b*c", "aXbYbZ", false}, GlobCase{"a**c", "ac", true},
        GlobCase{"*a*a", "aaa", true}, GlobCase{"*ab", "aab", true},
        // Classes, ranges, negation; "]" first and "-" last are members.
        GlobCase{"win[0-9]", "win7", true}, GlobCase{"win[0-9]", "winx", false},
        GlobCase{"win[!0-9]", "winx", true}, GlobCase{"win[!0-9]", "win7", false},
        GlobCase{"[]a]", "]", true}, GlobCase{"[a-]", "-", true}, GlobCase{"[!]]", "]", false},
        GlobCase{"[ab]*", "bcd", true}, GlobCase{"[ab]", "", false},
        // No escape character: a backslash is itself.
        GlobCase{"a\\*", "a\\xyz", true}, GlobCase{"a\\*", "a*", false}));

TEST(GlobCompile, RejectsSyntaxItCannotHonour) {
    // Each entry is malformed: unclosed classes, "a[]" where a leading "]" is a member and so
    // leaves the class open, and a range whose ends are reversed.
    for (const char* bad : {"win[0-9", "[", "[!", "a[]", "[z-a]"}) {
        auto glob = GlobPattern::compile(bad);
        EXPECT_FALSE(glob) << bad;
        if (!glob) {
            // The error text must contain the rejected pattern verbatim.
            EXPECT_NE(glob.error().find(bad), std::string::npos) << glob.error();
        }
    }
}

TEST(GlobCompile, KeepsSourceAndKnowsLiterals) {
    auto lit = GlobPattern::compile("main");
    auto wild = GlobPattern::compile("m[a]in");
    ASSERT_TRUE(lit && wild);
    // A class holding one character still makes the pattern non-literal, yet the pattern keeps its
    // text as written and matches the same label the literal would.
    EXPECT_TRUE(lit->is_literal());
    EXPECT_FALSE(wild->is_literal());
    EXPECT_EQ(wild->source(), "m[a]in");
    EXPECT_TRUE(wild->matches("main"));
}

}  // namespace
}  // namespace zorbel::shell::acl
