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
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/page_channel.hpp"
#include "shell/page_scope.hpp"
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

// The listeners of one application. Thread-safe. Each listener belongs to the page that registered it:
// only that page removes it, and it goes when that page goes (its web view closed or showing another
// document), or at once when a delivery to it fails.
class EventBus : public std::enable_shared_from_this<EventBus> {
public:
    // The most listeners one page may hold at once: far beyond what a page listens to, and low enough
    // that a page can neither fill memory with them nor make every emit walk without end.
    static constexpr std::size_t page_limit = 10000;

    // Registers a listener of `page` that delivers to `handler` (a channel of that page) and returns its
    // id (1, 2, ...; never reused within a launch). Refused with the text the page receives when the
    // page holds page_limit listeners already. Main thread or any thread; `page` may be the caller's.
    support::Expected<std::uint32_t, std::string> listen(std::string event, EventTarget target, Channel handler,
                                                         PageScope& page);
    // Removes listener `id` of `event` if the page `page` (PageScope::id()) registered it; false when
    // there was none, which is also the answer for another page's listener.
    bool unlisten(std::string_view event, std::uint32_t id, std::uint64_t page);
    // Sends {"event", "id", "payload"} to every listener of `event` that `to` reaches (all of them when
    // `to` is null) and returns how many received it. The payload is written once, whatever the number
    // of listeners, and every delivery shares that text.
    std::size_t emit(std::string_view event, const Json& payload, const EventTarget* to);
    // Listeners of `event` whose page is still there.
    std::size_t listener_count(std::string_view event);

private:
    struct Listener {
        std::uint32_t id;
        EventTarget target;
        std::uint64_t page;  // PageScope::id() of the page that registered it
        std::shared_ptr<const Channel> channel;
    };
    // What the bus keeps for a page with listeners: how many, and the clean-up that drops them.
    struct PageListeners {
        std::size_t count = 0;
        PageScope::Hook gone;
    };

    // With the mutex held: moves listener `id` of `event` into `dropped` if `page` is null or registered it.
    bool take(std::string_view event, std::uint32_t id, const std::uint64_t* page, std::vector<Listener>& dropped);
    // The page went: its listeners go with it.
    void drop_page(std::uint64_t page);

    // Lock order: this mutex, then a page's (PageScope::on_gone and a hook's release take it). Listeners
    // that leave are destroyed after it is released: a channel's end notice goes to its page from its
    // destructor.
    std::mutex mutex_;
    std::map<std::string, std::vector<Listener>, std::less<>> listeners_;  // guarded by mutex_
    std::unordered_map<std::uint64_t, PageListeners> pages_;               // guarded by mutex_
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
