// The security settings of the program's own content and the Content-Security-Policy header that an
// HTML response of the own origin carries: the stored directives plus the page's script hashes and
// fresh nonces.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets/asset_table.hpp"

namespace zorbel::shell::assets {

// An ordered list of sources, or one text of space-separated sources.
using PolicySources = std::variant<std::vector<std::string>, std::string>;
// Directives in the order they were stored; the header lists them in that order.
using DirectiveMap = std::vector<std::pair<std::string, PolicySources>>;

// One whole policy text ("default-src 'self'; img-src ..."), or a directive map.
using ContentPolicy = std::variant<std::string, DirectiveMap>;

// Either a flag (true: extend no directive) or the directives that must not be extended.
struct PolicyRewriteLock {
    std::variant<bool, std::vector<std::string>> value = false;
    bool allows(std::string_view directive) const;
};

// A fixed header value: one text, a list (joined with ", ") or a map (entries "key value" joined
// with "; ").
using HeaderValue = std::variant<std::string, std::vector<std::string>, std::map<std::string, std::string>>;

// Fixed headers for every own-origin response; each is added only when set.
struct ResponseHeaders {
    std::optional<HeaderValue> access_control_allow_credentials, access_control_allow_headers,
        access_control_allow_methods, access_control_expose_headers, access_control_max_age,
        cross_origin_embedder_policy, cross_origin_opener_policy, cross_origin_resource_policy,
        permission_policy, service_worker_allowed, timing_allow_origin, x_content_type_options, shell_custom;
    // (name, value) pairs of the headers that are set, in the order above.
    std::vector<std::pair<std::string, std::string>> list() const;
};

struct FileAssetAccess {
    bool enabled = false;
    // Either one allow list, or separate allow and deny lists.
    std::variant<std::vector<std::string>, std::pair<std::vector<std::string>, std::vector<std::string>>> scope;
};

struct IpcPattern {
    enum class Kind { direct, isolated } kind = Kind::direct;
    std::string isolation_dir;  // only for isolated
};

struct SecuritySettings {
    std::optional<ContentPolicy> content_policy;
    std::optional<ContentPolicy> dev_content_policy;  // never served
    std::optional<ResponseHeaders> response_headers;
    std::vector<nlohmann::json> inline_capabilities;
    PolicyRewriteLock policy_rewrite_lock;
    FileAssetAccess file_asset_access;
    IpcPattern ipc_pattern;
    bool freeze_prototypes = false;
};

// Placeholders a page may hold where a fresh nonce belongs.
inline constexpr std::string_view script_nonce_placeholder = "__ZORBEL_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__ZORBEL_STYLE_NONCE__";

// Builds the header for one HTML page from a private copy of `content_policy`: replaces each nonce
// placeholder in `page` with a fresh random number, then adds "'self'" (once), the nonces and the
// hashes to "script-src" and "style-src" where the lock allows. Nullopt when no policy is stored.
std::optional<std::string> content_security_policy(const SecuritySettings& settings,
                                                   std::span<const ScriptHash> hashes, std::string& page);

// A 64-bit number from the operating system's random source.
std::uint64_t random_u64();

}  // namespace zorbel::shell::assets
