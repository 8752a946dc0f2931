// Events between pages and native code: listeners that pages register through the event group (each
// delivering to a page channel), and the emit calls that reach them, from a page or from the shell's
// own code (emit / emit_to below, callable from any thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/page_channel.hpp"
#include "support/expected.hpp"

namespace zorbel::shell {

using Json = nlohmann::json;
class AppHandle;

// Whom a listener listens as, or whom an emit_to addresses.
struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
    Kind kind = Kind::Any;
    std::string label;  // empty for Any and App

    bool operator==(const EventTarget&) const = default;
};

// Reads {"kind": "Any" | "AnyLabel" | "App" | "Window" | "Webview" | "WebviewWindow", "label"?};
// every kind but Any and App needs its label.
support::Expected<EventTarget, std::string> read_event_target(const Json& value);

// Event names hold only ASCII letters, digits, "-", "/", ":" and "_".
support::Expected<void, std::string> check_event_name(std::string_view event);

// Whether an emit_to addressed to `to` reaches a listener registered as `listener`. A listener of Any
// hears everything; one of AnyLabel hears whatever is addressed to its label; otherwise kind and label
// match exactly. An emit_to AnyLabel reaches every listener of that label, whatever its kind.
bool event_reaches(const EventTarget& to, const EventTarget& listener);

// The listeners of one application. Thread-safe. Listeners whose page has gone (closed web view,
// new document) are dropped the next time the bus is used, and at once when a delivery fails.
class EventBus {
public:
    // Registers a listener and returns its id (1, 2, ...; never reused within a launch).
    std::uint32_t listen(std::string event, EventTarget target, Channel handler);
    // Removes listener `id` of `event`; false when there was none.
    bool unlisten(std::string_view event, std::uint32_t id);
    // Sends {"event", "id", "payload"} to every listener of `event` that `to` reaches (all of them when
    // `to` is null) and returns how many received it.
    std::size_t emit(std::string_view event, const Json& payload, const EventTarget* to);
    // Listeners of `event` whose page is still there.
    std::size_t listener_count(std::string_view event);

private:
    struct Listener {
        std::uint32_t id;
        EventTarget target;
        std::shared_ptr<const Channel> channel;
    };
    // Moves the listeners of gone pages into `dropped`, which the caller destroys after unlocking:
    // a channel's end notice goes to its page from its destructor.
    void sweep(std::vector<Listener>& dropped);

    std::mutex mutex_;
    std::map<std::string, std::vector<Listener>, std::less<>> listeners_;  // guarded by mutex_
    std::uint32_t next_id_ = 1;                                            // guarded by mutex_
};

// The shell's own code emits through these. `event` must pass check_event_name; the result is the
// number of listeners reached. Any thread.
support::Expected<std::size_t, std::string> emit(const AppHandle& app, std::string_view event, const Json& payload);
support::Expected<std::size_t, std::string> emit_to(const AppHandle& app, const EventTarget& to, std::string_view event,
                                                    const Json& payload);
// How many pages' listeners `event` has now.
std::size_t listener_count(const AppHandle& app, std::string_view event);

}  // namespace zorbel::shell
