#include "shell/core/event_commands.hpp"

#include "shell/app.hpp"
#include "shell/core/events.hpp"
#include "support/json_read.hpp"

namespace zorbel::shell {

namespace {

// The event name of a call: a string that passes check_event_name.
support::Expected<std::string, std::string> event_arg(const Invoke& call) {
    auto event = call.arg("event", support::read_string);
    if (!event) return event;
    if (auto name = check_event_name(*event); !name) return support::unexpected(std::move(name).error());
    return event;
}

// Every command answers at once on the main thread; a failed argument rejects the call with its text.
bool event_commands(Invoke& call) {
    EventBus& bus = call.app().state<EventBus>();
    const auto& cmd = call.command();
    if (cmd == "listen") {
        auto event = event_arg(call);
        auto target = event ? call.arg("target", read_event_target) : support::unexpected(std::string());
        auto handler = target ? call.channel_arg("handler") : support::unexpected(std::string());
        if (!event) call.reject(event.error());
        else if (!target) call.reject(target.error());
        else if (!handler) call.reject(handler.error());
        else if (auto id = bus.listen(std::move(*event), std::move(*target), std::move(*handler), *call.page()))
            call.resolve(*id);
        else call.reject(id.error());
    } else if (cmd == "unlisten") {
        auto event = event_arg(call);
        auto id = event ? call.arg("eventId", support::read_int<std::uint32_t>) : support::unexpected(std::string());
        if (!event) call.reject(event.error());
        else if (!id) call.reject(id.error());
        else {
            bus.unlisten(*event, *id, call.page()->id());
            call.resolve(nullptr);
        }
    } else if (cmd == "emit" || cmd == "emit_to") {
        const bool addressed = cmd == "emit_to";
        auto target = addressed ? call.arg("target", read_event_target)
                                : support::Expected<EventTarget, std::string>(EventTarget{});
        auto event = target ? event_arg(call) : support::unexpected(std::string());
        // Where the call holds it: a large payload is not copied before it is written once for all listeners.
        auto payload = event ? call.optional_arg("payload", support::read_any) : support::unexpected(std::string());
        if (!target) call.reject(target.error());
        else if (!event) call.reject(event.error());
        else if (!payload) call.reject(payload.error());
        else {
            static const Json none;
            const Json* given = payload->value_or(nullptr);
            bus.emit(*event, given ? *given : none, addressed ? &*target : nullptr);
            call.resolve(nullptr);
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace

Plugin event_group() {
    Plugin plugin;
    plugin.name = "event";
    plugin.invoke_handler = event_commands;
    plugin.setup = [](AppHandle app, const Json&) -> support::Expected<void, std::string> {
        app.manage(std::make_shared<EventBus>());
        return {};
    };
    return plugin;
}

}  // namespace zorbel::shell
