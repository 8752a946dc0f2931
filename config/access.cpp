#include "config/access.hpp"

#include "config/origins.hpp"
#include "config/permissions.hpp"

namespace zorbel::config {

ProductOrigins product_origins() {
    return {{web_origin, sibling_web_origin}, {api_origin, sibling_api_origin}};
}

shell::acl::AccessPolicy access_policy(const ProductOrigins& origins) {
    shell::acl::AccessPolicy policy;
    policy.grants = command_grants(origins.web);
    policy.command_scopes = command_scopes(origins.api);
    policy.application_command_check = false;
    return policy;
}

std::shared_ptr<const shell::acl::CompiledAuthority> build_access(const ProductOrigins& origins) {
    auto manifests = permission_manifests();
    return std::make_shared<const shell::acl::CompiledAuthority>(std::move(manifests), access_policy(origins));
}

}  // namespace zorbel::config
