#include "shell/core/menu_commands.hpp"

#include <algorithm>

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
    std::uint64_t next_id = 0;
    std::shared_ptr<MenuNode> app_menu;
    std::map<std::string, std::shared_ptr<MenuNode>> window_menus;
};

struct PointArg {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

const support::RecordSpec<PointArg>& point_spec() {
    static const support::RecordSpec<PointArg> spec{
        "Position",
        {support::field("x", &PointArg::x, support::read_int<std::int32_t>),
         support::field("y", &PointArg::y, support::read_int<std::int32_t>)},
    };
    return spec;
}

Json item_ref(const MenuNode& node) { return Json::array({node.rid, menu_kind_name(node.kind)}); }
Json menu_ref(const std::shared_ptr<MenuNode>& node) { return node ? Json::array({node->rid, node->id}) : Json(); }

// The node `{rid, kind}` names; its kind must be the one the page gave.
Result<std::shared_ptr<MenuNode>> node_arg(const Invoke& call, const ResourceTable& table) {
    auto rid = call.arg("rid", support::read_int<ResourceId>);
    if (!rid) return unexpected(std::move(rid).error());
    auto kind = call.arg("kind", read_menu_kind);
    if (!kind) return unexpected(std::move(kind).error());
    auto node = table.get<MenuNode>(*rid, *call.page());
    if (!node || (*node)->kind != *kind) return unexpected(ResourceTable::not_found(*rid));
    return std::move(*node);
}

Result<std::shared_ptr<MenuNode>> container_arg(const Invoke& call, const ResourceTable& table) {
    auto node = node_arg(call, table);
    if (node && !(*node)->is_container())
        return unexpected("a " + std::string(menu_kind_name((*node)->kind)) + " holds no items");
    return node;
}

// Shows the installed menu bars that hold `changed` again after a change: the application's in every
// window, then each window's own. A window that has closed takes its menu bar with it.
void refresh(const AppHandle& app, MenuState& state, MenuNode& changed) {
    auto& backend = app.backend();
    if (state.app_menu && changed.within(*state.app_menu))
        (void)backend.set_window_menu(std::nullopt, menu_snapshot(*state.app_menu));
    for (auto it = state.window_menus.begin(); it != state.window_menus.end();) {
        if (!changed.within(*it->second) || backend.set_window_menu(it->first, menu_snapshot(*it->second))) ++it;
        else it = state.window_menus.erase(it);
    }
}

Result<Json> add_items(const Invoke& call, ResourceTable& table, MenuState& state, bool at_end, bool positioned,
                       std::shared_ptr<MenuNode>& changed) {
    auto container = container_arg(call, table);
    if (!container) return unexpected(std::move(container).error());
    const std::size_t count = (*container)->items().size();
    std::size_t at = at_end ? count : 0;
    if (positioned) {
        auto position = call.arg("position", support::read_int<std::uint32_t>);
        if (!position) return unexpected(std::move(position).error());
        if (*position > count)
            return unexpected("position " + std::to_string(*position) + " is past the end of the menu's " +
                              std::to_string(count) + " items");
        at = *position;
    }
    auto items_json = call.arg("items", support::read_any);
    if (!items_json) return unexpected(std::move(items_json).error());
    MenuFactory factory{table, state.next_id, *call.page(), (*container)->handler};
    auto added = factory.items(**items_json);
    if (!added) return unexpected(std::move(added).error());
    if (auto put = (*container)->insert(at, std::move(*added)); !put) return unexpected(std::move(put).error());
    changed = *container;
    return Json();
}

Result<Json> new_menu(const Invoke& call, ResourceTable& table, MenuState& state) {
    auto kind = call.arg("kind", read_menu_kind);
    if (!kind) return unexpected(std::move(kind).error());
    auto options = call.optional_arg("options", support::read_any);
    if (!options) return unexpected(std::move(options).error());
    std::shared_ptr<const Channel> handler;
    if (auto channel = call.channel_arg("handler"); channel) handler = std::make_shared<const Channel>(std::move(*channel));
    else return unexpected(std::move(channel).error());
    MenuFactory factory{table, state.next_id, *call.page(), std::move(handler)};
    static const Json no_options;
    auto node = factory.make(*kind, *options->value_or(&no_options));
    if (!node) return unexpected(std::move(node).error());
    return Json::array({(*node)->rid, (*node)->id});
}

// The text, enabled state and check state of an item; a Menu has none of them.
Result<std::shared_ptr<MenuNode>> item_arg(const Invoke& call, const ResourceTable& table) {
    auto node = node_arg(call, table);
    if (node && (*node)->kind == MenuKind::menu) return unexpected(std::string("a Menu has no text or state"));
    return node;
}

Result<std::shared_ptr<MenuNode>> check_arg(const Invoke& call, const ResourceTable& table) {
    auto rid = call.arg("rid", support::read_int<ResourceId>);
    if (!rid) return unexpected(std::move(rid).error());
    auto node = table.get<MenuNode>(*rid, *call.page());
    if (!node || (*node)->kind != MenuKind::check) return unexpected(ResourceTable::not_found(*rid));
    return std::move(*node);
}

// `changed`: the node a command changed, whose menu bars are shown again.
Result<Json> run(const Invoke& call, ResourceTable& table, MenuState& state, std::shared_ptr<MenuNode>& changed) {
    const auto& cmd = call.command();
    if (cmd == "new") return new_menu(call, table, state);
    if (cmd == "create_default") {
        MenuFactory factory{table, state.next_id, *call.page(), nullptr};
        return menu_ref(default_menu(factory));
    }
    if (cmd == "append" || cmd == "prepend" || cmd == "insert") {
        return add_items(call, table, state, cmd == "append", cmd == "insert", changed);
    }
    if (cmd == "remove") {
        auto container = container_arg(call, table);
        if (!container) return unexpected(std::move(container).error());
        auto ref = call.arg("item", [&](const Json& v) {
            MenuFactory factory{table, state.next_id, *call.page(), nullptr};
            return v.is_array() ? factory.items(Json::array({v}))
                                : Result<std::vector<std::shared_ptr<MenuNode>>>(unexpected(support::invalid_type(v, "a tuple of size 2")));
        });
        if (!ref) return unexpected(std::move(ref).error());
        const auto& items = (*container)->items();
        auto it = std::find(items.begin(), items.end(), ref->front());
        if (it == items.end()) return unexpected(std::string("the item is not in this menu"));
        (*container)->take(static_cast<std::size_t>(it - items.begin()));
        changed = *container;
        return Json();
    }
    if (cmd == "remove_at") {
        auto container = container_arg(call, table);
        if (!container) return unexpected(std::move(container).error());
        auto position = call.arg("position", support::read_int<std::uint32_t>);
        if (!position) return unexpected(std::move(position).error());
        if (*position >= (*container)->items().size()) return Json();
        auto removed = (*container)->take(*position);
        changed = *container;
        return item_ref(*removed);
    }
    if (cmd == "items") {
        auto container = container_arg(call, table);
        if (!container) return unexpected(std::move(container).error());
        Json out = Json::array();
        for (const auto& item : (*container)->items()) out.push_back(item_ref(*item));
        return out;
    }
    if (cmd == "get") {
        auto container = container_arg(call, table);
        if (!container) return unexpected(std::move(container).error());
        auto id = call.arg("id", support::read_string);
        if (!id) return unexpected(std::move(id).error());
        auto found = (*container)->find(*id);
        return found ? item_ref(*found) : Json();
    }
    if (cmd == "popup") {
        auto container = container_arg(call, table);
        if (!container) return unexpected(std::move(container).error());
        auto window = call.optional_arg("window", support::read_string);
        if (!window) return unexpected(std::move(window).error());
        auto at = call.optional_arg("at", support::record_reader(point_spec()));
        if (!at) return unexpected(std::move(at).error());
        std::optional<MenuPoint> point;
        if (*at) point = MenuPoint{(*at)->x, (*at)->y};
        auto shown = call.app().backend().popup_menu(window->value_or(call.caller().window), menu_snapshot(**container), point);
        if (!shown) return unexpected(std::move(shown).error());
        return Json();
    }
    if (cmd == "set_as_app_menu" || cmd == "set_as_window_menu") {
        auto rid = call.arg("rid", support::read_int<ResourceId>);
        if (!rid) return unexpected(std::move(rid).error());
        auto menu = table.get<MenuNode>(*rid, *call.page());
        if (!menu || (*menu)->kind != MenuKind::menu) return unexpected(ResourceTable::not_found(*rid));
        auto& backend = call.app().backend();
        if (cmd == "set_as_app_menu") {
            if (auto shown = backend.set_window_menu(std::nullopt, menu_snapshot(**menu)); !shown)
                return unexpected(std::move(shown).error());
            auto previous = std::exchange(state.app_menu, *menu);
            return menu_ref(previous);
        }
        auto window = call.optional_arg("window", support::read_string);
        if (!window) return unexpected(std::move(window).error());
        const std::string label = window->value_or(call.caller().window);
        if (auto shown = backend.set_window_menu(label, menu_snapshot(**menu)); !shown)
            return unexpected(std::move(shown).error());
        auto& slot = state.window_menus[label];
        return menu_ref(std::exchange(slot, *menu));
    }
    if (cmd == "text" || cmd == "is_enabled") {
        auto node = item_arg(call, table);
        if (!node) return unexpected(std::move(node).error());
        return cmd == "text" ? Json((*node)->text) : Json((*node)->enabled);
    }
    if (cmd == "set_text" || cmd == "set_enabled") {
        auto node = item_arg(call, table);
        if (!node) return unexpected(std::move(node).error());
        if (cmd == "set_text") {
            auto text = call.arg("text", support::read_string);
            if (!text) return unexpected(std::move(text).error());
            (*node)->text = std::move(*text);
        } else {
            auto enabled = call.arg("enabled", support::read_bool);
            if (!enabled) return unexpected(std::move(enabled).error());
            (*node)->enabled = *enabled;
        }
        changed = *node;
        return Json();
    }
    if (cmd == "is_checked") {
        auto node = check_arg(call, table);
        if (!node) return unexpected(std::move(node).error());
        return (*node)->checked;
    }
    if (cmd == "set_checked") {
        auto node = check_arg(call, table);
        if (!node) return unexpected(std::move(node).error());
        auto checked = call.arg("checked", support::read_bool);
        if (!checked) return unexpected(std::move(checked).error());
        (*node)->checked = *checked;
        changed = *node;
        return Json();
    }
    if (cmd == "set_accelerator") {
        auto node = item_arg(call, table);
        if (!node) return unexpected(std::move(node).error());
        if ((*node)->kind == MenuKind::submenu) return unexpected(std::string("a Submenu has no accelerator"));
        auto text = call.optional_arg("accelerator", support::read_string);
        if (!text) return unexpected(std::move(text).error());
        std::optional<MenuAccelerator> acc;
        if (*text) {
            auto parsed = parse_accelerator(**text);
            if (!parsed) return unexpected(std::move(parsed).error());
            acc = std::move(*parsed);
        }
        (*node)->accelerator = std::move(acc);
        changed = *node;
        return Json();
    }
    if (cmd == "set_icon") {
        auto node = item_arg(call, table);
        if (!node) return unexpected(std::move(node).error());
        if ((*node)->kind != MenuKind::icon && (*node)->kind != MenuKind::submenu)
            return unexpected("a " + std::string(menu_kind_name((*node)->kind)) + " has no icon");
        auto icon = call.optional_arg("icon", support::read_int<ResourceId>);
        if (!icon) return unexpected(std::move(icon).error());
        std::shared_ptr<const MenuIcon> pixels;
        if (*icon) {
            auto image = table.get<Image>(**icon, *call.page());
            if (!image) return unexpected(std::move(image).error());
            pixels = menu_icon(**image);
        }
        (*node)->icon = std::move(pixels);
        changed = *node;
        return Json();
    }
    // The application and help menus of the macOS menu bar: nothing to do here.
    if (cmd == "set_as_windows_menu_for_nsapp" || cmd == "set_as_help_menu_for_nsapp") return Json();
    return unexpected(std::string());
}

}  // namespace

bool menu_commands(Invoke& call) {
    static constexpr std::string_view commands[] = {
        "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "is_checked",
        "set_checked", "set_accelerator", "set_icon", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"};
    if (std::find(std::begin(commands), std::end(commands), call.command()) == std::end(commands)) return false;
    auto app = call.app();
    auto& state = app.state<MenuState>();
    std::shared_ptr<MenuNode> changed;
    auto result = run(call, *resource_table(app), state, changed);
    if (!result) return call.reject(result.error()), true;
    // A change to any menu is shown at once in the menu bars that hold it.
    if (changed) refresh(app, state, *changed);
    call.resolve(*result);
    return true;
}

support::Expected<void, std::string> manage_menus(AppHandle app, const Json&) {
    app.manage(std::make_shared<MenuState>());
    return {};
}

}  // namespace zorbel::shell
