/*
 * Page commands of the event group. Each handler reads its arguments through call.args and rejects
 * with the first failure's text, then works on the application's EventBus and answers the call.
 * event_arg's name check applies to all four commands, so a page can neither listen to nor emit a
 * name that the native emit would refuse.
 */
#include "shell/core/event_commands.hpp"

#include "shell/app.hpp"
#include "shell/command_table.hpp"
#include "shell/core/events.hpp"
#include "support/json_read.hpp"

namespace zorbel::shell {

namespace {

// The event name of a call: a string that passes check_event_name.
support::Expected<std::string, std::string> event_arg(const Invoke& call) {
    auto event = call.arg("event", support::read_string);
    if (!event) return event;
    // check_event_name has a void success type, so its error text is moved into a new unexpected
    // of this function's type.
    if (auto name = check_event_name(*event); !name) return support::unexpected(std::move(name).error());
    return event;
}

// Every command answers at once on the main thread; a failed argument rejects the call with its text.

void listen(Invoke& call) {
    auto args = call.args(event_arg, arg("target", read_event_target), channel_arg("handler"));
    if (!args) return call.reject(args.error());
    auto& [event, target, handler] = *args;
    // The listener is tied to the calling page's scope and leaves when that page goes.
    auto id = call.app().state<EventBus>().listen(std::move(event), std::move(target), std::move(handler), *call.page());
    if (id) call.resolve(*id);
    else call.reject(id.error());
}

void unlisten(Invoke& call) {
    auto args = call.args(event_arg, arg("eventId", support::read_int<std::uint32_t>));
    if (!args) return call.reject(args.error());
    const auto& [event, id] = *args;
    // Passing the caller's page id keeps a page from removing another page's listener; the bus's
    // boolean is not reported, so an unknown id still resolves null.
    call.app().state<EventBus>().unlisten(event, id, call.page()->id());
    call.resolve(nullptr);
}

// `target` is null for emit, which reaches every listener.
void emit_event(const Invoke& call, const std::string& event, const std::optional<const Json*>& payload,
                const EventTarget* target) {
    // A missing payload is sent as JSON null.
    static const Json none;
    const Json* given = payload.value_or(nullptr);
    call.app().state<EventBus>().emit(event, given ? *given : none, target);
    call.resolve(nullptr);
}

void emit_to_all(Invoke& call) {
    auto args = call.args(event_arg, optional_arg("payload", support::read_any));
    if (!args) return call.reject(args.error());
    const auto& [event, payload] = *args;
    emit_event(call, event, payload, nullptr);
}

void emit_to_target(Invoke& call) {
    // emit_to reads its target before the event name.
    auto args = call.args(arg("target", read_event_target), event_arg, optional_arg("payload", support::read_any));
    if (!args) return call.reject(args.error());
    const auto& [target, event, payload] = *args;
    emit_event(call, event, payload, &target);
}

constexpr Command<CommandHandler> commands[] = {
    {"listen", listen},
    {"unlisten", unlisten},
    {"emit", emit_to_all},
    {"emit_to", emit_to_target},
};

}  // namespace

Plugin event_group() { return command_group<EventBus>("event", commands); }

}  // namespace zorbel::shell
