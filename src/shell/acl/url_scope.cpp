/*
 * Compiles the url entries of scope records into one allow list and one deny list, then judges a
 * request URL against them. from() appends every scope's patterns to the same two lists in order,
 * so a deny from any scope outweighs an allow from any other.
 */
#include "shell/acl/url_scope.hpp"

namespace zorbel::shell::acl {
namespace {
support::Expected<void, std::string> add(const std::vector<Json>& entries, std::vector<UrlPattern>& out) {
    for (const auto& e : entries) {
        if (!e.is_object()) continue;
        auto url = e.find("url");
        if (url == e.end() || !url->is_string()) continue;
        auto p = UrlPattern::compile(url->get_ref<const std::string&>());
        // One pattern that fails to compile fails the whole scope, and the patterns gathered so
        // far are dropped.
        if (!p) return support::unexpected(std::move(p).error());
        out.push_back(std::move(*p));
    }
    return {};
}
}  // namespace

support::Expected<UrlScope, std::string> UrlScope::from(std::span<const ScopeEntries* const> scopes) {
    UrlScope scope;
    for (const auto* s : scopes) {
        if (auto r = add(s->allow, scope.allow_); !r) return support::unexpected(std::move(r).error());
        if (auto r = add(s->deny, scope.deny_); !r) return support::unexpected(std::move(r).error());
    }
    return scope;
}

support::Expected<void, std::string> UrlScope::check(std::string_view url) const {
    bool denied = false, allowed = false;
    for (const auto& p : deny_) denied = denied || p.matches(url);
    for (const auto& p : allow_) allowed = allowed || p.matches(url);
    // With no allow pattern at all, every URL is refused.
    if (!denied && allowed) return {};
    return support::unexpected("url not allowed on the configured scope: " + std::string(url));
}

}  // namespace zorbel::shell::acl
