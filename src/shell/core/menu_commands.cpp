/*
 * Implements the menu commands of the page. `run` builds a MenuCall for each call from the call
 * itself, the resource table and the application's MenuState. Each handler looks up the nodes it
 * names by rid, and usually by kind, among the calling page's resources, then answers with Json or
 * a rejection text. A handler that changes a node records that node in `changed`, and `run` then
 * sends new snapshots to the installed menu bars that hold it before resolving. The set_as_*
 * commands update MenuState only after the backend has accepted the menu.
 */
#include "shell/core/menu_commands.hpp"

#include <algorithm>

#include "shell/command_table.hpp"
#include "shell/core/accelerator.hpp"
#include "shell/core/image.hpp"
#include "shell/core/menu_model.hpp"
#include "support/json_record.hpp"

namespace zorbel::shell {

namespace {

using support::unexpected;
template <class T>
using Result = support::Expected<T, std::string>;

// Which menus are shown as menu bars. Main thread only, like every menu command.
struct MenuState {
    // The counter handed to every MenuFactory that MenuCall::factory builds.
    std::uint64_t next_id = 0;
    // The menu last accepted by set_as_app_menu; null until the first one.
    std::shared_ptr<MenuNode> app_menu;
    // Keyed by window label. refresh drops an entry when the backend no longer accepts a menu for
    // that window.
    std::map<std::string, std::shared_ptr<MenuNode>> window_menus;
};

struct PointArg {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Reads the `at` argument of popup as signed 32-bit x and y. The spec is built once, on first use.
const support::RecordSpec<PointArg>& point_spec() {
    static const support::RecordSpec<PointArg> spec{
        "Position",
        {support::field("x", &PointArg::x, support::read_int<std::int32_t>),
         support::field("y", &PointArg::y, support::read_int<std::int32_t>)},
    };
    return spec;
}

// The [rid, kind name] pair that node_arg reads back as `rid` and `kind`.
Json item_ref(const MenuNode& node) { return Json::array({node.rid, menu_kind_name(node.kind)}); }
// The [rid, id] pair that new_menu answers with, or a null Json when there is no node (for
// example, no earlier app menu).
Json menu_ref(const std::shared_ptr<MenuNode>& node) { return node ? Json::array({node->rid, node->id}) : Json(); }

// One menu command as its handler sees it. `changed`: the node the command changed, whose menu bars are
// shown again once it has answered.
struct MenuCall {
    const Invoke& call;
    ResourceTable& table;
    MenuState& state;
    std::shared_ptr<MenuNode> changed;

    // New nodes are put in the table under the calling page. `handler` is the channel they get;
    // add_items passes the container's own handler.
    MenuFactory factory(std::shared_ptr<const Channel> handler = nullptr) const {
        return MenuFactory{table, state.next_id, *call.page(), std::move(handler)};
    }
};

// Returns the command's answer, or the error it is rejected with.
using MenuHandler = Result<Json> (*)(MenuCall& m);

// The node `{rid, kind}` names; its kind must be the one the page gave.
Result<std::shared_ptr<MenuNode>> node_arg(const MenuCall& m) {
    auto args = m.call.args(arg("rid", support::read_int<ResourceId>), arg("kind", read_menu_kind));
    if (!args) return unexpected(std::move(args).error());
    const auto& [rid, kind] = *args;
    auto node = m.table.get<MenuNode>(rid, *m.call.page());
    // A node of another kind is rejected with the same not-found text as an unknown rid.
    if (!node || (*node)->kind != kind) return unexpected(ResourceTable::not_found(rid));
    return std::move(*node);
}

Result<std::shared_ptr<MenuNode>> container_arg(const MenuCall& m) {
    auto node = node_arg(m);
    // Errors from node_arg pass through unchanged; only a node that is found but holds no items
    // gets this text.
    if (node && !(*node)->is_container())
        return unexpected("a " + std::string(menu_kind_name((*node)->kind)) + " holds no items");
    return node;
}

// The text, enabled state and check state of an item; a Menu has none of them.
Result<std::shared_ptr<MenuNode>> item_arg(const MenuCall& m) {
    auto node = node_arg(m);
    if (node && (*node)->kind == MenuKind::menu) return unexpected(std::string("a Menu has no text or state"));
    return node;
}

// The node of `rid` when it is of `kind`, whatever kind the page names.
Result<std::shared_ptr<MenuNode>> rid_arg(const MenuCall& m, MenuKind kind) {
    // Unlike node_arg, no `kind` argument is read; the kind is fixed by the command.
    auto rid = m.call.arg("rid", support::read_int<ResourceId>);
    if (!rid) return unexpected(std::move(rid).error());
    auto node = m.table.get<MenuNode>(*rid, *m.call.page());
    if (!node || (*node)->kind != kind) return unexpected(ResourceTable::not_found(*rid));
    return std::move(*node);
}

// Shows the installed menu bars that hold `changed` again after a change: the application's in every
// window, then each window's own. A window that has closed takes its menu bar with it.
void refresh(const AppHandle& app, MenuState& state, MenuNode& changed) {
    auto& backend = app.backend();
    // The application menu's result is ignored, while a failed window menu is dropped from the
    // state just below.
    if (state.app_menu && changed.within(*state.app_menu))
        (void)backend.set_window_menu(std::nullopt, menu_snapshot(*state.app_menu));
    for (auto it = state.window_menus.begin(); it != state.window_menus.end();) {
        // The iterator advances when the entry does not hold `changed` or its menu was shown
        // again; otherwise erase returns the next entry.
        if (!changed.within(*it->second) || backend.set_window_menu(it->first, menu_snapshot(*it->second))) ++it;
        else it = state.window_menus.erase(it);
    }
}

Result<Json> new_menu(MenuCall& m) {
    auto args = m.call.args(arg("kind", read_menu_kind), optional_arg("options", support::read_any), channel_arg("handler"));
    if (!args) return unexpected(std::move(args).error());
    auto& [kind, options, channel] = *args;
    // One shared empty value, so that value_or can yield a pointer that outlives this call.
    static const Json no_options;
    // Every node the factory makes shares this one handler channel.
    auto node = m.factory(std::make_shared<const Channel>(std::move(channel))).make(kind, *options.value_or(&no_options));
    if (!node) return unexpected(std::move(node).error());
    return Json::array({(*node)->rid, (*node)->id});
}

Result<Json> create_default(MenuCall& m) {
    auto factory = m.factory();
    return menu_ref(default_menu(factory));
}

// append, prepend and insert: `positioned` reads the position, else the items go at the end or the start.
template <bool at_end, bool positioned>
Result<Json> add_items(MenuCall& m) {
    auto container = container_arg(m);
    if (!container) return unexpected(std::move(container).error());
    // Both `at` and the position limit use the count taken here. With 3 items, position 3 appends
    // at the end and position 4 is rejected.
    const std::size_t count = (*container)->items().size();
    std::size_t at = at_end ? count : 0;
    if (positioned) {
        auto position = m.call.arg("position", support::read_int<std::uint32_t>);
        if (!position) return unexpected(std::move(position).error());
        if (*position > count)
            return unexpected("position " + std::to_string(*position) + " is past the end of the menu's " +
                              std::to_string(count) + " items");
        at = *position;
    }
    auto items_json = m.call.arg("items", support::read_any);
    if (!items_json) return unexpected(std::move(items_json).error());
    // The new items are built before the container is touched, so an invalid item leaves the menu
    // unchanged.
    auto added = m.factory((*container)->handler).items(**items_json);
    if (!added) return unexpected(std::move(added).error());
    // The insert itself can still fail; its text becomes the rejection.
    if (auto put = (*container)->insert(at, std::move(*added)); !put) return unexpected(std::move(put).error());
    m.changed = *container;
    return Json();
}

Result<Json> remove_item(MenuCall& m) {
    auto container = container_arg(m);
    if (!container) return unexpected(std::move(container).error());
    auto ref = m.call.arg("item", [&](const Json& v) {
        // A non-array is refused here. An array is read as a one-element item list, the same way
        // append reads items, to get the node it names.
        return v.is_array() ? m.factory().items(Json::array({v}))
                            : Result<std::vector<std::shared_ptr<MenuNode>>>(unexpected(support::invalid_type(v, "a tuple of size 2")));
    });
    if (!ref) return unexpected(std::move(ref).error());
    const auto& items = (*container)->items();
    // The item is matched by pointer identity among the container's items, not by id or text.
    auto it = std::find(items.begin(), items.end(), ref->front());
    if (it == items.end()) return unexpected(std::string("the item is not in this menu"));
    (*container)->take(static_cast<std::size_t>(it - items.begin()));
    m.changed = *container;
    return Json();
}

Result<Json> remove_at(MenuCall& m) {
    auto container = container_arg(m);
    if (!container) return unexpected(std::move(container).error());
    auto position = m.call.arg("position", support::read_int<std::uint32_t>);
    if (!position) return unexpected(std::move(position).error());
    // A position past the end answers null without error, and `changed` stays unset, so nothing is
    // refreshed.
    if (*position >= (*container)->items().size()) return Json();
    auto removed = (*container)->take(*position);
    m.changed = *container;
    // Answers with the removed item's [rid, kind].
    return item_ref(*removed);
}

Result<Json> list_items(MenuCall& m) {
    auto container = container_arg(m);
    if (!container) return unexpected(std::move(container).error());
    Json out = Json::array();
    for (const auto& item : (*container)->items()) out.push_back(item_ref(*item));
    return out;
}

Result<Json> get_item(MenuCall& m) {
    auto container = container_arg(m);
    if (!container) return unexpected(std::move(container).error());
    auto id = m.call.arg("id", support::read_string);
    if (!id) return unexpected(std::move(id).error());
    // Looked up by the item's id string; answers null when there is none.
    auto found = (*container)->find(*id);
    return found ? item_ref(*found) : Json();
}

Result<Json> popup(MenuCall& m) {
    auto container = container_arg(m);
    if (!container) return unexpected(std::move(container).error());
    auto args = m.call.args(optional_arg("window", support::read_string),
                            optional_arg("at", support::record_reader(point_spec())));
    if (!args) return unexpected(std::move(args).error());
    const auto& [window, at] = *args;
    std::optional<MenuPoint> point;
    // Without `at`, no point is passed to the backend.
    if (at) point = MenuPoint{at->x, at->y};
    auto shown =
        m.call.app().backend().popup_menu(window.value_or(m.call.caller().window), menu_snapshot(**container), point);
    if (!shown) return unexpected(std::move(shown).error());
    return Json();
}

Result<Json> set_as_app_menu(MenuCall& m) {
    auto menu = rid_arg(m, MenuKind::menu);
    if (!menu) return unexpected(std::move(menu).error());
    if (auto shown = m.call.app().backend().set_window_menu(std::nullopt, menu_snapshot(**menu)); !shown)
        return unexpected(std::move(shown).error());
    // The state changes only after the backend has shown the menu. The answer is the menu it
    // replaced, or null.
    return menu_ref(std::exchange(m.state.app_menu, *menu));
}

Result<Json> set_as_window_menu(MenuCall& m) {
    auto menu = rid_arg(m, MenuKind::menu);
    if (!menu) return unexpected(std::move(menu).error());
    auto window = m.call.optional_arg("window", support::read_string);
    if (!window) return unexpected(std::move(window).error());
    const std::string label = window->value_or(m.call.caller().window);
    if (auto shown = m.call.app().backend().set_window_menu(label, menu_snapshot(**menu)); !shown)
        return unexpected(std::move(shown).error());
    // The first menu for a label creates the map entry with a null node, so that first call
    // answers null.
    return menu_ref(std::exchange(m.state.window_menus[label], *menu));
}

// A read of an item's own state: its text or whether it is enabled.
template <Json (*Pick)(const MenuNode&)>
Result<Json> item_query(MenuCall& m) {
    auto node = item_arg(m);
    if (!node) return unexpected(std::move(node).error());
    return Pick(**node);
}

Json text_of(const MenuNode& node) { return node.text; }
Json enabled_of(const MenuNode& node) { return node.enabled; }

// Only a check item has a checked state, whatever kind the page names.
Result<std::shared_ptr<MenuNode>> check_arg(const MenuCall& m) { return rid_arg(m, MenuKind::check); }

// A change to one field of an item: the argument `key`, read by `read`, goes into `field`.
template <auto field, class Read>
Result<Json> set_field(MenuCall& m, Result<std::shared_ptr<MenuNode>> (*node_of)(const MenuCall&), std::string_view key,
                       Read read) {
    // `node_of` decides which kinds are accepted. The node is checked before the value, so an
    // unknown rid is reported ahead of a bad value.
    auto node = node_of(m);
    if (!node) return unexpected(std::move(node).error());
    auto value = m.call.arg(key, read);
    if (!value) return unexpected(std::move(value).error());
    (**node).*field = std::move(*value);
    m.changed = *node;
    return Json();
}

Result<Json> set_text(MenuCall& m) { return set_field<&MenuNode::text>(m, item_arg, "text", support::read_string); }
Result<Json> set_enabled(MenuCall& m) { return set_field<&MenuNode::enabled>(m, item_arg, "enabled", support::read_bool); }
Result<Json> set_checked(MenuCall& m) { return set_field<&MenuNode::checked>(m, check_arg, "checked", support::read_bool); }

Result<Json> is_checked(MenuCall& m) {
    auto node = check_arg(m);
    if (!node) return unexpected(std::move(node).error());
    return (*node)->checked;
}

Result<Json> set_accelerator(MenuCall& m) {
    auto node = item_arg(m);
    if (!node) return unexpected(std::move(node).error());
    if ((*node)->kind == MenuKind::submenu) return unexpected(std::string("a Submenu has no accelerator"));
    auto text = m.call.optional_arg("accelerator", support::read_string);
    if (!text) return unexpected(std::move(text).error());
    std::optional<MenuAccelerator> acc;
    // Without an accelerator argument, `acc` stays empty and the item's accelerator is cleared.
    if (*text) {
        auto parsed = parse_accelerator(**text);
        if (!parsed) return unexpected(std::move(parsed).error());
        acc = std::move(*parsed);
    }
    (*node)->accelerator = std::move(acc);
    m.changed = *node;
    return Json();
}

Result<Json> set_icon(MenuCall& m) {
    auto node = item_arg(m);
    if (!node) return unexpected(std::move(node).error());
    // Only icon items and submenus carry an icon; every other kind is refused here.
    if ((*node)->kind != MenuKind::icon && (*node)->kind != MenuKind::submenu)
        return unexpected("a " + std::string(menu_kind_name((*node)->kind)) + " has no icon");
    auto icon = m.call.optional_arg("icon", support::read_int<ResourceId>);
    if (!icon) return unexpected(std::move(icon).error());
    std::shared_ptr<const MenuIcon> pixels;
    // Without an icon argument, the node's icon is cleared. Otherwise the image must be one the
    // calling page holds in the table.
    if (*icon) {
        auto image = m.table.get<Image>(**icon, *m.call.page());
        if (!image) return unexpected(std::move(image).error());
        pixels = menu_icon(**image);
    }
    (*node)->icon = std::move(pixels);
    m.changed = *node;
    return Json();
}

// The application and help menus of the macOS menu bar: nothing to do here.
Result<Json> macos_only(MenuCall&) { return Json(); }

// Command names as the page sends them, each mapped to its handler.
constexpr Command<MenuHandler> commands[] = {
    {"new", new_menu},
    {"append", add_items<true, false>},
    {"prepend", add_items<false, false>},
    {"insert", add_items<false, true>},
    {"remove", remove_item},
    {"remove_at", remove_at},
    {"items", list_items},
    {"get", get_item},
    {"popup", popup},
    {"create_default", create_default},
    {"set_as_app_menu", set_as_app_menu},
    {"set_as_window_menu", set_as_window_menu},
    {"text", item_query<text_of>},
    {"set_text", set_text},
    {"is_enabled", item_query<enabled_of>},
    {"set_enabled", set_enabled},
    {"is_checked", is_checked},
    {"set_checked", set_checked},
    {"set_accelerator", set_accelerator},
    {"set_icon", set_icon},
    {"set_as_windows_menu_for_nsapp", macos_only},
    {"set_as_help_menu_for_nsapp", macos_only},
};

void run(MenuHandler handler, Invoke& call) {
    auto app = call.app();
    // A fresh MenuCall is built for each call, with `changed` null until a handler sets it.
    MenuCall m{call, *resource_table(app), app.state<MenuState>(), nullptr};
    auto result = handler(m);
    if (!result) return call.reject(result.error());
    // A change to any menu is shown at once in the menu bars that hold it.
    if (m.changed) refresh(app, m.state, *m.changed);
    call.resolve(*result);
}

}  // namespace

// Its state in the application: the installed menu bars and the id counter.
Plugin menu_group() { return command_group<MenuState>("menu", commands, run); }

}  // namespace zorbel::shell
