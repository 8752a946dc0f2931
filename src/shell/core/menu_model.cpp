/*
 * Keeps a page's menus as a graph of shared nodes and turns them into the back end's entries.
 * MenuFactory::make reads an options object into a node, builds a container's children through
 * items (which makes new nodes or fetches existing ones from the resource table), then registers
 * the node under the page. MenuNode::insert and take keep each container's entries_ count and each
 * node's parents_ list in step. Both rely on holders, which walks up parents_ to find every menu a
 * change reaches and how often it appears there. menu_snapshot copies a container's items into
 * MenuEntry values whose callbacks reach the nodes only through weak pointers.
 */
#include "shell/core/menu_model.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "shell/core/accelerator.hpp"
#include "shell/core/image.hpp"
#include "support/json_record.hpp"

namespace zorbel::shell {

namespace {

using support::unexpected;

// One name per kind, used by both menu_kind_name and read_menu_kind, so the text a page sends and
// the text reported back come from the same pairs.
constexpr std::array<std::pair<std::string_view, MenuKind>, 6> kind_names{{
    {"Menu", MenuKind::menu},
    {"MenuItem", MenuKind::item},
    {"Submenu", MenuKind::submenu},
    {"Predefined", MenuKind::predefined},
    {"Check", MenuKind::check},
    {"Icon", MenuKind::icon},
}};

// Every option any kind takes; each kind reads the ones it has.
struct ItemOptions {
    std::optional<std::string> id;
    std::optional<std::string> text;
    std::optional<bool> enabled;
    std::optional<bool> checked;
    std::optional<std::string> accelerator;
    std::optional<ResourceId> icon;  // an image's rid
    // Kept where the options hold them, read further by the kind they belong to.
    std::optional<const Json*> item;  // predefined: "Copy", "Separator", {"About": …}
    std::optional<const Json*> items;
};

// Built once on first use and shared by every make call; every field is optional, so an empty
// object gives a node with all defaults.
const support::RecordSpec<ItemOptions>& item_options_spec() {
    using support::optional_field;
    static const support::RecordSpec<ItemOptions> spec{
        "MenuItemOptions",
        {
            optional_field("id", &ItemOptions::id, support::read_string),
            optional_field("text", &ItemOptions::text, support::read_string),
            optional_field("enabled", &ItemOptions::enabled, support::read_bool),
            optional_field("checked", &ItemOptions::checked, support::read_bool),
            optional_field("accelerator", &ItemOptions::accelerator, support::read_string),
            optional_field("icon", &ItemOptions::icon, support::read_int<ResourceId>),
            optional_field("item", &ItemOptions::item, support::read_any),
            optional_field("items", &ItemOptions::items, support::read_any),
        },
    };
    return spec;
}

struct Predefined {
    std::string_view name;
    std::string_view text;
    MenuAction action;  // none: a stock entry this platform does not show
};

// Looked up by exact name, first match wins. Entries whose action is none still read without
// error, so a page may name them, but menu_snapshot leaves them out.
constexpr std::array<Predefined, 18> predefined_items{{
    {"Separator", "", MenuAction::separator},
    {"Copy", "_Copy", MenuAction::copy},
    {"Cut", "Cu_t", MenuAction::cut},
    {"Paste", "_Paste", MenuAction::paste},
    {"SelectAll", "Select _All", MenuAction::select_all},
    {"Undo", "_Undo", MenuAction::undo},
    {"Redo", "_Redo", MenuAction::redo},
    {"Minimize", "Mi_nimize", MenuAction::minimize},
    {"Maximize", "Ma_ximize", MenuAction::maximize},
    {"Fullscreen", "Toggle _Full Screen", MenuAction::fullscreen},
    {"Hide", "_Hide", MenuAction::hide},
    {"HideOthers", "Hide _Others", MenuAction::none},
    {"ShowAll", "Show _All", MenuAction::none},
    {"CloseWindow", "C_lose Window", MenuAction::close_window},
    {"Quit", "_Quit", MenuAction::quit},
    {"About", "_About", MenuAction::about},
    {"Services", "Services", MenuAction::none},
    {"BringAllToFront", "Bring All to Front", MenuAction::none},
}};

// "Copy", or {"About": metadata or null}.
support::ReadResult<const Predefined*> read_predefined(const Json& value) {
    // A one-key object names its entry by that key, and the key's value is not read here, so
    // {"About": null} and {"About": {}} both give the About entry.
    std::string name;
    if (value.is_string()) name = value.get<std::string>();
    else if (value.is_object() && value.size() == 1) name = value.begin().key();
    else return unexpected(support::invalid_type(value, "a predefined menu item"));
    for (const auto& p : predefined_items)
        if (p.name == name) return &p;
    return unexpected("unknown predefined menu item `" + name + "`");
}

}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
    for (const auto& [name, k] : kind_names)
        if (k == kind) return name;
    return {};
}

support::ReadResult<MenuKind> read_menu_kind(const Json& value) {
    auto text = support::read_string(value);
    if (!text) return unexpected(std::move(text).error());
    return support::variant_named(*text, kind_names);
}

// A container that holds `this`: in how many ways, and the longest of them in levels (0: itself).
struct MenuNode::Holder {
    MenuNode* node;
    // Counts every path from this holder down to the node; a container listed twice in a child's
    // parents_ adds that child's ways twice.
    std::uint64_t ways = 0;
    std::size_t levels = 0;
};

namespace {

// Takes one place of `container` out of a node's list of holders.
void unlist(std::vector<MenuNode*>& parents, const MenuNode* container) {
    // Swaps the found entry with the last and drops it, so the list's order is not kept and only
    // one of several places goes; the caller must pass a container that is listed.
    auto it = std::find(parents.begin(), parents.end(), container);
    *it = parents.back();
    parents.pop_back();
}

// The levels of containers from `container` down to its deepest, itself included. Each node is
// measured once, so a submenu that appears in many places costs one walk.
std::size_t height(const MenuNode& container, std::unordered_map<const MenuNode*, std::size_t>& known) {
    if (auto it = known.find(&container); it != known.end()) return it->second;
    // Memoized in `known`: a container holding only plain items, or none, is 1 level, and a
    // submenu holding such a submenu is 2.
    std::size_t below = 0;
    for (const auto& item : container.items())
        if (item->is_container()) below = std::max(below, height(*item, known));
    return known[&container] = below + 1;
}

}  // namespace

MenuNode::~MenuNode() {
    // A node held by a container is kept alive by that container's items_, so at destruction only
    // the links down remain; each item drops one listing of this node per place, matching insert's
    // one push per place.
    for (const auto& item : items_) unlist(item->parents_, this);
}

// This node and every container that holds it, each listed before the containers that hold it.
// The walk goes up the holders' lists; the depth bound keeps it at most max_menu_depth calls deep.
std::vector<MenuNode::Holder> MenuNode::holders() {
    std::vector<MenuNode*> finished;  // every holder after the containers that hold it
    std::unordered_map<const MenuNode*, std::size_t> at;
    // Depth first up parents_. A node is pushed only after all its holders, so `finished` runs
    // from the topmost menus down to this node; `at` serves as the visited set before it maps
    // nodes to their place in `out`.
    auto visit = [&](auto& self, MenuNode* node) -> void {
        if (!at.emplace(node, 0).second) return;
        for (MenuNode* parent : node->parents_) self(self, parent);
        finished.push_back(node);
    };
    visit(visit, this);
    std::vector<Holder> out;
    out.reserve(finished.size());
    // Reversed, `out` starts with this node and places every node before the containers holding
    // it.
    for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
        at[*it] = out.size();
        out.push_back(Holder{*it});
    }
    // Example: node N sits twice in submenu S, and S three times in menu M; N has ways 1, levels
    // 0, S gets ways 2, levels 1, and M gets ways 6, levels 2.
    out.front().ways = 1;
    // Every container is complete before the ones that hold it take its figures.
    for (const auto& holder : out)
        for (MenuNode* parent : holder.node->parents_) {
            auto& up = out[at[parent]];
            up.ways += holder.ways;
            up.levels = std::max(up.levels, holder.levels + 1);
        }
    return out;
}

support::Expected<void, std::string> MenuNode::insert(std::size_t at, std::vector<std::shared_ptr<MenuNode>> added) {
    // Every holder is measured before any check, so all checks run first and nothing changes
    // unless each passes.
    const auto above = holders();
    std::unordered_set<const MenuNode*> holding;
    for (const auto& holder : above) holding.insert(holder.node);
    std::uint64_t more = 0;  // entries the items bring, each with those below it
    std::size_t deepest = 0;  // levels of containers the items bring
    std::unordered_map<const MenuNode*, std::size_t> heights;
    for (const auto& item : added) {
        // A submenu inside itself would make the menu endless.
        if (holding.contains(item.get())) return unexpected(std::string("a menu cannot contain itself"));
        // An item brings its own entries: a submenu with 3 entries adds 4 to `more`.
        more += 1 + item->entries_;
        // Memoized across the added items, so a submenu added twice is measured once; plain items
        // add no depth.
        if (item->is_container()) deepest = std::max(deepest, height(*item, heights));
    }
    for (const auto& holder : above) {
        // Each place the holder sees this container gets the new entries: with S and M as above,
        // inserting one plain item into S raises S by 1 and M by 3.
        const std::uint64_t entries = holder.node->entries_ + more * holder.ways;
        if (entries > max_menu_entries)
            return unexpected("a menu would hold " + std::to_string(entries) +
                              " entries with these items, submenus included; the limit is " +
                              std::to_string(max_menu_entries));
        // holder.levels + 1 counts the containers from the holder down to this one, both included,
        // and deepest adds the added containers' own levels; a one-level submenu added to a top
        // menu gives 2.
        if (const std::size_t depth = holder.levels + 1 + deepest; depth > max_menu_depth)
            return unexpected("a menu would nest " + std::to_string(depth) + " levels deep with these items; the limit is " +
                              std::to_string(max_menu_depth));
    }
    // Counts change only after every holder has passed both bounds.
    for (const auto& holder : above) holder.node->entries_ += more * holder.ways;
    // One push per place, so an item added twice lists this container twice, as take and the
    // destructor expect.
    for (const auto& item : added) item->parents_.push_back(this);
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(added.begin()),
                  std::make_move_iterator(added.end()));
    return {};
}

std::shared_ptr<MenuNode> MenuNode::take(std::size_t at) {
    auto item = std::move(items_[at]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    // The item's own entry and everything below it leave each holder as many times as that holder
    // sees this container.
    const std::uint64_t fewer = 1 + item->entries_;
    for (const auto& holder : holders()) holder.node->entries_ -= fewer * holder.ways;
    // Only one listing goes, so an item placed here twice stays listed for its other place.
    unlist(item->parents_, this);
    return item;
}

bool MenuNode::within(const MenuNode& menu) {
    // holders lists this node first, so a node is within itself.
    const auto above = holders();
    return std::any_of(above.begin(), above.end(), [&](const Holder& holder) { return holder.node == &menu; });
}

std::shared_ptr<MenuNode> MenuNode::find(std::string_view id) const {
    // A submenu that appears again was searched where it first appeared.
    std::unordered_set<const MenuNode*> searched;
    auto search = [&](auto& self, const MenuNode& container) -> std::shared_ptr<MenuNode> {
        for (const auto& item : container.items_) {
            // Ids are compared before descending, so the first match in item order wins, a
            // container's own id included.
            if (item->id == id) return item;
            if (item->is_container() && searched.insert(item.get()).second)
                if (auto found = self(self, *item)) return found;
        }
        return nullptr;
    };
    return search(search, *this);
}

support::ReadResult<std::shared_ptr<MenuNode>> MenuFactory::make(MenuKind kind, const Json& options_json) {
    ItemOptions options;
    // A null options value leaves every option unset: an enabled, unchecked node with empty text.
    if (!options_json.is_null()) {
        auto read = support::read_record(item_options_spec(), options_json);
        if (!read) return unexpected(std::move(read).error());
        options = std::move(*read);
    }
    auto node = std::make_shared<MenuNode>();
    node->kind = kind;
    node->handler = handler;
    node->text = options.text.value_or("");
    node->enabled = options.enabled.value_or(true);
    // Only a Check node takes `checked`; other kinds stay false whatever the options say.
    node->checked = kind == MenuKind::check && options.checked.value_or(false);
    // Menus and submenus ignore an accelerator, so its text is not even parsed for them.
    if (options.accelerator && kind != MenuKind::menu && kind != MenuKind::submenu) {
        auto acc = parse_accelerator(*options.accelerator);
        if (!acc) return unexpected(std::move(acc).error());
        node->accelerator = std::move(*acc);
    }
    // The image is looked up by rid in the table for this page; a failed lookup fails the whole
    // make.
    if (options.icon && (kind == MenuKind::icon || kind == MenuKind::submenu)) {
        auto image = table.get<Image>(*options.icon, page);
        if (!image) return unexpected(std::move(image).error());
        node->icon = menu_icon(**image);
    }
    if (kind == MenuKind::predefined) {
        if (!options.item) return unexpected(support::missing_field("item"));
        auto p = read_predefined(**options.item);
        if (!p) return unexpected(std::move(p).error());
        node->action = (*p)->action;
        // Given text wins over the stock text from predefined_items.
        if (!options.text) node->text = std::string((*p)->text);
    }
    // Children are made before this node gets an id or rid, so a refused insert returns before the
    // node is registered.
    if (node->is_container() && options.items) {
        auto children = items(**options.items);
        if (!children) return unexpected(std::move(children).error());
        if (auto put = node->insert(0, std::move(*children)); !put) return unexpected(std::move(put).error());
    }
    // The counter advances only for nodes given no id; equal ids are allowed, and find then
    // returns the first.
    node->id = options.id ? *options.id : std::to_string(++next_id);
    // Registered last, so a node that fails any step above never enters the table.
    node->rid = table.add(node, page);
    return node;
}

support::ReadResult<std::vector<std::shared_ptr<MenuNode>>> MenuFactory::items(const Json& value) {
    if (!value.is_array()) return unexpected(support::invalid_type(value, "a sequence"));
    std::vector<std::shared_ptr<MenuNode>> out;
    for (const auto& item : value) {
        // An existing node comes as [rid, kind]. Its registered kind must match, and a mismatch is
        // reported as the rid not being found.
        if (item.is_array()) {
            if (item.size() != 2) return unexpected(support::invalid_type(item, "a tuple of size 2"));
            auto rid = support::read_int<ResourceId>(item[0]);
            if (!rid) return unexpected(std::move(rid).error());
            auto kind = read_menu_kind(item[1]);
            if (!kind) return unexpected(std::move(kind).error());
            auto node = table.get<MenuNode>(*rid, page);
            if (!node || (*node)->kind != *kind) return unexpected(ResourceTable::not_found(*rid));
            if (*kind == MenuKind::menu) return unexpected(std::string("a Menu cannot be an item of another menu"));
            out.push_back(std::move(*node));
        } else if (item.is_object()) {
            // A new item: its shape gives its kind.
            const MenuKind kind = item.contains("item")      ? MenuKind::predefined
                                  : item.contains("items")   ? MenuKind::submenu
                                  : item.contains("checked") ? MenuKind::check
                                  : item.contains("icon")    ? MenuKind::icon
                                                             : MenuKind::item;
            // The first matching key decides: {"text": "x", "checked": true, "icon": 5} becomes a
            // Check, and make then ignores its icon.
            auto node = make(kind, item);
            if (!node) return unexpected(std::move(node).error());
            out.push_back(std::move(*node));
        } else {
            return unexpected(support::invalid_type(item, "a menu item"));
        }
    }
    return out;
}

std::vector<MenuEntry> menu_snapshot(const MenuNode& container) {
    // Submenus recurse, so a submenu appearing twice is copied twice; max_menu_entries bounds
    // this.
    std::vector<MenuEntry> out;
    for (const auto& node : container.items()) {
        MenuEntry e;
        e.text = node->text;
        e.enabled = node->enabled;
        e.checked = node->checked;
        e.accelerator = node->accelerator;
        e.icon = node->icon;
        switch (node->kind) {
        // continue here skips to the next node: a Menu never shows as an entry, nor does a
        // predefined entry this platform lacks.
        case MenuKind::menu: continue;
        case MenuKind::item:
        case MenuKind::icon: e.kind = MenuEntry::Kind::item; break;
        case MenuKind::check: e.kind = MenuEntry::Kind::check; break;
        case MenuKind::submenu:
            e.kind = MenuEntry::Kind::submenu;
            e.children = menu_snapshot(*node);
            break;
        case MenuKind::predefined:
            if (node->action == MenuAction::none) continue;
            e.kind = MenuEntry::Kind::action;
            e.action = node->action;
            break;
        }
        // Submenus open and predefined entries act on their own, so only items, icons and checks
        // get a callback.
        if (node->kind != MenuKind::submenu && node->kind != MenuKind::predefined) {
            // The weak pointer keeps a snapshot held by the back end from keeping a removed node
            // alive; a check takes the state the back end reports before its id is sent as a JSON
            // string.
            e.chosen = [weak = std::weak_ptr<MenuNode>(node)](bool checked) {
                auto n = weak.lock();
                if (!n) return;
                if (n->kind == MenuKind::check) n->checked = checked;
                // A page that has gone away no longer hears its menu.
                if (n->handler) (void)n->handler->send(Json(n->id).dump());
            };
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::shared_ptr<const MenuIcon> menu_icon(const Image& image) {
    // The reduced pixels move into one shared icon, so every snapshot of the node shares that
    // copy.
    Image icon = reduced_to_fit(image, max_menu_icon_side);
    return std::make_shared<const MenuIcon>(MenuIcon{icon.width, icon.height, std::move(icon.rgba)});
}

std::shared_ptr<MenuNode> default_menu(MenuFactory& factory) {
    // Each stock name becomes {"item": name}, which items reads as a Predefined node.
    auto stock = [](std::initializer_list<std::string_view> names) {
        Json items = Json::array();
        for (auto n : names) items.push_back(Json{{"item", n}});
        return items;
    };
    const Json options{{"items", Json::array({
        Json{{"text", "_File"}, {"items", stock({"CloseWindow", "Quit"})}},
        Json{{"text", "_Edit"}, {"items", stock({"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "SelectAll"})}},
        Json{{"text", "_View"}, {"items", stock({"Fullscreen"})}},
        Json{{"text", "_Window"}, {"items", stock({"Minimize", "Maximize", "Separator", "CloseWindow"})}},
        Json{{"text", "_Help"}, {"items", stock({"About"})}},
    })}};
    // Unwrapped without a check; the fixed options make 5 submenus holding 15 stock entries, 20
    // entries two levels deep, within both bounds.
    return *factory.make(MenuKind::menu, options);
}

}  // namespace zorbel::shell
