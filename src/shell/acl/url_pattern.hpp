// URL patterns for remote callers and the HTTP scope: the constructor-string form of the URL Pattern
// standard, limited to literal text and "*" wildcards. Written here because no packaged library
// implements URL Pattern, and the per-call check must neither allocate nor run a regex.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/expected.hpp"

namespace zorbel::shell::acl {

// A URL split into the standard's components, viewing the text it was parsed from.
struct ParsedUrl {
    std::string_view protocol, username, password, hostname, port, pathname, search, hash;

    // Nullopt for text a URL parser would still restructure (backslashes, dot segments, escaped
    // hosts, "http:" without "//", whitespace) or that is no URL; such callers match nothing.
    // Allocates nothing.
    static std::optional<ParsedUrl> parse(std::string_view url) noexcept;
};

class UrlPattern {
public:
    // Component patterns as the standard would report them ("*" = anything).
    struct Components {
        std::string protocol, username, password, hostname, port, pathname, search, hash;
        bool operator==(const Components&) const = default;
    };

    // Reads `text` as "scheme://[user@]host[:port][/path][?query][#fragment]". A host without a port
    // admits only the scheme's default port; an absent or empty query or fragment, and an absent,
    // empty or "/" path, admit anything. Syntax beyond literals and "*" (named or regex groups,
    // modifiers, braces, escapes, passwords, IPv6 hosts, dot segments) is an error, never ignored.
    static support::Expected<UrlPattern, std::string> compile(std::string_view text);

    // Tests a URL in the serialized form a web engine reports. Scheme and host compare without
    // regard to ASCII case and a default port equals no port. Inputs a URL parser would still
    // restructure (backslashes, dot segments, escaped or numeric hosts, "http:" without "//") are
    // refused rather than guessed at.
    bool matches(std::string_view url) const noexcept;
    bool matches(const ParsedUrl& url) const noexcept;

    const std::string& source() const noexcept { return source_; }
    const Components& components() const noexcept { return parts_; }

private:
    std::string source_;
    Components parts_;
    bool literal_protocol_ = true;
};

// The default port of a special scheme, or -1.
int default_port(std::string_view scheme) noexcept;

}  // namespace zorbel::shell::acl
