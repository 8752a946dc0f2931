#include "plugins/sse/operations.hpp"

#include <atomic>

#include <nlohmann/json.hpp>

#include "support/log_line.hpp"
#include "runtime/select.hpp"

namespace zorbel::sse {

namespace {
std::atomic<std::uint64_t> connection_serials{1};
}

std::string SseEvent::to_json() const {
    nlohmann::ordered_json json;
    json["event"] = event;
    json["data"] = data;
    json["id"] = id ? nlohmann::ordered_json(*id) : nlohmann::ordered_json(nullptr);
    // Server texts are checked UTF-8 and the program's own are ASCII; replacing keeps this total anyway.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// Removes the listener of `channel`, whose page went.
Task<void> remove_page_listener(std::weak_ptr<runtime::AsyncMutex<ListenerMap>> weak, shell::ChannelKey channel) {
    auto listeners = weak.lock();
    if (!listeners) co_return;
    auto map = co_await listeners->lock();
    map->erase(channel);
}

}  // namespace

Task<void> register_listener(const SseState& state, const std::string& event, shell::Channel handler,
                             shell::PageScope& page, shell::WeakAppHandle app) {
    auto listeners = co_await state.listeners->lock();
    auto channel = std::make_shared<shell::Channel>(std::move(handler));
    const auto key = channel->key();
    // The clean-up runs on the main thread, which never waits for the map's lock: a task does it.
    auto hook = page.on_gone([app = std::move(app), weak = std::weak_ptr(state.listeners), key] {
        if (auto live = app.lock()) live->spawn(remove_page_listener(weak, key));
    });
    if (!hook) co_return;  // the page went before its call ran
    (*listeners)[key] = Listener{std::move(channel), std::move(*hook)};
    support::log_line(stdout, "Registered listener for event: " + event);
}

Task<void> remove_listener(const SseState& state, shell::ChannelKey channel) {
    auto listeners = co_await state.listeners->lock();
    listeners->erase(channel);
    support::log_line(stdout, "Removed listener with channel id: " + std::to_string(channel.number));
}

Task<support::Expected<void, SseError>> start_sse(const SseState& state, runtime::Runtime& rt, SseConfig config,
                                                  shell::ChannelKey channel, std::shared_ptr<shell::PageScope> page) {
    auto request = StreamRequest::make(config.url, config.headers.value_or(std::vector<Header>{}));
    if (!request) co_return support::unexpected(SseError{"expected a cloneable request"});
    EventSource source(state.engine, std::move(*request));

    auto [cancel_tx, cancel_rx] = runtime::bounded<std::monostate>(1);
    const auto serial = connection_serials.fetch_add(1);
    {
        auto connections = co_await state.connections->lock();
        // The page's clean-up wakes the connection; it holds a copy of the sender, which goes with the
        // entry (the hook is part of it), so dropping the entry still closes the channel.
        auto hook = page->on_gone([wake = cancel_tx]() mutable { wake.try_send(std::monostate{}); });
        if (!hook) co_return support::Expected<void, SseError>{};  // the page went before its call ran
        // Replacing an entry drops the earlier sender, which cancels the earlier connection.
        (*connections)[channel] = ConnectionEntry{serial, std::move(cancel_tx), std::move(*hook)};
    }
    rt.spawn(run_sse_connection(std::move(source), std::move(cancel_rx), state.listeners, state.connections,
                                channel, serial, std::move(page)));
    co_return support::Expected<void, SseError>{};
}

Task<void> stop_sse(const SseState& state, shell::ChannelKey channel) {
    auto connections = co_await state.connections->lock();
    auto entry = connections->extract(channel);
    if (entry) {
        // The slot is free: this sender is the channel's only one and sends at most once.
        std::monostate cancel;
        co_await entry.mapped().cancel.send(cancel);
    }
}  // the sender goes with `entry`, closing the channel

Task<void> send_sse_event(Listeners listeners, shell::ChannelKey channel, SseEvent event) {
    auto map = co_await listeners->lock();
    auto it = map->find(channel);
    if (it == map->end()) {
        support::log_line(stdout, "No listener found for channel_id: " + std::to_string(channel.number));
        co_return;
    }
    if (auto sent = it->second.channel->send(event.to_json()); !sent)
        support::log_line(stderr, "Failed to send SSE event for channel_id " + std::to_string(channel.number) + ": " +
                                      sent.error());
}

Task<void> emit_sse_event(Listeners listeners, shell::ChannelKey channel, const std::string& event,
                          const std::string& data, const std::string& id) {
    SseEvent message{event, data, id};
    co_await send_sse_event(std::move(listeners), channel, std::move(message));
}

Task<void> run_sse_connection(EventSource source, CancelReceiver cancel, Listeners listeners,
                              Connections connections, shell::ChannelKey channel, std::uint64_t serial,
                              std::shared_ptr<shell::PageScope> page) {
    const std::string id_text = std::to_string(channel.number);
    std::atomic<std::uint64_t> counter{0};
    auto next_event_id = [&counter] { return std::to_string(counter.fetch_add(1)); };

    source.open();
    for (bool running = true; running;) {
        // The cancel side is listed first: when both are ready it wins, so after "stop_sse" no
        // buffered event reaches the page ahead of the cancellation event.
        auto outcome = co_await runtime::select(cancel, source.items());
        // Once its page has gone, the stream ends without sending anything more.
        if (page->gone()) {
            support::log_line(stdout, "SSE connection closed with its page for channel_id: " + id_text);
            break;
        }
        if (outcome.index() == 0) {
            support::log_line(stdout, "SSE connection cancelled for channel_id: " + id_text);
            const std::string event = "sse-connection-cancelled", data = "SSE connection was cancelled",
                              id = next_event_id();
            co_await emit_sse_event(listeners, channel, event, data, id);
            break;
        }
        auto& item = std::get<1>(outcome);
        if (!item) item.emplace(StreamFailure{"Stream ended"});  // the engine never closes a live stream's queue
        else source.taken(*item);

        // Events are built as named values before each co_await: temporaries inside a co_await
        // expression are not reliably destroyed once by GCC 12.
        if (std::holds_alternative<Opened>(*item)) {
            support::log_line(stdout, "SSE connection opened for channel_id: " + id_text);
            SseEvent open{"open", "Connection opened", next_event_id()};
            co_await send_sse_event(listeners, channel, std::move(open));
        } else if (auto* server_event = std::get_if<ServerEvent>(&*item)) {
            SseEvent message{std::move(server_event->event), std::move(server_event->data), std::string(server_event->id.view())};
            co_await send_sse_event(listeners, channel, std::move(message));
        } else {
            const auto& text = std::get<StreamFailure>(*item).text;
            support::log_line(stderr, "SSE error for channel_id " + id_text + ": " + text);
            const std::string event = "sse-event-error", data = "SSE error: " + text, id = next_event_id();
            co_await emit_sse_event(listeners, channel, event, data, id);
            running = false;
        }
    }

    {
        auto map = co_await connections->lock();
        // Only this connection's own entry: a later "start_sse" under the same id keeps its connection.
        if (auto it = map->find(channel); it != map->end() && it->second.serial == serial) map->erase(it);
        support::log_line(stdout, "Cleaned up SSE connection for channel_id: " + id_text);
    }
}

}  // namespace zorbel::sse
