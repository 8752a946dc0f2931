// The access data of the record: manifests, grants and scopes, handed over as the shell's authority.
#pragma once

#include <memory>
#include <string_view>

#include "config/grants.hpp"
#include "config/http_scope.hpp"
#include "shell/acl/authority.hpp"

namespace zorbel::config {

struct ProductOrigins {
    WebOrigins web;
    ApiOrigins api;
};
// The origins this build was configured with.
ProductOrigins product_origins();

// Grant table, empty denied and global tables, scope ids 1 to 4, application commands unchecked.
shell::acl::AccessPolicy access_policy(const ProductOrigins& origins);

// Throws shell::FatalError when a pattern of the data does not compile.
std::shared_ptr<const shell::acl::CompiledAuthority> build_access(const ProductOrigins& origins = product_origins());

}  // namespace zorbel::config
