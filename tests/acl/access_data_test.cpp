/*
 * Checks the access data that build_access compiles from the test origins: totals over the whole
 * manifest map and grant table, the key order and sizes of manifests and grant keys, the rule that
 * turns command names into permission names, the URL and label lists of two sample grant lists,
 * and the HTTP command scopes. The fixture builds one compiled authority per suite and every
 * TEST_F reads it without changing it. The last test builds its own authority from altered
 * origins, showing that a URL pattern that cannot compile stops the build with FatalError. Most
 * expected values are counts of the generated table, so changing the configured permissions
 * changes them.
 */
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/access.hpp"
#include "config/permissions.hpp"
#include "shell/app.hpp"
#include "test_origins.hpp"

namespace zorbel::config {
namespace {

using shell::acl::ManifestMap;

class AccessData : public testing::Test {
protected:
    // Built once for the whole suite instead of once per test; TearDownTestSuite drops the pointer
    // so the authority does not outlive the suite.
    static void SetUpTestSuite() { authority_ = build_access(test::test_origins()); }
    static void TearDownTestSuite() { authority_.reset(); }
    const ManifestMap& manifests() const { return authority_->manifests(); }
    const shell::acl::AccessPolicy& policy() const { return authority_->policy(); }
    static std::shared_ptr<const shell::acl::CompiledAuthority> authority_;
};
std::shared_ptr<const shell::acl::CompiledAuthority> AccessData::authority_;

TEST_F(AccessData, TotalsOfTheWholeTable) {
    // labels sums the window and webview patterns of every grant; urls counts grants bound to a
    // remote URL pattern rather than to the program's own content.
    std::size_t permissions = 0, grants = 0, labels = 0, urls = 0, core_keys = 0, refused_core = 0;
    for (const auto& [key, m] : manifests()) permissions += m.permissions.size();
    for (const auto& [key, list] : policy().grants) {
        grants += list.size();
        for (const auto& g : list) {
            labels += g.windows.size() + g.webviews.size();
            urls += g.context.is_local() ? 0 : 1;
        }
    }
    // For each allow permission of a "core:" manifest, the key "plugin:" + name without "core:"
    // (substr(5)) + "|" + its first command is looked up, e.g. core:window with title gives
    // plugin:window|title. Deny permissions have an empty commands_allow and are skipped.
    for (const auto& [key, m] : manifests()) {
        if (!key.starts_with("core:")) continue;
        for (const auto& [id, p] : m.permissions) {
            if (p.commands_allow.empty()) continue;
            bool has_key = policy().grants.contains("plugin:" + key.substr(5) + "|" + p.commands_allow[0]);
            (has_key ? core_keys : refused_core)++;
        }
    }
    // core_keys + refused_core = 97 + 58 = 155 core allow permissions. The 632 grants over 128
    // keys are 98 keys of 4 and 30 keys of 8: 98 × 4 + 30 × 8 = 392 + 240.
    EXPECT_EQ(manifests().size(), 17u);
    EXPECT_EQ(permissions, 384u);
    EXPECT_EQ(policy().grants.size(), 128u);
    EXPECT_EQ(grants, 632u);
    EXPECT_EQ(labels, 2480u);
    EXPECT_EQ(urls, 474u);
    EXPECT_EQ(core_keys, 97u);
    EXPECT_EQ(refused_core, 58u);
    // No deny entries, no global scopes and no application-command check, which is why the
    // unprefixed "greet" passes the ACL in the other tests.
    EXPECT_TRUE(policy().denied.empty());
    EXPECT_TRUE(policy().global_scopes.empty());
    EXPECT_FALSE(policy().application_command_check);
}

TEST_F(AccessData, ManifestsInKeyOrderWithTheirSizes) {
    struct Row {
        const char* key;
        std::size_t permissions, default_entries;
    };
    // Rows follow the map's byte order, so "core" comes before "core:app". The permission counts
    // add up to the 384 of the totals test: 6 + 0 + 24 + … + 12 = 384.
    const Row rows[] = {{"app-func", 6, 3},        {"core", 0, 9},           {"core:app", 24, 5},
                        {"core:event", 8, 4},      {"core:image", 10, 5},    {"core:menu", 44, 22},
                        {"core:path", 16, 8},      {"core:resources", 2, 1}, {"core:tray", 22, 11},
                        {"core:webview", 36, 4},   {"core:window", 148, 26}, {"desktop-micphone-recorder", 14, 6},
                        {"http", 8, 4},            {"os", 16, 7},            {"shell", 10, 1},
                        {"sse", 8, 4},             {"windows-speaker-recorder", 12, 6}};
    ASSERT_EQ(manifests().size(), std::size(rows));
    auto it = manifests().begin();
    for (const auto& row : rows) {
        // Walks the map with a plain iterator alongside rows, so this relies on manifests()
        // iterating in sorted key order.
        const auto& [key, m] = *it++;
        EXPECT_EQ(key, row.key);
        EXPECT_EQ(m.permissions.size(), row.permissions) << key;
        ASSERT_TRUE(m.default_set) << key;
        EXPECT_EQ(m.default_set->identifier, "default");
        EXPECT_EQ(m.default_set->description, "");
        EXPECT_EQ(m.default_set->permissions.size(), row.default_entries) << key;
        EXPECT_TRUE(m.permission_sets.empty());
        EXPECT_FALSE(m.global_scope_schema);
        for (const auto& [id, p] : m.permissions) {
            EXPECT_EQ(p.identifier, id);
            // Each generated permission names exactly one command, either allowed or denied, and
            // carries none of the optional fields.
            EXPECT_FALSE(p.description || p.scope_allow || p.scope_deny || p.platforms || p.version) << id;
            EXPECT_EQ(p.commands_allow.size() + p.commands_deny.size(), 1u) << id;
        }
        // Default sets name allow permissions of their own manifest only ("core" names other sets).
        for (const auto& ref : m.default_set->permissions)
            EXPECT_TRUE(key == "core" ? ref.ends_with(":default") : m.permissions.contains(ref) && ref.starts_with("allow-"))
                << key << " " << ref;
    }
}

// Underscores in a command become hyphens and nothing else changes: camelCase registerListener
// keeps its capitals in allow-registerListener.
TEST_F(AccessData, NamingRuleKeepsCaseAndHyphenatesUnderscoresOnly) {
    const auto& mic = manifests().at("desktop-micphone-recorder");
    EXPECT_EQ(mic.permissions.at("allow-registerListener").commands_allow, std::vector<std::string>{"registerListener"});
    EXPECT_EQ(mic.permissions.at("allow-start-record-command").commands_allow,
              std::vector<std::string>{"start_record_command"});
    EXPECT_TRUE(mic.permissions.contains("allow-trigger-channel"));
    // trigger_channel has a permission in the microphone manifest only, not in the speaker
    // manifest.
    EXPECT_FALSE(manifests().at("windows-speaker-recorder").permissions.contains("allow-trigger-channel"));
    const auto& deny = manifests().at("app-func").permissions.at("deny-screen-shot");
    EXPECT_TRUE(deny.commands_allow.empty());
    EXPECT_EQ(deny.commands_deny, std::vector<std::string>{"screen_shot"});
    EXPECT_EQ(manifests().at("core").default_set->permissions.front(), "core:path:default");
    EXPECT_EQ(manifests().at("app-func").default_set->permissions.back(), "allow-set-window-content-protected");
    // Byte order: a prefix first, and "-" before any letter.
    const auto& window = manifests().at("core:window").permissions;
    // "allow-set-min" is common to both names; the next bytes are '-' (0x2D) and 'i' (0x69), so
    // allow-set-min-size sorts first.
    EXPECT_LT(std::distance(window.begin(), window.find("allow-set-min-size")),
              std::distance(window.begin(), window.find("allow-set-minimizable")));
    // permission_name is the rule itself, called here directly on a multi-underscore command.
    EXPECT_EQ(permission_name("set_as_windows_menu_for_nsapp"), "set-as-windows-menu-for-nsapp");
}

// Grant keys are "plugin:" + group + "|" + command, and the core groups appear without "core:".
// plugin:app-func| sorts before plugin:app| because '-' (0x2D) is below '|' (0x7C).
TEST_F(AccessData, KeysSitAtTheirPlacesWithTheirLists) {
    struct Group {
        const char* prefix;
        std::size_t first, last;  // places, counted from 1
        std::size_t grants_each;  // 0: the group mixes 4 and 8
    };
    const Group groups[] = {
        {"plugin:app-func|", 1, 3, 4},    {"plugin:app|", 4, 9, 4},        {"plugin:desktop-micphone-recorder|", 10, 15, 4},
        {"plugin:event|", 16, 19, 4},     {"plugin:http|", 20, 23, 4},     {"plugin:image|", 24, 28, 4},
        {"plugin:menu|", 29, 50, 4},      {"plugin:os|", 51, 57, 4},       {"plugin:path|", 58, 65, 4},
        {"plugin:resources|", 66, 66, 4}, {"plugin:shell|", 67, 67, 4},    {"plugin:sse|", 68, 71, 4},
        {"plugin:tray|", 72, 82, 4},      {"plugin:webview|", 83, 91, 0},  {"plugin:windows-speaker-recorder|", 92, 97, 4},
        {"plugin:window|", 98, 128, 0}};
    std::vector<std::string> keys;
    for (const auto& [k, v] : policy().grants) keys.push_back(k);
    for (const auto& g : groups)
        for (std::size_t place = g.first; place <= g.last; ++place) {
            const auto& key = keys.at(place - 1);
            EXPECT_TRUE(key.starts_with(g.prefix)) << place << " " << key;
            // Groups marked 0 mix lists of 4 and 8 grants; only the count of doubled lists below
            // checks them.
            if (g.grants_each) {
                EXPECT_EQ(policy().grants.at(key).size(), g.grants_each) << key;
            }
        }
    std::size_t doubled = 0;
    // A list of 8 grants counts as doubled; 30 such keys, every other key holding 4, gives the 632
    // grants of the totals test.
    for (const auto& [k, list] : policy().grants) doubled += list.size() == 8;
    EXPECT_EQ(doubled, 30u);
    EXPECT_EQ(policy().grants.at("plugin:window|title").size(), 8u);
    EXPECT_EQ(policy().grants.at("plugin:window|close").size(), 4u);
    // Index 7 is place 8, inside the plugin:app| group at places 4 to 9.
    EXPECT_EQ(keys.at(7), "plugin:app|shell_version");
}

TEST_F(AccessData, GrantListsAAndB) {
    auto texts = [](const std::vector<shell::acl::GlobPattern>& v) {
        std::vector<std::string> out;
        for (const auto& g : v) out.push_back(g.source());
        return out;
    };
    // Local grants carry no pattern, so they are rendered as "local" for comparison.
    auto url = [](const shell::acl::CommandGrant& g) { return g.context.is_local() ? std::string("local") : g.context.pattern()->source(); };
    const auto& a = policy().grants.at("plugin:sse|start_sse");
    const auto& b = policy().grants.at("plugin:windows-speaker-recorder|start_record_command");
    const std::vector<std::string> a_urls{"local", "http://localhost:5173/*", std::string(test::sibling_web) + "/*",
                                          std::string(test::web) + "/*"};
    const std::vector<std::string> b_urls{"local", "http://localhost:5173", test::sibling_web, test::web};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(url(a[i]), a_urls[i]);
        EXPECT_EQ(url(b[i]), b_urls[i]);
        EXPECT_EQ(texts(a[i].windows), (std::vector<std::string>{"main", "sub-common-window"}));
        EXPECT_EQ(texts(a[i].webviews), (std::vector<std::string>{"main", "sub-common-webview"}));
        EXPECT_EQ(texts(b[i].windows), std::vector<std::string>{"main"});
        EXPECT_EQ(texts(b[i].webviews), std::vector<std::string>{"main"});
        EXPECT_FALSE(a[i].scope_id || b[i].scope_id);
    }
    // Only the four "http" keys carry scope ids, 1 to 4 in key order, the same on every grant of a key.
    std::uint64_t expected_id = 1;
    // expected_id advances only after a plugin:http| key, so in map order the first such key must
    // carry id 1 on all its grants, the second 2, and so on.
    for (const auto& [key, list] : policy().grants) {
        for (const auto& g : list) {
            auto expected = key.starts_with("plugin:http|") ? std::optional<std::uint64_t>(expected_id) : std::nullopt;
            EXPECT_EQ(g.scope_id, expected) << key;
        }
        if (key.starts_with("plugin:http|")) ++expected_id;
    }
}

// All four ids hold equal entries allowing the dev server, api and sibling api origins. The
// address check confirms they are four separate copies, not one shared entry.
TEST_F(AccessData, HttpScopeUnderIdsOneToFour) {
    const auto& scopes = policy().command_scopes;
    ASSERT_EQ(scopes.size(), 4u);
    shell::acl::ScopeEntries expected;
    for (const char* u : {"http://localhost:5173", test::api, test::sibling_api})
        expected.allow.push_back(shell::acl::Json{{"url", u}});
    for (std::uint64_t id = 1; id <= 4; ++id) EXPECT_EQ(scopes.at(id), expected) << id;
    EXPECT_NE(&scopes.at(1).allow, &scopes.at(2).allow);
}

// Plain TEST with its own copy of the origins, so the suite's shared authority stays untouched;
// the ":id" named group in the web origin makes pattern compilation fail and build_access throw.
TEST(AccessDataBuild, APatternThatDoesNotCompileStopsTheBuild) {
    auto origins = test::test_origins();
    origins.web.web = "https://app.zorbel.com/:id";
    EXPECT_THROW(build_access(origins), shell::FatalError);
}

}  // namespace
}  // namespace zorbel::config
