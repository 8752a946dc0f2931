/*
 * Builds the security settings for the program's own content: a four-directive content policy that
 * admits its own origin and the product's web origin. The rewrite lock, file-asset access, IPC
 * pattern and prototype freezing are all off or empty.
 */
#include "config/security_policy.hpp"

#include <string>

#include "shell/own_origin.hpp"

namespace zorbel::config {

shell::assets::SecuritySettings security_settings(std::string_view web_origin) {
    using List = std::vector<std::string>;
    const std::string web(web_origin);
    shell::assets::SecuritySettings s;
    s.content_policy = shell::assets::DirectiveMap{
        {"default-src", List{"'self'", web}},
        {"img-src", List{"'self'", "asset:", "http://asset.localhost"}},
        {"script-src", List{"'self'", "'unsafe-eval'", web}},
        {"connect-src", List{"'self'", web, "ipc:", std::string(shell::own_scheme) + ":"}},
    };
    s.policy_rewrite_lock.value = false;
    s.file_asset_access = {false, List{}};
    s.ipc_pattern = {};
    s.freeze_prototypes = false;
    return s;
}

}  // namespace zorbel::config
