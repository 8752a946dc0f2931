/*
 * Builds the HTTP plugin's allow list from the development server's origin and both API origins.
 * command_scopes() gives each of scope ids 1 to 4 its own copy of that list.
 */
#include "config/http_scope.hpp"

#include "config/access_catalog.hpp"

namespace zorbel::config {

shell::acl::ScopeEntries http_scope(const ApiOrigins& origins) {
    shell::acl::ScopeEntries scope;
    for (auto url : {catalog::dev_server_origin, origins.api, origins.sibling_api})
        scope.allow.push_back(shell::acl::Json{{"url", std::string(url)}});
    return scope;
}

std::map<std::uint64_t, shell::acl::ScopeEntries> command_scopes(const ApiOrigins& origins) {
    std::map<std::uint64_t, shell::acl::ScopeEntries> scopes;
    for (std::uint64_t id = 1; id <= 4; ++id) scopes.emplace(id, http_scope(origins));
    return scopes;
}

}  // namespace zorbel::config
