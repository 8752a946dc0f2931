// Every command group's dispatch table held against the access catalogue: a granted command has a
// handler, and a handler serves a command that is granted. The plugins are the program's own, as the
// start routine assembles them.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/start.hpp"
#include "config/access_catalog.hpp"
#include "config/app_context.hpp"
#include "testing/headless_backend.hpp"

using namespace zorbel;
namespace catalog = config::catalog;

namespace {

// Granted, yet deliberately served by no handler: the shell answers "Command <name> not found".
// The program is built without its tray group; content protection of the app-func plugin has no
// equivalent here.
const std::map<std::string, std::set<std::string>> granted_without_handler = {
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"app-func", {"set_window_content_protected"}},
};

// Per manifest, the commands its keys grant: its default set and the ones granted beyond it. A manifest
// without a grant list grants nothing of its own (the "core" manifest only names the groups' sets).
std::map<std::string, std::set<std::string>> granted_commands() {
    std::map<std::string, std::set<std::string>> out;
    for (const auto& p : catalog::plugins) {
        if (p.list == catalog::GrantList::none) continue;
        auto& commands = out[std::string(p.manifest)];
        auto add = [&](std::string_view word) {
            if (word.find(':') == std::string_view::npos) commands.emplace(word);
        };
        catalog::for_each_word(p.default_set, add);
        catalog::for_each_word(p.granted_extra, add);
    }
    return out;
}

// Per manifest, the commands the program's plugins serve, each as often as its table names it.
std::map<std::string, std::vector<std::string>> served_commands() {
    std::set<std::string> core_groups;
    for (const auto& p : shell::core_plugins()) core_groups.insert(p.name);
    shell::Builder builder;
    app::assemble(builder);
    auto app = std::move(builder).build(config::build_app_context(), std::make_unique<shell::HeadlessBackend>());
    if (!app) throw std::runtime_error(app.error());
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& p : app->handle().plugins()) {
        auto& commands = out[core_groups.contains(p.name) ? "core:" + p.name : p.name];
        for (auto name : p.commands) commands.emplace_back(name);
    }
    return out;
}

class DispatchCatalogue : public testing::Test {
protected:
    const std::map<std::string, std::set<std::string>> granted = granted_commands();
    const std::map<std::string, std::vector<std::string>> served = served_commands();

    bool serves(const std::string& manifest, const std::string& command) const {
        auto it = served.find(manifest);
        return it != served.end() && std::find(it->second.begin(), it->second.end(), command) != it->second.end();
    }
};

TEST_F(DispatchCatalogue, EveryGrantedCommandHasAHandler) {
    for (const auto& [manifest, commands] : granted) {
        const auto exempt = granted_without_handler.find(manifest);
        for (const auto& command : commands) {
            if (exempt != granted_without_handler.end() && exempt->second.contains(command)) continue;
            EXPECT_TRUE(serves(manifest, command)) << manifest << "|" << command << " is granted but has no handler";
        }
    }
}

TEST_F(DispatchCatalogue, EveryHandlerIsGranted) {
    for (const auto& [manifest, commands] : served) {
        const auto it = granted.find(manifest);
        for (const auto& command : commands)
            EXPECT_TRUE(it != granted.end() && it->second.contains(command))
                << manifest << "|" << command << " has a handler but is granted nowhere";
    }
}

TEST_F(DispatchCatalogue, EachTableNamesACommandOnce) {
    for (const auto& [manifest, commands] : served) {
        std::set<std::string> seen;
        for (const auto& command : commands)
            EXPECT_TRUE(seen.insert(command).second) << manifest << "|" << command << " is in its table twice";
    }
}

// The exemptions above stay true: granted, and still without a handler.
TEST_F(DispatchCatalogue, GrantedCommandsWithoutHandlerAreGrantedAndUnserved) {
    EXPECT_FALSE(served.contains("core:tray"));
    for (const auto& [manifest, commands] : granted_without_handler) {
        for (const auto& command : commands) {
            EXPECT_TRUE(granted.contains(manifest) && granted.at(manifest).contains(command)) << manifest << "|" << command;
            EXPECT_FALSE(serves(manifest, command)) << manifest << "|" << command;
        }
    }
}

}  // namespace
