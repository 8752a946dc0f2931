// The window group: what a page may ask about windows and monitors, and the few changes it may make
// (close, hide, show, the task-bar and capture flags). A command without `label` means the caller's own
// window. Arguments are read before the window is looked up, so an argument error wins over
// "window not found".
#include <algorithm>
#include <array>
#include <utility>

#include "shell/app.hpp"
#include "shell/core/window_groups.hpp"
#include "shell/core/window_json.hpp"
#include "support/json_read.hpp"

namespace zorbel::shell {

namespace {

constexpr const char* window_not_found = "window not found";

using FlagOf = bool WindowFacts::*;
constexpr std::array<std::pair<std::string_view, FlagOf>, 12> flag_queries{{
    {"is_fullscreen", &WindowFacts::fullscreen},
    {"is_minimized", &WindowFacts::minimized},
    {"is_maximized", &WindowFacts::maximized},
    {"is_focused", &WindowFacts::focused},
    {"is_decorated", &WindowFacts::decorated},
    {"is_resizable", &WindowFacts::resizable},
    {"is_maximizable", &WindowFacts::maximizable},
    {"is_minimizable", &WindowFacts::minimizable},
    {"is_closable", &WindowFacts::closable},
    {"is_visible", &WindowFacts::visible},
    {"is_enabled", &WindowFacts::enabled},
    {"is_always_on_top", &WindowFacts::always_on_top},
}};

constexpr std::array<std::pair<std::string_view, WindowChange>, 4> plain_changes{{
    {"close", WindowChange::Close},
    {"hide", WindowChange::Hide},
    {"show", WindowChange::Show},
    {"internal_toggle_maximize", WindowChange::ToggleMaximize},
}};

constexpr std::array<std::pair<std::string_view, WindowChange>, 2> flag_changes{{
    {"set_skip_taskbar", WindowChange::SetSkipTaskbar},
    {"set_content_protected", WindowChange::SetContentProtected},
}};

// The queries besides the flags.
constexpr std::array<std::string_view, 12> other_queries{
    "title",        "inner_position", "outer_position",   "inner_size",         "outer_size",        "scale_factor",
    "theme",        "current_monitor", "primary_monitor", "available_monitors", "monitor_from_point", "cursor_position",
};

template <class T, std::size_t N>
const T* find_command(const std::array<std::pair<std::string_view, T>, N>& table, std::string_view name) {
    for (const auto& [command, value] : table)
        if (command == name) return &value;
    return nullptr;
}

// The monitor whose area holds the physical point; none when the point is off every monitor.
std::optional<MonitorFacts> monitor_at(const std::vector<MonitorFacts>& monitors, double x, double y) {
    for (const auto& m : monitors) {
        const double left = m.position.x, top = m.position.y;
        if (x >= left && x < left + m.size.width && y >= top && y < top + m.size.height) return m;
    }
    return std::nullopt;
}

Json theme_json(const std::optional<Theme>& theme) {
    if (!theme) return nullptr;
    return *theme == Theme::Dark ? "dark" : "light";
}

// Answers a query that reads the window's own facts; false when `name` is not one.
bool answer_fact_query(const Invoke& call, std::string_view name, const WindowFacts& facts) {
    if (auto flag = find_command(flag_queries, name)) call.resolve(facts.**flag);
    else if (name == "title") call.resolve(facts.title);
    else if (name == "inner_position") call.resolve(position_json(facts.inner_position));
    else if (name == "outer_position") call.resolve(position_json(facts.outer_position));
    else if (name == "inner_size") call.resolve(size_json(facts.inner_size));
    else if (name == "outer_size") call.resolve(size_json(facts.outer_size));
    else if (name == "scale_factor") call.resolve(facts.scale_factor);
    else if (name == "theme") call.resolve(theme_json(facts.theme));
    else if (name == "current_monitor") call.resolve(monitor_json(facts.monitor));
    else return false;
    return true;
}

}  // namespace

bool window_commands(Invoke& call) {
    const std::string& name = call.command();
    Backend& backend = call.app().backend();
    if (name == "get_all_windows") {
        call.resolve(backend.window_labels());
        return true;
    }

    const bool known = find_command(flag_queries, name) || find_command(plain_changes, name) ||
                       find_command(flag_changes, name) ||
                       std::find(other_queries.begin(), other_queries.end(), name) != other_queries.end();
    // Not this group's: the shell answers "Command <name> not found".
    if (!known) return false;

    auto label = target_label(call, call.caller().window);
    if (!label) {
        call.reject(label.error());
        return true;
    }

    if (auto change = find_command(plain_changes, name)) {
        if (backend.change_window(*label, *change)) call.resolve(nullptr);
        else call.reject(window_not_found);
        return true;
    }
    if (auto change = find_command(flag_changes, name)) {
        auto value = call.arg("value", support::read_bool);
        if (!value) call.reject(value.error());
        else if (backend.change_window(*label, *change, *value)) call.resolve(nullptr);
        else call.reject(window_not_found);
        return true;
    }

    // Every other command reads; the window must exist even where the answer is the display's.
    std::optional<std::pair<double, double>> point;
    if (name == "monitor_from_point") {
        auto x = call.arg("x", support::read_f64);
        auto y = call.arg("y", support::read_f64);
        if (!x || !y) {
            call.reject(!x ? x.error() : y.error());
            return true;
        }
        point.emplace(*x, *y);
    }
    auto facts = backend.window_facts(*label);
    if (!facts) {
        call.reject(window_not_found);
        return true;
    }
    if (answer_fact_query(call, name, *facts)) return true;
    if (point) call.resolve(monitor_json(monitor_at(backend.monitors(), point->first, point->second)));
    else if (name == "primary_monitor") call.resolve(monitor_json(backend.primary_monitor()));
    else if (name == "available_monitors") {
        Json list = Json::array();
        for (const auto& m : backend.monitors()) list.push_back(monitor_json(m));
        call.resolve(list);
    } else if (name == "cursor_position") {
        if (auto at = backend.cursor_position()) call.resolve(position_json(*at));
        else call.reject("the display does not report the pointer's position");
    }
    return true;
}

}  // namespace zorbel::shell
