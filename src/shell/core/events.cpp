/*
 * Keeps the event listeners of an application and delivers events to them. listen files each
 * listener under its event name with a shared channel and counts it against its page, installing
 * an on_gone hook on that page's first listener. unlisten, drop_page and failed deliveries all
 * remove listeners and keep the page counts in step. emit copies the reached channels under the
 * mutex, sends outside it, then locks again to remove listeners whose send failed. Removed
 * listeners go into locals declared before the lock, so their channels are destroyed after the
 * mutex is released.
 */
#include "shell/core/events.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "shell/app.hpp"
#include "support/ascii.hpp"
#include "support/json_record.hpp"

namespace zorbel::shell {

namespace {

// The names variant_named matches the "kind" field against; a kind not listed is refused with that
// function's text.
constexpr std::array<std::pair<std::string_view, EventTarget::Kind>, 6> target_kinds{{
    {"Any", EventTarget::Kind::Any},
    {"AnyLabel", EventTarget::Kind::AnyLabel},
    {"App", EventTarget::Kind::App},
    {"Window", EventTarget::Kind::Window},
    {"Webview", EventTarget::Kind::Webview},
    {"WebviewWindow", EventTarget::Kind::WebviewWindow},
}};

// Any and App carry no label, so read_event_target leaves theirs empty even when one is given.
bool has_label(EventTarget::Kind kind) { return kind != EventTarget::Kind::Any && kind != EventTarget::Kind::App; }

struct TargetFields {
    std::string kind;
    std::optional<std::string> label;
};

const support::RecordSpec<TargetFields>& target_spec() {
    static const support::RecordSpec<TargetFields> spec{
        "EventTarget",
        {
            support::field("kind", &TargetFields::kind, support::read_string),
            support::optional_field("label", &TargetFields::label, support::read_string),
        },
    };
    return spec;
}

}  // namespace

support::Expected<EventTarget, std::string> read_event_target(const Json& value) {
    auto fields = support::read_record(target_spec(), value);
    if (!fields) return support::unexpected(std::move(fields).error());
    auto kind = support::variant_named(fields->kind, target_kinds);
    if (!kind) return support::unexpected(std::move(kind).error());
    EventTarget target{*kind, {}};
    if (has_label(target.kind)) {
        if (!fields->label) return support::unexpected(support::missing_field("label"));
        target.label = std::move(*fields->label);
    }
    return target;
}

support::Expected<void, std::string> check_event_name(std::string_view event) {
    if (std::all_of(event.begin(), event.end(), support::ascii::is_name_char)) return {};
    return support::unexpected("invalid event name " + support::debug_quote(event) +
                               ": only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed");
}

bool event_reaches(const EventTarget& to, const EventTarget& listener) {
    using Kind = EventTarget::Kind;
    // Example: an emit_to {Window, "main"} reaches listeners {AnyLabel, "main"} and {Window,
    // "main"}, but not {Webview, "main"}, which fails the exact comparison.
    if (to.kind == Kind::Any || listener.kind == Kind::Any) return true;
    if (to.kind == Kind::AnyLabel) return has_label(listener.kind) && listener.label == to.label;
    if (listener.kind == Kind::AnyLabel) return has_label(to.kind) && listener.label == to.label;
    return to == listener;
}

support::Expected<std::uint32_t, std::string> EventBus::listen(std::string event, EventTarget target, Channel handler,
                                                              PageScope& page) {
    std::lock_guard lock(mutex_);
    // A page's first listener creates its entry and installs the hook; later listeners only raise
    // the count.
    auto [entry, added] = pages_.try_emplace(page.id());
    if (added) {
        // The hook holds a weak reference, so a bus already destroyed when the page goes is
        // skipped; weak_from_this needs the bus to be owned by a shared_ptr.
        auto hook = page.on_gone([weak = weak_from_this(), id = page.id()] {
            if (auto self = weak.lock()) self->drop_page(id);
        });
        if (!hook) {
            // A page that has already gone gets no hook, and its empty entry is removed so that no
            // count is left without a clean-up.
            pages_.erase(entry);
            return support::unexpected(std::string("the page has gone away"));  // nobody reads it
        }
        entry->second.gone = std::move(*hook);
    }
    if (entry->second.count >= page_limit)
        return support::unexpected("too many event listeners: a page may hold at most " + std::to_string(page_limit));
    ++entry->second.count;
    const std::uint32_t id = next_id_++;
    listeners_[std::move(event)].push_back(
        Listener{id, std::move(target), page.id(), std::make_shared<const Channel>(std::move(handler))});
    return id;
}

bool EventBus::take(std::string_view event, std::uint32_t id, const std::uint64_t* page, std::vector<Listener>& dropped) {
    auto found = listeners_.find(event);
    if (found == listeners_.end()) return false;
    auto& list = found->second;
    auto it = std::find_if(list.begin(), list.end(), [&](const Listener& l) { return l.id == id; });
    if (it == list.end() || (page && it->page != *page)) return false;
    // When a page's count reaches zero its entry and hook go; releasing the hook takes the page's
    // mutex, which the lock order allows.
    if (auto owner = pages_.find(it->page); owner != pages_.end() && --owner->second.count == 0) pages_.erase(owner);
    dropped.push_back(std::move(*it));
    list.erase(it);
    if (list.empty()) listeners_.erase(found);
    return true;
}

bool EventBus::unlisten(std::string_view event, std::uint32_t id, std::uint64_t page) {
    // Declared before the lock guard, so the taken listener and its channel are destroyed after
    // the mutex unlocks.
    std::vector<Listener> dropped;
    std::lock_guard lock(mutex_);
    return take(event, id, &page, dropped);
}

void EventBus::drop_page(std::uint64_t page) {
    std::vector<Listener> dropped;
    // The entry is moved out so that its hook, like the dropped listeners, is destroyed after the
    // mutex is released.
    PageListeners entry;
    std::lock_guard lock(mutex_);
    if (auto found = pages_.find(page); found != pages_.end()) {
        entry = std::move(found->second);
        pages_.erase(found);
    }
    for (auto it = listeners_.begin(); it != listeners_.end();) {
        auto& list = it->second;
        // stable_partition keeps each event's remaining listeners in registration order, which is
        // the order emit delivers in.
        auto gone = std::stable_partition(list.begin(), list.end(), [&](const Listener& l) { return l.page != page; });
        std::move(gone, list.end(), std::back_inserter(dropped));
        list.erase(gone, list.end());
        it = list.empty() ? listeners_.erase(it) : std::next(it);
    }
}

std::size_t EventBus::emit(std::string_view event, const Json& payload, const EventTarget* to) {
    // The channels are sent to outside the lock: a send queues onto the page's delivery and must not
    // hold up listen calls on the main thread, nor emits from other threads.
    std::vector<std::pair<std::uint32_t, std::shared_ptr<const Channel>>> reached;
    {
        std::lock_guard lock(mutex_);
        auto found = listeners_.find(event);
        if (found == listeners_.end()) return 0;
        for (const auto& l : found->second)
            if (!to || event_reaches(*to, l.target)) reached.emplace_back(l.id, l.channel);
    }
    if (reached.empty()) return 0;
    // Each listener's message differs only in its id: the payload's text is written once and shared.
    const auto payload_text = std::make_shared<const std::string>(payload.dump());
    // For event "save" and listener 7 the message is {"event":"save","id":7}, with the shared
    // payload text attached as "payload".
    const std::string head = "{\"event\":" + Json(std::string(event)).dump() + ",\"id\":";
    std::size_t delivered = 0;
    std::vector<std::uint32_t> failed;
    for (const auto& [id, channel] : reached) {
        if (channel->send(ChannelMessage{head + std::to_string(id) + "}", payload_text, "payload"})) ++delivered;
        else failed.push_back(id);
    }
    // Releasing these references before locking again means a channel whose listener left in the
    // meantime is destroyed here, outside the mutex.
    reached.clear();
    if (!failed.empty()) {
        std::vector<Listener> dropped;
        std::lock_guard lock(mutex_);
        // The page is null so that any owner's failed listener is removed; one already removed by
        // another thread is simply not found.
        for (auto id : failed) take(event, id, nullptr, dropped);
    }
    return delivered;
}

std::size_t EventBus::listener_count(std::string_view event) {
    std::lock_guard lock(mutex_);
    auto found = listeners_.find(event);
    if (found == listeners_.end()) return 0;
    // Only listeners whose channel is still open are counted.
    return static_cast<std::size_t>(
        std::count_if(found->second.begin(), found->second.end(), [](const Listener& l) { return l.channel->open(); }));
}

support::Expected<std::size_t, std::string> emit(const AppHandle& app, std::string_view event, const Json& payload) {
    if (auto name = check_event_name(event); !name) return support::unexpected(std::move(name).error());
    return app.state<EventBus>().emit(event, payload, nullptr);
}

support::Expected<std::size_t, std::string> emit_to(const AppHandle& app, const EventTarget& to, std::string_view event,
                                                    const Json& payload) {
    if (auto name = check_event_name(event); !name) return support::unexpected(std::move(name).error());
    return app.state<EventBus>().emit(event, payload, &to);
}

std::size_t listener_count(const AppHandle& app, std::string_view event) {
    return app.state<EventBus>().listener_count(event);
}

}  // namespace zorbel::shell
