// The operations of the "sse" plugin on its state, and the task that reads one event stream and
// forwards its events to the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/sse/event_source.hpp"
#include "plugins/sse/lib.hpp"

namespace zorbel::sse {

// The message a page channel receives: {"event","data","id"} in this order.
struct SseEvent {
    std::string event;
    std::string data;
    std::optional<std::string> id;
    std::string to_json() const;
};

// Registers `handler` for the page `page` under its key; when the page goes, the entry is removed by a
// task on `app`'s runtime. Nothing is registered for a page that has gone already.
Task<void> register_listener(const SseState& state, const std::string& event, shell::Channel handler,
                             shell::PageScope& page, shell::WeakAppHandle app);
Task<void> remove_listener(const SseState& state, shell::ChannelKey channel);
// Opens the stream and starts its connection task on `rt`; replies before anything is sent. The stream
// belongs to `page` (whose id `channel` carries): it ends, without a further event, when the page goes.
Task<support::Expected<void, SseError>> start_sse(const SseState& state, runtime::Runtime& rt, SseConfig config,
                                                  shell::ChannelKey channel, std::shared_ptr<shell::PageScope> page);
Task<void> stop_sse(const SseState& state, shell::ChannelKey channel);

// Sends one event to the listener of `channel`; a missing listener or a refused send is logged.
Task<void> send_sse_event(Listeners listeners, shell::ChannelKey channel, SseEvent event);
Task<void> emit_sse_event(Listeners listeners, shell::ChannelKey channel, const std::string& event,
                          const std::string& data, const std::string& id);

// Reads one stream until it fails, ends, is cancelled or its page goes, then removes its own
// `connections` entry. Its log lines name the channel by the page's number.
Task<void> run_sse_connection(EventSource source, CancelReceiver cancel, Listeners listeners,
                              Connections connections, shell::ChannelKey channel, std::uint64_t serial,
                              std::shared_ptr<shell::PageScope> page);

}  // namespace zorbel::sse
