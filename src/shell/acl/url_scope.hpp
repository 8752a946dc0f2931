// The URL allow and deny lists that scope entries of the form {"url": "<pattern>"} make, as the HTTP
// plugin applies them to the URL of a request it is about to send.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl/policy.hpp"
#include "shell/acl/url_pattern.hpp"
#include "support/expected.hpp"

namespace zorbel::shell::acl {

class UrlScope {
public:
    // Entries without a "url" text are not URL entries and are skipped; a "url" that does not compile
    // is an error.
    static support::Expected<UrlScope, std::string> from(std::span<const ScopeEntries* const> scopes);

    // A deny match refuses, else an allow match admits; refusal text
    // "url not allowed on the configured scope: <url>".
    support::Expected<void, std::string> check(std::string_view url) const;

private:
    std::vector<UrlPattern> allow_;
    std::vector<UrlPattern> deny_;
};

}  // namespace zorbel::shell::acl
