// What the HTTP plugin's requests may reach: the allow list under each of the four scope ids that the
// "http" grants carry.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "shell/acl/policy.hpp"

namespace zorbel::config {

struct ApiOrigins {
    std::string_view api;          // the product's API origin, "https://host"
    std::string_view sibling_api;  // the sibling product's API origin
};

// {"url": "http://localhost:5173"}, {"url": <api>}, {"url": <sibling api>}; no deny entries.
shell::acl::ScopeEntries http_scope(const ApiOrigins& origins);

// Scope ids 1 to 4, each a copy of http_scope().
std::map<std::uint64_t, shell::acl::ScopeEntries> command_scopes(const ApiOrigins& origins);

}  // namespace zorbel::config
