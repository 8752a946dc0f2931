// The page's menus as the shell holds them: a tree of menu nodes in the resource table, the kinds and
// options a page creates them with, accelerators, and the snapshot a back end shows. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend/menu_spec.hpp"
#include "shell/core/resource_table.hpp"
#include "shell/page_channel.hpp"
#include "support/json_read.hpp"

namespace zorbel::shell {

enum class MenuKind { menu, item, submenu, predefined, check, icon };

// "Menu", "MenuItem", "Submenu", "Predefined", "Check", "Icon".
std::string_view menu_kind_name(MenuKind kind);
support::ReadResult<MenuKind> read_menu_kind(const Json& value);

struct MenuNode {
    MenuKind kind = MenuKind::item;
    std::string id;
    ResourceId rid = 0;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<MenuAccelerator> accelerator;
    std::shared_ptr<const MenuIcon> icon;
    MenuAction action = MenuAction::none;          // predefined entries; none: not shown on this platform
    std::vector<std::shared_ptr<MenuNode>> items;  // menus and submenus
    std::shared_ptr<const Channel> handler;        // the channel of the `new` call that made it

    bool is_container() const { return kind == MenuKind::menu || kind == MenuKind::submenu; }
    // True when `other` is this node or lies anywhere below it.
    bool contains(const MenuNode& other) const;
};

// "CmdOrCtrl+Shift+Q" and the like; the failure is "invalid accelerator `…`".
support::ReadResult<MenuAccelerator> parse_accelerator(std::string_view text);

// What makes nodes: the application's table, the id counter and the `new` call's handler.
struct MenuFactory {
    ResourceTable& table;
    std::uint64_t& next_id;
    std::shared_ptr<const Channel> handler;

    // A node of `kind` from the page's options (an object; null reads as no options).
    support::ReadResult<std::shared_ptr<MenuNode>> make(MenuKind kind, const Json& options);
    // The items of an append/prepend/insert or of a menu's options: each an existing [rid, kind] or the
    // options of a new item, whose kind its shape gives.
    support::ReadResult<std::vector<std::shared_ptr<MenuNode>>> items(const Json& value);
};

// The back end's picture of `container`'s items. Choosing an entry sends its node's id to its handler.
std::vector<MenuEntry> menu_snapshot(const MenuNode& container);

// The default menu bar: File, Edit, View, Window and Help with stock entries.
std::shared_ptr<MenuNode> default_menu(MenuFactory& factory);

}  // namespace zorbel::shell
