#include "shell/acl/url_pattern.hpp"

#include <charconv>

#include "support/ascii.hpp"

namespace zorbel::shell::acl {
namespace {

using support::unexpected;

using support::ascii::iequals;
using support::ascii::is_hex_digit;
constexpr char lower(char c) noexcept { return support::ascii::to_lower(c); }
bool is_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_special(std::string_view scheme) noexcept {
    // These are the schemes that must have a host and a non-empty path.
    for (std::string_view s : {"http", "https", "ws", "wss", "ftp", "file"})
        if (iequals(scheme, s)) return true;
    return false;
}

// Finds `needle` in `hay` from `from`; `fold` ignores ASCII case of `hay` (needles are lower case).
std::size_t find_literal(std::string_view hay, std::string_view needle, bool fold) noexcept {
    if (!fold) return hay.find(needle);
    // A needle longer than the text cannot occur, so the loop is skipped.
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (iequals(hay.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

bool same(std::string_view subject, std::string_view lit, bool fold) noexcept {
    return fold ? iequals(subject, lit) : subject == lit;
}

// Matches a pattern of literal runs joined by "*" against the whole subject.
bool star_match(std::string_view pat, std::string_view s, bool fold) noexcept {
    auto first = pat.find('*');
    // A pattern without "*" must equal the subject.
    if (first == std::string_view::npos) return same(s, pat, fold);
    auto last = pat.rfind('*');
    auto prefix = pat.substr(0, first);
    auto suffix = pat.substr(last + 1);
    // The subject must be long enough to hold both the prefix and the suffix without overlap, so
    // "a*a" does not match "a".
    if (s.size() < prefix.size() + suffix.size()) return false;
    if (!same(s.substr(0, prefix.size()), prefix, fold)) return false;
    if (!same(s.substr(s.size() - suffix.size()), suffix, fold)) return false;
    // With a single star, the anchored prefix and suffix decide the result.
    if (last == first) return true;
    s = s.substr(prefix.size(), s.size() - prefix.size() - suffix.size());
    auto middle = pat.substr(first + 1, last - first - 1);
    while (!middle.empty()) {
        auto star = middle.find('*');
        auto lit = middle.substr(0, star);
        if (!lit.empty()) {
            // Each middle literal is taken at its leftmost match after the previous one. For
            // example, "a*b*c" against "axbyc" trims to "xby", finds "b" at 1, and matches.
            auto at = find_literal(s, lit, fold);
            if (at == std::string_view::npos) return false;
            s.remove_prefix(at + lit.size());
        }
        if (star == std::string_view::npos) break;
        middle.remove_prefix(star + 1);
    }
    return true;
}

bool is_dot_segment(std::string_view seg) noexcept {
    // Dot segments are also caught when percent-encoded, in either hex case, such as "%2E%2e".
    return seg == "." || seg == ".." || iequals(seg, "%2e") || iequals(seg, ".%2e") || iequals(seg, "%2e.") ||
           iequals(seg, "%2e%2e");
}

bool has_dot_segment(std::string_view path) noexcept {
    while (!path.empty()) {
        auto slash = path.find('/');
        // The text before the first "/" is also tested, but for a path starting with "/" it is
        // empty and passes.
        if (is_dot_segment(path.substr(0, slash))) return true;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return false;
}

// Parses a port of digits; nullopt-like -1 when it is not a port.
long parse_port(std::string_view digits) noexcept {
    long value = 0;
    for (char c : digits) {
        // Any non-digit makes the whole text not a port.
        if (!is_digit(c)) return -1;
        value = value * 10 + (c - '0');
        // The check runs on each digit, so long inputs stop before `long` can overflow; "65536"
        // gives -1.
        if (value > 65535) return -1;
    }
    return value;
}

}  // namespace

std::optional<ParsedUrl> ParsedUrl::parse(std::string_view url) noexcept {
    ParsedUrl out;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f || c == '\\')
            return std::nullopt;
    auto colon = url.find(':');
    // A scheme must be present and must start with a letter.
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return std::nullopt;
    out.protocol = url.substr(0, colon);
    for (char c : out.protocol)
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    const bool special = is_special(out.protocol);
    auto rest = url.substr(colon + 1);
    // The fragment is split off first, so a "?" inside it stays part of the hash.
    if (auto h = rest.find('#'); h != std::string_view::npos) {
        out.hash = rest.substr(h + 1);
        rest = rest.substr(0, h);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        out.search = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    if (rest.substr(0, 2) != "//") {
        // Special schemes need "//". Other schemes without it keep everything after the colon as
        // their path and have no host.
        if (special) return std::nullopt;
        out.pathname = rest;
        return out;
    }
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    auto authority = rest.substr(0, slash);
    out.pathname = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    // The last "@" ends the user info, so "a@b@h" gives the user info "a@b" and the host "h".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        auto userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        auto c = userinfo.find(':');
        out.username = userinfo.substr(0, c);
        if (c != std::string_view::npos) out.password = userinfo.substr(c + 1);
    }
    std::string_view port;
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // A bracketed IPv6 host keeps its brackets, and only ":" may follow the "]".
        out.hostname = authority.substr(0, close + 1);
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else {
        auto c = authority.find(':');
        out.hostname = authority.substr(0, c);
        if (c != std::string_view::npos) port = authority.substr(c + 1);
    }
    // Hosts with percent escapes are refused, since they are not decoded here.
    if (out.hostname.find('%') != std::string_view::npos) return std::nullopt;
    if (special && out.hostname.empty()) return std::nullopt;
    if (!port.empty()) {
        long value = parse_port(port);
        if (value < 0) return std::nullopt;
        // The canonical port: no leading zeros, and none at all when it is the scheme's default.
        while (port.size() > 1 && port[0] == '0') port.remove_prefix(1);
        out.port = value == default_port(out.protocol) ? std::string_view{} : port;
    }
    if (special && out.pathname.empty()) out.pathname = "/";
    // Paths with dot segments are refused, not resolved.
    if (has_dot_segment(out.pathname)) return std::nullopt;
    return out;
}

namespace {

// Characters a component may hold literally: those a URL serializer leaves as they are there, minus
// the pattern syntax characters.
bool literal_char(char c, char component) noexcept {
    // "*", "%" and ":" are not in any set here; "*" and "%" are handled by the caller, and ":" is
    // always refused.
    if (is_alpha(c) || is_digit(c)) return true;
    switch (component) {
    case 'r':  // protocol
        return c == '.' || c == '-';
    case 'h':  // hostname
        return c == '.' || c == '-' || c == '_';
    case 'o':  // port
        // Ports hold only digits, which the check above already admits.
        return false;
    case 'u':  // username
        return std::string_view("-._~!$&',").find(c) != std::string_view::npos;
    case 's':  // search
        return std::string_view("-._~!$&,;=@/").find(c) != std::string_view::npos;
    default:  // pathname, hash
        return std::string_view("-._~!$&',;=@/").find(c) != std::string_view::npos;
    }
}

support::Expected<std::string, std::string> component(std::string_view text, std::string_view whole,
                                                      char kind, std::string_view name, bool fold) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '*') {
            // "*?" and "*+" are refused; only a plain "*" is supported.
            if (i + 1 < text.size() && (text[i + 1] == '?' || text[i + 1] == '+'))
                return unexpected("invalid URL pattern \"" + std::string(whole) + "\": modifier `" +
                                  std::string(1, text[i + 1]) + "` is not supported");
            out += c;
        } else if (c == '%' && kind != 'r' && kind != 'h' && kind != 'o') {
            if (i + 2 >= text.size() || !is_hex_digit(text[i + 1]) || !is_hex_digit(text[i + 2]))
                return unexpected("invalid URL pattern \"" + std::string(whole) + "\": `%` in the " +
                                  std::string(name) + " starts no percent escape");
            out += text.substr(i, 3);
            i += 2;
        } else if (literal_char(c, kind)) {
            // `fold` is set only for the host, which is stored in lower case.
            out += fold ? lower(c) : c;
        } else {
            return unexpected("invalid URL pattern \"" + std::string(whole) + "\": `" + std::string(1, c) +
                              "` in the " + std::string(name) + " is not supported");
        }
    }
    return out;
}

}  // namespace

int default_port(std::string_view scheme) noexcept {
    // Scheme case is ignored. Any other scheme, "file" included, returns -1, which equals no
    // parsed port.
    if (iequals(scheme, "http") || iequals(scheme, "ws")) return 80;
    if (iequals(scheme, "https") || iequals(scheme, "wss")) return 443;
    if (iequals(scheme, "ftp")) return 21;
    return -1;
}

support::Expected<UrlPattern, std::string> UrlPattern::compile(std::string_view text) {
    auto fail = [&](std::string_view why) -> support::Expected<UrlPattern, std::string> {
        return unexpected("invalid URL pattern \"" + std::string(text) + "\": " + std::string(why));
    };
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return fail("only printable ASCII is supported");
    // The whole text is scanned before splitting, so a "*" directly before the query's "?" is
    // refused as well.
    if (auto star = text.find("*?"); star != std::string_view::npos) return fail("modifier `?` is not supported");
    UrlPattern p;
    p.source_.assign(text);
    auto sep = text.find("://");
    auto colon = text.find(':');
    if (sep == std::string_view::npos || sep != colon || sep == 0)
        return fail("expected scheme://host");
    // The standard elides a default port only for a scheme written in lower case; rather than carry
    // that quirk, a scheme in any other case is not accepted.
    for (char c : text.substr(0, sep))
        if (c >= 'A' && c <= 'Z') return fail("the scheme must be written in lower case");
    auto protocol = component(text.substr(0, sep), text, 'r', "scheme", false);
    if (!protocol) return unexpected(protocol.error());
    p.parts_.protocol = std::move(*protocol);
    // This records whether the scheme holds no wildcard; it decides below whether a default port
    // can be dropped.
    p.literal_protocol_ = p.parts_.protocol.find('*') == std::string::npos;

    auto rest = text.substr(sep + 3);
    // The authority ends at the first "/", "?" or "#".
    auto authority_end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    // One character by count: GCC 12 takes the copy of a one-character literal for an overlapping one (-Wrestrict).
    p.parts_.username.assign(1, '*');
    // The user name and password default to "*", so any user info matches unless the pattern names
    // a user.
    p.parts_.password.assign(1, '*');
    if (auto at = authority.find('@'); at != std::string_view::npos) {
        auto user = authority.substr(0, at);
        // A pattern cannot name a password, so the password always stays "*".
        if (user.find(':') != std::string_view::npos) return fail("passwords in patterns are not supported");
        auto u = component(user, text, 'u', "user name", false);
        if (!u) return unexpected(u.error());
        p.parts_.username = std::move(*u);
        authority.remove_prefix(at + 1);
    }
    if (!authority.empty() && authority[0] == '[') return fail("IPv6 hosts are not supported");
    auto port_sep = authority.find(':');
    auto host = component(authority.substr(0, port_sep), text, 'h', "host", true);
    if (!host) return unexpected(host.error());
    if (host->empty()) return fail("a host is required");
    p.parts_.hostname = std::move(*host);
    if (port_sep != std::string_view::npos) {
        auto port_text = authority.substr(port_sep + 1);
        if (port_text.find('*') != std::string_view::npos) {
            // A port with a wildcard may hold only digits and "*", e.g. "80*".
            for (char c : port_text)
                if (c != '*' && !is_digit(c)) return fail("the port holds a character that is not a digit");
            auto port = component(port_text, text, 'o', "port", false);
            if (!port) return unexpected(port.error());
            p.parts_.port = std::move(*port);
        } else if (!port_text.empty()) {
            long value = parse_port(port_text);
            if (value < 0) return fail("the port is not a number up to 65535");
            if (!p.literal_protocol_ || value != default_port(p.parts_.protocol)) p.parts_.port = std::to_string(value);
        }
    }
    // A host without a port leaves the port empty: only the scheme's default port matches.

    std::string_view path = rest, search, hash;
    bool has_search = false, has_hash = false;
    // The hash is split before the query, as in `ParsedUrl::parse`.
    if (auto h = path.find('#'); h != std::string_view::npos) {
        hash = path.substr(h + 1);
        path = path.substr(0, h);
        has_hash = true;
    }
    if (auto q = path.find('?'); q != std::string_view::npos) {
        search = path.substr(q + 1);
        path = path.substr(0, q);
        has_search = true;
    }
    // Dot segments are refused here too, so patterns and parsed URLs never carry them.
    if (has_dot_segment(path)) return fail("dot segments in the path are not supported");
    auto pathname = component(path, text, 'p', "path", false);
    if (!pathname) return unexpected(pathname.error());
    // An empty path or "/" allows any path. Any other path must match exactly unless it holds "*",
    // so "/app" does not match "/app/x".
    p.parts_.pathname = pathname->empty() || *pathname == "/" ? "*" : std::move(*pathname);
    auto s = component(search, text, 's', "query", false);
    if (!s) return unexpected(s.error());
    // A missing or empty query allows any query; the fragment below is handled the same way.
    p.parts_.search = !has_search || s->empty() ? "*" : std::move(*s);
    auto f = component(hash, text, 'f', "fragment", false);
    if (!f) return unexpected(f.error());
    p.parts_.hash = !has_hash || f->empty() ? "*" : std::move(*f);
    return p;
}

bool UrlPattern::matches(std::string_view url) const noexcept {
    // The URL is parsed on every call; a URL that does not parse never matches.
    auto parsed = ParsedUrl::parse(url);
    return parsed && matches(*parsed);
}

bool UrlPattern::matches(const ParsedUrl& in) const noexcept {
    // A percent escape matches only the same escape; escapes are not decoded in either the pattern
    // or the URL.
    return star_match(parts_.protocol, in.protocol, true) && star_match(parts_.hostname, in.hostname, true) &&
           star_match(parts_.port, in.port, false) && star_match(parts_.pathname, in.pathname, false) &&
           star_match(parts_.username, in.username, false) && star_match(parts_.password, in.password, false) &&
           star_match(parts_.search, in.search, false) && star_match(parts_.hash, in.hash, false);
}

}  // namespace zorbel::shell::acl
