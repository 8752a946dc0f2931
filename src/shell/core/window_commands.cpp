// The window group: what a page may ask about windows and monitors, and the few changes it may make
// (close, hide, show, the task-bar and capture flags). A command without `label` means the caller's own
// window. Arguments are read before the window is looked up, so an argument error wins over
// "window not found".
#include "shell/app.hpp"
#include "shell/command_table.hpp"
#include "shell/core/window_groups.hpp"
#include "shell/core/window_json.hpp"
#include "support/json_read.hpp"

namespace zorbel::shell {

namespace {

constexpr const char* window_not_found = "window not found";

// The window the call names in `label`, the caller's own when absent.
support::Expected<std::string, std::string> window_label(const Invoke& call) {
    // Unlike the web-view group, the fallback is the caller's window label, not its web view's.
    return target_label(call, call.caller().window);
}

// The monitor whose area holds the physical point; none when the point is off every monitor.
std::optional<MonitorFacts> monitor_at(const std::vector<MonitorFacts>& monitors, double x, double y) {
    // The area is half-open: for a 1920-pixel-wide monitor at x 0, the point x 1920 is off it and
    // belongs to a monitor starting at 1920; where areas overlap, the first monitor in the back
    // end's list wins.
    for (const auto& m : monitors) {
        const double left = m.position.x, top = m.position.y;
        if (x >= left && x < left + m.size.width && y >= top && y < top + m.size.height) return m;
    }
    return std::nullopt;
}

// Takes no arguments, so it never fails; the labels are answered as a JSON array of strings.
void get_all_windows(Invoke& call) { call.resolve(call.app().backend().window_labels()); }

// A false from change_window is read as an unknown label, so every failed change answers "window
// not found".
void answer_change(const Invoke& call, bool changed) {
    if (changed) call.resolve(nullptr);
    else call.reject(window_not_found);
}

template <WindowChange change>
void plain_change(Invoke& call) {
    auto label = window_label(call);
    if (!label) return call.reject(label.error());
    // Only a label is read, so a stray argument such as `value` is ignored rather than rejected.
    answer_change(call, call.app().backend().change_window(*label, change));
}

template <WindowChange change>
void flag_change(Invoke& call) {
    // The label is read before `value`, so a non-string label is reported even when `value` is
    // missing or not a boolean; the boolean reaches change_window as its third argument.
    auto args = call.args(window_label, arg("value", support::read_bool));
    if (!args) return call.reject(args.error());
    const auto& [label, value] = *args;
    answer_change(call, call.app().backend().change_window(label, change, value));
}

// A query answered once the window is found, also where the answer is the display's.
using FactAnswer = void (*)(const Invoke& call, const WindowFacts& facts);

// The window's facts are fetched once and the answer works from that one snapshot, so one answer's
// fields never mix two moments of the window.
template <FactAnswer answer>
void query(Invoke& call) {
    auto label = window_label(call);
    if (!label) return call.reject(label.error());
    auto facts = call.app().backend().window_facts(*label);
    if (!facts) return call.reject(window_not_found);
    answer(call, *facts);
}

// The member pointer picks one boolean field of WindowFacts, so each is_* command is this one
// function with a different field.
template <bool WindowFacts::*flag>
void flag_of(const Invoke& call, const WindowFacts& facts) { call.resolve(facts.*flag); }

void title(const Invoke& call, const WindowFacts& facts) { call.resolve(facts.title); }
void inner_position(const Invoke& call, const WindowFacts& facts) { call.resolve(position_json(facts.inner_position)); }
void outer_position(const Invoke& call, const WindowFacts& facts) { call.resolve(position_json(facts.outer_position)); }
void inner_size(const Invoke& call, const WindowFacts& facts) { call.resolve(size_json(facts.inner_size)); }
void outer_size(const Invoke& call, const WindowFacts& facts) { call.resolve(size_json(facts.outer_size)); }
void scale_factor(const Invoke& call, const WindowFacts& facts) { call.resolve(facts.scale_factor); }
void current_monitor(const Invoke& call, const WindowFacts& facts) { call.resolve(monitor_json(facts.monitor)); }

// No reported theme answers null; any theme other than Dark answers "light".
void theme(const Invoke& call, const WindowFacts& facts) {
    if (!facts.theme) call.resolve(nullptr);
    else call.resolve(*facts.theme == Theme::Dark ? "dark" : "light");
}

// Run through query, so an unknown label still rejects with "window not found" although the answer
// ignores the window.
void primary_monitor(const Invoke& call, const WindowFacts&) {
    call.resolve(monitor_json(call.app().backend().primary_monitor()));
}

void available_monitors(const Invoke& call, const WindowFacts&) {
    Json list = Json::array();
    for (const auto& m : call.app().backend().monitors()) list.push_back(monitor_json(m));
    call.resolve(list);
}

// The back end may not know the pointer's position, and then the call rejects rather than
// answering null.
void cursor_position(const Invoke& call, const WindowFacts&) {
    if (auto at = call.app().backend().cursor_position()) call.resolve(position_json(*at));
    else call.reject("the display does not report the pointer's position");
}

// Reads label, x, then y; checks the window exists before it looks at monitors, and answers null
// when the point lies on no monitor.
void monitor_from_point(Invoke& call) {
    auto args = call.args(window_label, arg("x", support::read_f64), arg("y", support::read_f64));
    if (!args) return call.reject(args.error());
    const auto& [label, x, y] = *args;
    Backend& backend = call.app().backend();
    if (!backend.window_facts(label)) return call.reject(window_not_found);
    call.resolve(monitor_json(monitor_at(backend.monitors(), x, y)));
}

// Each entry pairs the name a page calls with its handler; the same template serves several names,
// with only its template argument differing.
constexpr Command<CommandHandler> commands[] = {
    {"get_all_windows", get_all_windows},
    {"close", plain_change<WindowChange::Close>},
    {"hide", plain_change<WindowChange::Hide>},
    {"show", plain_change<WindowChange::Show>},
    {"internal_toggle_maximize", plain_change<WindowChange::ToggleMaximize>},
    {"set_skip_taskbar", flag_change<WindowChange::SetSkipTaskbar>},
    {"set_content_protected", flag_change<WindowChange::SetContentProtected>},
    {"is_fullscreen", query<flag_of<&WindowFacts::fullscreen>>},
    {"is_minimized", query<flag_of<&WindowFacts::minimized>>},
    {"is_maximized", query<flag_of<&WindowFacts::maximized>>},
    {"is_focused", query<flag_of<&WindowFacts::focused>>},
    {"is_decorated", query<flag_of<&WindowFacts::decorated>>},
    {"is_resizable", query<flag_of<&WindowFacts::resizable>>},
    {"is_maximizable", query<flag_of<&WindowFacts::maximizable>>},
    {"is_minimizable", query<flag_of<&WindowFacts::minimizable>>},
    {"is_closable", query<flag_of<&WindowFacts::closable>>},
    {"is_visible", query<flag_of<&WindowFacts::visible>>},
    {"is_enabled", query<flag_of<&WindowFacts::enabled>>},
    {"is_always_on_top", query<flag_of<&WindowFacts::always_on_top>>},
    {"title", query<title>},
    {"inner_position", query<inner_position>},
    {"outer_position", query<outer_position>},
    {"inner_size", query<inner_size>},
    {"outer_size", query<outer_size>},
    {"scale_factor", query<scale_factor>},
    {"theme", query<theme>},
    {"current_monitor", query<current_monitor>},
    {"primary_monitor", query<primary_monitor>},
    {"available_monitors", query<available_monitors>},
    {"cursor_position", query<cursor_position>},
    {"monitor_from_point", monitor_from_point},
};

}  // namespace

// Unlike webview_group and resources_group, this passes no state type to command_group.
Plugin window_group() { return command_group("window", commands); }

}  // namespace zorbel::shell
