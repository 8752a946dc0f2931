// A command group's dispatch: one table of {name, handler} rows that the group's invoke handler reads,
// and whose names the plugin also lists, so that the access catalogue can be held against them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shell/app.hpp"
#include "shell/invoke.hpp"
#include "shell/plugin.hpp"

namespace zorbel::shell {

// The handler of most groups: it answers the call, now or later (moving the call away when later).
using CommandHandler = void (*)(Invoke&);

template <class Handler>
struct Command {
    std::string_view name;
    Handler handler;
};

template <class Handler, std::size_t N>
constexpr const Handler* find_command(const Command<Handler> (&table)[N], std::string_view name) {
    for (const auto& row : table)
        if (row.name == name) return &row.handler;
    return nullptr;
}

template <class Handler, std::size_t N>
std::vector<std::string_view> command_names(const Command<Handler> (&table)[N]) {
    std::vector<std::string_view> names;
    names.reserve(N);
    for (const auto& row : table) names.push_back(row.name);
    return names;
}

// Runs the row that the call's command names through `run(handler, call)`. False when no row names it:
// the call is left untouched and the shell answers "Command <name> not found".
template <class Handler, std::size_t N, class Run>
bool dispatch_command(const Command<Handler> (&table)[N], Invoke& call, Run&& run) {
    const Handler* handler = find_command(table, call.command());
    if (!handler) return false;
    std::invoke(std::forward<Run>(run), *handler, call);
    return true;
}

template <std::size_t N>
bool dispatch_command(const Command<CommandHandler> (&table)[N], Invoke& call) {
    return dispatch_command(table, call, [](CommandHandler handler, Invoke& c) { handler(c); });
}

// The plugin of a built-in group: `name`, dispatch through `table` (of static storage) with `run`, its
// names listed; a group that keeps `State` in the application puts a new one in place at set-up.
template <class State = void, class Handler, std::size_t N, class Run>
Plugin command_group(std::string name, const Command<Handler> (&table)[N], Run run) {
    Plugin plugin;
    plugin.name = std::move(name);
    plugin.invoke_handler = [&table, run](Invoke& call) { return dispatch_command(table, call, run); };
    plugin.commands = command_names(table);
    if constexpr (!std::is_void_v<State>) {
        plugin.setup = [](AppHandle app, const Json&) -> support::Expected<void, std::string> {
            app.manage(std::make_shared<State>());
            return {};
        };
    }
    return plugin;
}

template <class State = void, std::size_t N>
Plugin command_group(std::string name, const Command<CommandHandler> (&table)[N]) {
    return command_group<State>(std::move(name), table, [](CommandHandler handler, Invoke& c) { handler(c); });
}

}  // namespace zorbel::shell
