// The plugin "sse": server-sent-events connections opened by a page, one per channel id, whose events
// reach the page channel that page registered under that id. Its state, error, and plugin hooks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "plugins/sse/transfer_engine.hpp"
#include "runtime/channel.hpp"
#include "runtime/mutex.hpp"
#include "shell/app.hpp"
#include "shell/invoke.hpp"
#include "shell/page_channel.hpp"
#include "shell/page_scope.hpp"
#include "shell/plugin.hpp"

namespace zorbel::sse {

template <class T = void>
using Task = runtime::Task<T>;

// A cancel message carries no value.
using CancelSender = runtime::Sender<std::monostate>;
using CancelReceiver = runtime::Receiver<std::monostate>;

// Both tables are keyed by the channel as the program knows it (shell::ChannelKey): the calling page
// and the number it gave the channel. A page names its channels by number alone, so each command
// looks up the number under its own page, and another page's channels are unknown to it.

// A connection's entry: its cancel sender, the serial that tells this connection's entry from that of
// a later connection started under the same channel, and the hook that cancels it when the page that
// started it goes (dropped with the entry).
struct ConnectionEntry {
    std::uint64_t serial = 0;
    CancelSender cancel;
    shell::PageScope::Hook page_gone;
};
// A registered listener: the page channel, and the hook that removes the entry when its page goes.
struct Listener {
    std::shared_ptr<shell::Channel> channel;
    shell::PageScope::Hook page_gone;
};
using ConnectionMap = std::unordered_map<shell::ChannelKey, ConnectionEntry, shell::ChannelKeyHash>;
using ListenerMap = std::unordered_map<shell::ChannelKey, Listener, shell::ChannelKeyHash>;
using Connections = std::shared_ptr<runtime::AsyncMutex<ConnectionMap>>;
using Listeners = std::shared_ptr<runtime::AsyncMutex<ListenerMap>>;

struct SseState {
    Connections connections;
    Listeners listeners;
    // The HTTP client every connection shares; its thread starts with the first stream.
    std::shared_ptr<TransferEngine> engine;
};

Connections new_connection_map();
Listeners new_listener_map();

// A failure of "start_sse"; the page receives its text as it is.
struct SseError {
    std::string message;
    const std::string& display() const { return message; }
};

// The argument "config" of "start_sse".
struct SseConfig {
    std::string url;
    std::optional<std::vector<Header>> headers;
};

// The plugin as the application registers it, with the default engine options; tests pass their own.
shell::Plugin plugin_init(EngineOptions engine = {});

// Serves "registerListener", "removeListener", "start_sse" and "stop_sse", each as a task on the
// shell's runtime; any other name is left to the shell's not-found answer.
bool plugin_invoke_handler(shell::Invoke& call);

// Builds the state, whose transfer engine takes `engine`. The configuration is unused.
support::Expected<void, std::string> plugin_setup(shell::AppHandle app, const shell::Json& config,
                                                  EngineOptions engine);

}  // namespace zorbel::sse
