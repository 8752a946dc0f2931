// The permission manifests of every plugin and built-in command group a page may call.
#pragma once

#include <string>
#include <string_view>

#include "shell/acl/policy.hpp"

namespace zorbel::config {

// A command's name in its permission identifiers: underscores become hyphens, nothing else changes.
std::string permission_name(std::string_view command);

// The 17 manifests: per covered command "allow-<name>" and "deny-<name>", and the default set.
shell::acl::ManifestMap permission_manifests();

}  // namespace zorbel::config
