// The recorder's one page listener and the messages it carries: {"data": <value>, "type": <kind>},
// kinds "volume", "status" and "data".
#pragma once

#include <string_view>

#include "plugins/recorder/plugin/state.hpp"
#include "shell/invoke.hpp"

namespace zorbel::recorder {

using shell::Json;

// The channel replaces the one registered before; the event text has no use.
void register_listener(ListenerSlot& slot, shell::Channel channel);
void remove_listener(ListenerSlot& slot);

// Writes the message as compact JSON (keys in byte order, so "data" comes first) and sends it. A
// failure is written to standard error and goes no further. The caller holds the slot's lock.
void emit_message(const shell::Channel& channel, std::string_view kind, Json data);

// Sends `data` as a message of `kind` when a listener is registered; nothing otherwise.
void notify_listener(ListenerSlot& slot, std::string_view kind, Json data);

// A session's result callback: each recognition result goes to the listener registered when it
// arrives, as a "data" message.
void forward_asr_result(ListenerSlot& slot, Json value);

}  // namespace zorbel::recorder
