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

constexpr std::array<std::pair<std::string_view, EventTarget::Kind>, 6> target_kinds{{
    {"Any", EventTarget::Kind::Any},
    {"AnyLabel", EventTarget::Kind::AnyLabel},
    {"App", EventTarget::Kind::App},
    {"Window", EventTarget::Kind::Window},
    {"Webview", EventTarget::Kind::Webview},
    {"WebviewWindow", EventTarget::Kind::WebviewWindow},
}};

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
    auto found = std::find_if(target_kinds.begin(), target_kinds.end(),
                              [&](const auto& k) { return k.first == fields->kind; });
    if (found == target_kinds.end())
        return support::unexpected("unknown variant `" + fields->kind +
                                   "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
    EventTarget target{found->second, {}};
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
    if (to.kind == Kind::Any || listener.kind == Kind::Any) return true;
    if (to.kind == Kind::AnyLabel) return has_label(listener.kind) && listener.label == to.label;
    if (listener.kind == Kind::AnyLabel) return has_label(to.kind) && listener.label == to.label;
    return to == listener;
}

std::uint32_t EventBus::listen(std::string event, EventTarget target, Channel handler) {
    std::vector<Listener> dropped;
    std::lock_guard lock(mutex_);
    sweep(dropped);
    const std::uint32_t id = next_id_++;
    listeners_[std::move(event)].push_back(
        Listener{id, std::move(target), std::make_shared<const Channel>(std::move(handler))});
    return id;
}

bool EventBus::unlisten(std::string_view event, std::uint32_t id) {
    std::vector<Listener> dropped;
    std::lock_guard lock(mutex_);
    sweep(dropped);
    auto found = listeners_.find(event);
    if (found == listeners_.end()) return false;
    auto& list = found->second;
    auto it = std::find_if(list.begin(), list.end(), [&](const Listener& l) { return l.id == id; });
    if (it == list.end()) return false;
    dropped.push_back(std::move(*it));
    list.erase(it);
    if (list.empty()) listeners_.erase(found);
    return true;
}

std::size_t EventBus::emit(std::string_view event, const Json& payload, const EventTarget* to) {
    // The channels are sent to outside the lock: a send queues onto the page's delivery and must not
    // hold up listen calls on the main thread, nor emits from other threads.
    std::vector<Listener> reached;
    {
        std::vector<Listener> dropped;
        std::lock_guard lock(mutex_);
        sweep(dropped);
        auto found = listeners_.find(event);
        if (found == listeners_.end()) return 0;
        for (const auto& l : found->second)
            if (!to || event_reaches(*to, l.target)) reached.push_back(l);
    }
    std::size_t delivered = 0;
    std::vector<std::uint32_t> failed;
    for (const auto& l : reached) {
        if (l.channel->send(Json{{"event", event}, {"id", l.id}, {"payload", payload}}.dump())) ++delivered;
        else failed.push_back(l.id);
    }
    reached.clear();
    for (auto id : failed) unlisten(event, id);
    return delivered;
}

std::size_t EventBus::listener_count(std::string_view event) {
    std::vector<Listener> dropped;
    std::lock_guard lock(mutex_);
    sweep(dropped);
    auto found = listeners_.find(event);
    return found == listeners_.end() ? 0 : found->second.size();
}

void EventBus::sweep(std::vector<Listener>& dropped) {
    for (auto it = listeners_.begin(); it != listeners_.end();) {
        auto& list = it->second;
        auto gone = std::stable_partition(list.begin(), list.end(), [](const Listener& l) { return l.channel->open(); });
        std::move(gone, list.end(), std::back_inserter(dropped));
        list.erase(gone, list.end());
        it = list.empty() ? listeners_.erase(it) : std::next(it);
    }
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
