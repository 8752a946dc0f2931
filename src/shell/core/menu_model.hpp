// The page's menus as the shell holds them: a tree of menu nodes in the resource table, the kinds and
// options a page creates them with, and the snapshot a back end shows. Main thread only.
#pragma once

#include <cstddef>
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

struct Image;

enum class MenuKind { menu, item, submenu, predefined, check, icon };

// "Menu", "MenuItem", "Submenu", "Predefined", "Check", "Icon".
std::string_view menu_kind_name(MenuKind kind);
support::ReadResult<MenuKind> read_menu_kind(const Json& value);

// How large one menu may grow: the entries below it, each submenu's own counted in as often as the
// submenu appears (what a snapshot of it holds), and the levels of menus nested in it, its own included.
inline constexpr std::size_t max_menu_entries = 1024;
inline constexpr std::size_t max_menu_depth = 32;

// A menu or an item. A node may appear in several menus, and several times in one: a node keeps every
// container that holds it, and a container the count of its entries, so that a change is checked
// against each menu it reaches before it is made, and shown only in the menus it reaches. Every menu stays within the bounds above, which also bound
// the work of a snapshot or a search.
class MenuNode {
public:
    MenuNode() = default;
    MenuNode(const MenuNode&) = delete;
    MenuNode& operator=(const MenuNode&) = delete;
    ~MenuNode();

    MenuKind kind = MenuKind::item;
    std::string id;
    ResourceId rid = 0;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<MenuAccelerator> accelerator;
    std::shared_ptr<const MenuIcon> icon;
    MenuAction action = MenuAction::none;    // predefined entries; none: not shown on this platform
    std::shared_ptr<const Channel> handler;  // the channel of the `new` call that made it

    bool is_container() const { return kind == MenuKind::menu || kind == MenuKind::submenu; }
    // A container's items, in order.
    const std::vector<std::shared_ptr<MenuNode>>& items() const { return items_; }
    // The entries below a container, as counted for max_menu_entries.
    std::size_t entries() const { return entries_; }

    // Puts `added` into this container before position `at` (at most items().size()). Refused, with
    // nothing changed, when an added item is this container or holds it, or when this container or a
    // menu that holds it would pass a bound.
    support::Expected<void, std::string> insert(std::size_t at, std::vector<std::shared_ptr<MenuNode>> added);
    // Takes the item at `at` (below items().size()) out of this container.
    std::shared_ptr<MenuNode> take(std::size_t at);
    // The first item below this container that carries `id`, depth first; nullptr when none does.
    std::shared_ptr<MenuNode> find(std::string_view id) const;
    // True when `menu` is this node or holds it anywhere below.
    bool within(const MenuNode& menu);

private:
    struct Holder;
    std::vector<Holder> holders();

    std::vector<std::shared_ptr<MenuNode>> items_;
    std::vector<MenuNode*> parents_;  // the containers holding this node, once per place; each unlists itself as it goes
    std::size_t entries_ = 0;
};

// What makes nodes: the application's table, the id counter, the calling page (which owns what it
// makes and names) and the `new` call's handler.
struct MenuFactory {
    ResourceTable& table;
    std::uint64_t& next_id;
    PageScope& page;
    std::shared_ptr<const Channel> handler;

    // A node of `kind` from the page's options (an object; null reads as no options).
    support::ReadResult<std::shared_ptr<MenuNode>> make(MenuKind kind, const Json& options);
    // The items of an append/prepend/insert or of a menu's options: each an existing [rid, kind] or the
    // options of a new item, whose kind its shape gives.
    support::ReadResult<std::vector<std::shared_ptr<MenuNode>>> items(const Json& value);
};

// The back end's picture of `container`'s items. Choosing an entry sends its node's id to its handler.
std::vector<MenuEntry> menu_snapshot(const MenuNode& container);

// The side an image is reduced to fit as an entry's icon: menus draw icons at the size of their text,
// so a page's large image costs a menu no more than this.
inline constexpr std::uint32_t max_menu_icon_side = 64;
std::shared_ptr<const MenuIcon> menu_icon(const Image& image);

// The default menu bar: File, Edit, View, Window and Help with stock entries.
std::shared_ptr<MenuNode> default_menu(MenuFactory& factory);

}  // namespace zorbel::shell
