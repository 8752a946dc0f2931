// The command grant table: for every callable command key, the grants that admit a caller.
#pragma once

#include <string_view>

#include "shell/acl/policy.hpp"

namespace zorbel::config {

// Origins are "scheme://host[:port]" without a trailing "/".
struct WebOrigins {
    std::string_view web;          // the product's web origin, where the main window's page lives
    std::string_view sibling_web;  // the international edition's web origin
};

// All 128 keys with their grant lists; the "http" keys carry scope ids 1 to 4. Throws
// shell::FatalError when a label or URL pattern does not compile.
shell::acl::GrantTable command_grants(const WebOrigins& origins);

}  // namespace zorbel::config
