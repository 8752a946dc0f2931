// Wildcard patterns for window and web-view labels: "?", "*", "[...]" and "[!...]", whole-label and
// case-sensitive, with no escape character. Compiled once; matching allocates nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected.hpp"

namespace zorbel::shell::acl {

class GlobPattern {
public:
    // Fails for syntax with no meaning here: an unterminated class or a reversed range ("[z-a]").
    static support::Expected<GlobPattern, std::string> compile(std::string_view text);

    bool matches(std::string_view label) const noexcept;
    const std::string& source() const noexcept { return source_; }
    // True when the pattern holds no wildcard and so admits exactly its own text.
    bool is_literal() const noexcept { return literal_; }

private:
    // "?" and class members stand for one code point; labels are UTF-8.
    struct Range {
        char32_t lo, hi;
    };
    struct Token {
        enum class Kind : std::uint8_t { literal, any_one, any_run, set } kind;
        bool negated = false;
        std::uint32_t begin = 0, end = 0;  // literal: bytes of source_; set: ranges_ indices
    };

    bool match_token(const Token& t, std::string_view label, std::size_t& pos) const noexcept;

    std::string source_;
    std::vector<Token> tokens_;
    std::vector<Range> ranges_;
    bool literal_ = true;
};

}  // namespace zorbel::shell::acl
