/*
 * Builds one manifest per catalog plugin, keyed by its manifest name. Each manifest holds a
 * "default" set taken from the plugin's default words, plus an allow and a deny permission for
 * each listed command, named by permission_name().
 */
#include "config/permissions.hpp"

#include "config/access_catalog.hpp"

namespace zorbel::config {

using shell::acl::Permission;
using shell::acl::PermissionManifest;
using shell::acl::PermissionSet;

std::string permission_name(std::string_view command) {
    std::string out(command);
    for (auto& c : out)
        if (c == '_') c = '-';
    return out;
}

shell::acl::ManifestMap permission_manifests() {
    shell::acl::ManifestMap map;
    for (const auto& plugin : catalog::plugins) {
        PermissionManifest m;
        PermissionSet set{"default", "", {}};
        catalog::for_each_word(plugin.default_set, [&](std::string_view entry) {
            // An entry containing ':' is kept exactly as written, as a full identifier. A bare
            // command such as "get_token" becomes "allow-get-token".
            set.permissions.push_back(entry.find(':') != std::string_view::npos ? std::string(entry)
                                                                                : "allow-" + permission_name(entry));
        });
        m.default_set = std::move(set);
        catalog::for_each_word(plugin.commands, [&](std::string_view command) {
            auto name = permission_name(command);
            Permission allow{.identifier = "allow-" + name, .commands_allow = {std::string(command)}};
            Permission deny{.identifier = "deny-" + name, .commands_deny = {std::string(command)}};
            // Two commands that map to the same name, such as "a_b" and "a-b", share one
            // identifier, and emplace keeps only the first.
            m.permissions.emplace(allow.identifier, std::move(allow));
            m.permissions.emplace(deny.identifier, std::move(deny));
        });
        // A second plugin with the same manifest name would be dropped here.
        map.emplace(plugin.manifest, std::move(m));
    }
    return map;
}

}  // namespace zorbel::config
