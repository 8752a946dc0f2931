// The access data the authority is made from: permission manifests, command grants with their compiled
// label and URL patterns, and the scope entries that grants name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/access.hpp"
#include "shell/acl/glob.hpp"
#include "shell/acl/url_pattern.hpp"
#include "support/expected.hpp"

namespace zorbel::shell::acl {

using Json = nlohmann::json;

struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::vector<Json>> scope_allow;
    std::optional<std::vector<Json>> scope_deny;
    std::optional<std::string> description;
    std::optional<std::vector<std::string>> platforms;
    std::optional<std::uint64_t> version;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;  // "allow-x" of the same manifest, or "<manifest>:<set>"
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission, std::less<>> permissions;
    std::map<std::string, PermissionSet, std::less<>> permission_sets;
    std::optional<Json> global_scope_schema;
};

using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

// Which content may make a call: the program's own pages, or remote pages whose URL the pattern admits.
class ExecutionContext {
public:
    static ExecutionContext local() { return ExecutionContext{}; }
    static ExecutionContext remote(std::shared_ptr<const UrlPattern> pattern) {
        ExecutionContext c;
        c.pattern_ = std::move(pattern);
        return c;
    }
    bool is_local() const noexcept { return pattern_ == nullptr; }
    // Null for a local context. Copies of a grant share it.
    const std::shared_ptr<const UrlPattern>& pattern() const noexcept { return pattern_; }
    // `url` is the caller's URL parsed once per check (nullopt when it does not parse).
    bool admits(const Caller& caller, const std::optional<ParsedUrl>& url) const noexcept {
        return is_local() ? caller.local : !caller.local && url && pattern_->matches(*url);
    }

private:
    std::shared_ptr<const UrlPattern> pattern_;
};

struct CommandGrant {
    ExecutionContext context;
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
    std::optional<std::uint64_t> scope_id;

    // A web-view or window pattern admits the caller's labels and the context admits its page.
    bool admits(const Caller& caller, const std::optional<ParsedUrl>& url) const noexcept;
    bool admits(const Caller& caller) const noexcept { return admits(caller, ParsedUrl::parse(caller.url)); }
};

// The texts a grant is compiled from; `remote_url` absent means a local context.
struct GrantSpec {
    std::optional<std::string_view> remote_url;
    std::span<const std::string_view> windows;
    std::span<const std::string_view> webviews;
    std::optional<std::uint64_t> scope_id;
};
// Fails with the pattern's error text when a pattern does not compile.
support::Expected<CommandGrant, std::string> compile_grant(const GrantSpec& spec);

// Allow and deny entries under one scope id.
using ScopeEntries = CommandScope;

using GrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct AccessPolicy {
    GrantTable grants;
    GrantTable denied;
    std::map<std::uint64_t, ScopeEntries> command_scopes;
    std::map<std::string, ScopeEntries, std::less<>> global_scopes;
    // When false, commands without the "plugin:" prefix (the application's own) are not checked.
    bool application_command_check = false;
};

}  // namespace zorbel::shell::acl
