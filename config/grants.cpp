#include "config/grants.hpp"

#include <array>
#include <set>
#include <string>

#include "config/access_catalog.hpp"
#include "shell/app.hpp"

namespace zorbel::config {

namespace {

using catalog::GrantList;
using shell::acl::CommandGrant;
using shell::acl::GrantSpec;

constexpr std::array<std::string_view, 2> with_sub_windows{catalog::main_label, catalog::sub_window_label};
constexpr std::array<std::string_view, 2> with_sub_webviews{catalog::main_label, catalog::sub_webview_label};
constexpr std::array<std::string_view, 1> main_only_labels{catalog::main_label};

// The four places of a list: own content, the development server, the sibling's and the product's web
// origins. The list with the sub-window names every path explicitly; the main-window-only list gives bare
// origins, which admit the same URLs.
std::vector<CommandGrant> grant_list(GrantList list, const WebOrigins& origins, std::optional<std::uint64_t> scope) {
    const bool with_sub = list == GrantList::main_and_sub_window;
    const std::string suffix = with_sub ? "/*" : "";
    const std::string urls[] = {std::string(catalog::dev_server_origin) + suffix,
                                std::string(origins.sibling_web) + suffix, std::string(origins.web) + suffix};
    std::vector<CommandGrant> grants;
    auto add = [&](std::optional<std::string_view> url) {
        GrantSpec spec{url, with_sub ? std::span<const std::string_view>(with_sub_windows) : main_only_labels,
                       with_sub ? std::span<const std::string_view>(with_sub_webviews) : main_only_labels, scope};
        auto grant = shell::acl::compile_grant(spec);
        if (!grant) throw shell::FatalError(grant.error());
        grants.push_back(std::move(*grant));
    };
    add(std::nullopt);
    for (const auto& url : urls) add(std::string_view(url));
    return grants;
}

}  // namespace

shell::acl::GrantTable command_grants(const WebOrigins& origins) {
    shell::acl::GrantTable table;
    for (const auto& plugin : catalog::plugins) {
        if (plugin.list == GrantList::none) continue;
        auto group = plugin.manifest.starts_with("core:") ? plugin.manifest.substr(5) : plugin.manifest;
        std::set<std::string_view> in_default, granted;
        catalog::for_each_word(plugin.default_set, [&](std::string_view c) { in_default.insert(c), granted.insert(c); });
        catalog::for_each_word(plugin.granted_extra, [&](std::string_view c) { granted.insert(c); });
        std::uint64_t next_scope = 1;
        // std::set keeps the byte order of the command names, which is the key order within a plugin.
        for (auto command : granted) {
            std::optional<std::uint64_t> scope;
            if (plugin.scoped) scope = next_scope++;
            auto grants = grant_list(plugin.list, origins, scope);
            if (plugin.default_set_twice && in_default.contains(command)) {
                auto again = grant_list(plugin.list, origins, scope);
                grants.insert(grants.end(), std::make_move_iterator(again.begin()), std::make_move_iterator(again.end()));
            }
            table.emplace("plugin:" + std::string(group) + "|" + std::string(command), std::move(grants));
        }
    }
    return table;
}

}  // namespace zorbel::config
