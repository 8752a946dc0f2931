/*
 * Checks whether a page call may run, using the compiled policy. A refusal rule for the command
 * key comes first. Then comes the list of grants for that key. Each grant tests the caller's
 * web-view and window labels and its page origin. The caller's URL is parsed once per lookup and
 * shared by every grant test. `check` also picks the scope entries the call carries, and
 * `scopes_for` collects every scope that applies.
 */
#include "shell/acl/authority.hpp"

namespace zorbel::shell::acl {

bool CommandGrant::admits(const Caller& caller, const std::optional<ParsedUrl>& url) const noexcept {
    bool labels = false;
    // A grant with no window and no web-view patterns never admits anyone, because `labels` stays
    // false.
    for (const auto& p : webviews) labels = labels || p.matches(caller.webview);
    for (const auto& p : windows) labels = labels || p.matches(caller.window);
    // The label test and the context test must both pass, so a remote grant also needs a non-local
    // caller whose parsed URL matches.
    return labels && context.admits(caller, url);
}

support::Expected<CommandGrant, std::string> compile_grant(const GrantSpec& spec) {
    CommandGrant grant;
    // With no remote URL the grant keeps its default context, which has a null pattern and so is
    // local.
    if (spec.remote_url) {
        auto pattern = UrlPattern::compile(*spec.remote_url);
        if (!pattern) return support::unexpected(std::move(pattern).error());
        grant.context = ExecutionContext::remote(std::make_shared<const UrlPattern>(std::move(*pattern)));
    }
    // Window patterns compile before web-view patterns, and the first pattern that fails ends the
    // whole compile with that pattern's error text.
    for (auto [texts, out] : {std::pair{spec.windows, &grant.windows}, std::pair{spec.webviews, &grant.webviews}}) {
        out->reserve(texts.size());
        for (auto text : texts) {
            auto glob = GlobPattern::compile(text);
            if (!glob) return support::unexpected(std::move(glob).error());
            out->push_back(std::move(*glob));
        }
    }
    grant.scope_id = spec.scope_id;
    return grant;
}

CompiledAuthority::CompiledAuthority(ManifestMap manifests, AccessPolicy policy)
    : manifests_(std::move(manifests)), policy_(std::move(policy)) {}

namespace {
bool is_plugin_command(std::string_view key) { return key.starts_with(plugin_key_prefix); }

bool any_admits(const GrantTable& table, std::string_view key, const Caller& caller) noexcept {
    auto it = table.find(key);
    if (it == table.end()) return false;
    auto url = ParsedUrl::parse(caller.url);
    for (const auto& g : it->second)
        if (g.admits(caller, url)) return true;
    return false;
}
}  // namespace

AdmittingGrants CompiledAuthority::admitting(std::string_view key, const Caller& caller) const noexcept {
    // A matching refusal rule wins even when a grant for the same key would admit the caller.
    if (any_admits(policy_.denied, key, caller)) return {};
    auto it = policy_.grants.find(key);
    if (it == policy_.grants.end()) return {};
    return AdmittingGrants(it->second, caller);
}

bool CompiledAuthority::admits(std::string_view key, const Caller& caller) const noexcept {
    // Non-plugin keys skip all checking unless the policy turns on application command checks.
    if (!policy_.application_command_check && !is_plugin_command(key)) return true;
    return !admitting(key, caller).empty();
}

support::Expected<Admission, std::string> CompiledAuthority::check(std::string_view key, const Caller& caller) const {
    Admission admission;
    // The same bypass as in `admits`, so such a call carries no scope.
    if (!policy_.application_command_check && !is_plugin_command(key)) return admission;
    const auto grants = admitting(key, caller);
    auto it = grants.begin();
    if (it == grants.end()) {
        std::string text = "Command ";
        text.append(key).append(" not allowed by ACL");
        return support::unexpected(std::move(text));
    }
    for (; it != grants.end(); ++it) {
        // The first admitting grant whose scope id is found in `command_scopes` decides the scope;
        // grants without an id or with an unknown id are passed over.
        if (!it->scope_id) continue;
        if (auto s = policy_.command_scopes.find(*it->scope_id); s != policy_.command_scopes.end()) {
            admission.scope = &s->second;
            return admission;
        }
    }
    // The plugin's global scope is used only when no admitting grant named a known command scope.
    if (auto split = split_command_key(key))
        if (auto g = policy_.global_scopes.find(split->plugin); g != policy_.global_scopes.end()) admission.scope = &g->second;
    return admission;
}

std::vector<const ScopeEntries*> CompiledAuthority::scopes_for(std::string_view key, const Caller& caller) const {
    std::vector<const ScopeEntries*> out;
    for (const auto& grant : admitting(key, caller)) {
        if (!grant.scope_id) continue;
        if (auto s = policy_.command_scopes.find(*grant.scope_id); s != policy_.command_scopes.end())
            out.push_back(&s->second);
    }
    // A refused call gets no global scope. If `out` is non-empty, some grant admitted, so the
    // second lookup runs only when no grant named a known scope.
    if (out.empty() && admitting(key, caller).empty()) return out;
    if (auto split = split_command_key(key))
        if (auto g = policy_.global_scopes.find(split->plugin); g != policy_.global_scopes.end()) out.push_back(&g->second);
    return out;
}

}  // namespace zorbel::shell::acl
