/*
 * Compiles window and web-view label wildcards into tokens and matches whole labels against them.
 * Runs of plain bytes become one literal token that points into the stored source. Character
 * classes store their code-point ranges in a shared list, and each set token holds an index span
 * into it. Matching walks the tokens left to right. On a mismatch it goes back to the most recent
 * star and lets that star take one more code point. A pattern with no wildcard is matched by plain
 * string equality.
 */
#include "shell/acl/glob.hpp"

namespace zorbel::shell::acl {
namespace {

// Decodes one UTF-8 code point at `pos` and advances past it. A byte that starts no valid sequence
// stands for itself, above the Unicode range so that it equals no real code point.
char32_t next_code_point(std::string_view s, std::size_t& pos) noexcept {
    auto b0 = static_cast<unsigned char>(s[pos]);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is
    // 4. Continuation bytes (10xxxxxx) and bytes from 0xF8 up give 0.
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 1) {
        ++pos;
        return b0;
    }
    if (len == 0 || pos + len > s.size()) {
        ++pos;
        // A bad or truncated sequence consumes only its first byte, so the next call starts at the
        // byte after it.
        return 0x110000u + b0;
    }
    // The mask keeps the payload bits of the lead byte. For "é" (C3 A9), len 2 gives 0x03, and
    // then (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b >> 6) != 0x2) {
            ++pos;
            return 0x110000u + b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos += len;
    return cp;
}

}  // namespace

support::Expected<GlobPattern, std::string> GlobPattern::compile(std::string_view text) {
    GlobPattern p;
    p.source_.assign(text);
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '*') {
            p.literal_ = false;
            // A run of stars means the same as one.
            if (p.tokens_.empty() || p.tokens_.back().kind != Token::Kind::any_run)
                p.tokens_.push_back({Token::Kind::any_run});
            ++i;
        } else if (c == '?') {
            p.literal_ = false;
            p.tokens_.push_back({Token::Kind::any_one});
            ++i;
        } else if (c == '[') {
            p.literal_ = false;
            Token t{Token::Kind::set};
            std::size_t j = i + 1;
            // "[!" negates the class; the "!" is not itself a member.
            if (j < text.size() && text[j] == '!') {
                t.negated = true;
                ++j;
            }
            t.begin = static_cast<std::uint32_t>(p.ranges_.size());
            bool first = true, closed = false;
            while (j < text.size()) {
                // A "]" directly after "[" or "[!" is a member, not the end of the class.
                if (text[j] == ']' && !first) {
                    closed = true;
                    ++j;
                    break;
                }
                first = false;
                char32_t lo = next_code_point(text, j);
                char32_t hi = lo;
                // A "-" just before "]" is a literal member, so "[a-]" holds "a" and "-".
                if (j + 1 < text.size() && text[j] == '-' && text[j + 1] != ']') {
                    ++j;
                    hi = next_code_point(text, j);
                    if (hi < lo)
                        return support::unexpected("invalid label pattern \"" + std::string(text) +
                                                   "\": range out of order in character class");
                }
                p.ranges_.push_back({lo, hi});
            }
            if (!closed)
                return support::unexpected("invalid label pattern \"" + std::string(text) +
                                           "\": unterminated character class");
            t.end = static_cast<std::uint32_t>(p.ranges_.size());
            p.tokens_.push_back(t);
            i = j;
        } else {
            // Adjacent plain bytes extend one literal token. For example, "ab*c" gives literal
            // [0,2), a star, and literal [3,4).
            if (p.tokens_.empty() || p.tokens_.back().kind != Token::Kind::literal)
                p.tokens_.push_back({Token::Kind::literal, false, static_cast<std::uint32_t>(i),
                                     static_cast<std::uint32_t>(i)});
            p.tokens_.back().end = static_cast<std::uint32_t>(++i);
        }
    }
    return p;
}

bool GlobPattern::match_token(const Token& t, std::string_view label, std::size_t& pos) const noexcept {
    switch (t.kind) {
    case Token::Kind::literal: {
        // Literal tokens compare raw bytes, so multibyte characters match only as exact byte runs.
        std::string_view lit(source_.data() + t.begin, t.end - t.begin);
        if (label.substr(pos, lit.size()) != lit) return false;
        pos += lit.size();
        return true;
    }
    case Token::Kind::any_one:
        if (pos >= label.size()) return false;
        next_code_point(label, pos);
        return true;
    case Token::Kind::set: {
        if (pos >= label.size()) return false;
        char32_t cp = next_code_point(label, pos);
        bool in = false;
        for (auto r = t.begin; r < t.end && !in; ++r) in = ranges_[r].lo <= cp && cp <= ranges_[r].hi;
        // Membership is flipped for a negated class, but one code point is consumed either way.
        return in != t.negated;
    }
    // Star tokens are handled by `matches` and never reach here.
    case Token::Kind::any_run: break;
    }
    return false;
}

bool GlobPattern::matches(std::string_view label) const noexcept {
    // No wildcard means whole-label equality, which skips the token walk.
    if (literal_) return label == source_;
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t t = 0, pos = 0, star_t = none, star_pos = 0;
    const std::size_t n = tokens_.size();
    for (;;) {
        // A star records where to resume: the token after it and the label position it started at.
        if (t < n && tokens_[t].kind == Token::Kind::any_run) {
            star_t = ++t;
            star_pos = pos;
            continue;
        }
        // All tokens are used, but text is left over; the code falls through to retry the last
        // star.
        if (t == n) {
            if (pos == label.size()) return true;
        } else {
            std::size_t p = pos;
            if (match_token(tokens_[t], label, p)) {
                pos = p;
                ++t;
                continue;
            }
        }
        // Let the last star swallow one more code point and retry what follows it.
        if (star_t == none || star_pos >= label.size()) return false;
        // Example: "a*c" against "abc". The star starts at 1 and "c" fails at "b". The star then
        // takes "b", "c" matches at 2, and all tokens and bytes are used.
        next_code_point(label, star_pos);
        pos = star_pos;
        t = star_t;
    }
}

}  // namespace zorbel::shell::acl
