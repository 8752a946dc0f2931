#include "plugins/recorder/plugin/mode.hpp"

#include <atomic>
#include <utility>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "plugins/recorder/plugin/listener.hpp"
#include "support/log_line.hpp"

namespace zorbel::recorder {

namespace {

std::atomic<std::uint64_t> next_session_serial{1};

// Connects with `config`; on success the session's status task already runs and the session is
// ready for the slot. The caller holds the slot.
Task<support::Expected<OpenSession, RecorderError>> open_session(const TwinPolicy& policy, RecorderState& state,
                                                                 asr::ASRConfig config) {
    auto listener = state.listener;
    // Bound to the slot, not to today's channel: a listener registered later gets later results.
    auto callback =
        asr::make_result_callback([listener](Json value) { forward_asr_result(*listener, std::move(value)); });
    auto client = co_await asr::WsClient::connect(std::move(config), callback, state.ws_options);
    if (!client) co_return support::unexpected(RecorderError::message(std::move(client).error()));
    client->set_callback(callback);

    const std::uint64_t serial = next_session_serial.fetch_add(1);
    auto app = state.app_handle.lock();
    if (!app) co_return support::unexpected(RecorderError::message("the application is shutting down"));
    app->spawn([serial, status = client->ws_status_rx(), listener, slot = state.asr_session,
                            mode = state.mode, started = policy.report_session_started]() mutable -> Task<void> {
        co_await run_asr_status(serial, std::move(status), std::move(listener), std::move(slot), std::move(mode),
                                started);
    });
    OpenSession session{serial, std::move(*client)};
    co_return session;
}

// What opening a session into the slot came to; `serial` names the session when one was opened.
struct SlotOpening {
    enum class Outcome { Opened, NoConfiguration, SessionOpen } outcome;
    std::uint64_t serial = 0;
};

// Opens a session with a copy of the provider configuration into the empty slot. Takes the
// configuration before the slot (after the mode when the caller holds it) and releases both before
// it answers.
Task<support::Expected<SlotOpening, RecorderError>> open_into_slot(const TwinPolicy& policy, RecorderState& state) {
    auto config = co_await state.asr_config->lock();
    if (!*config) co_return SlotOpening{SlotOpening::Outcome::NoConfiguration};
    asr::ASRConfig copy = asr::clone_asr_config(**config);
    auto slot = co_await state.asr_session->lock();
    if (*slot) co_return SlotOpening{SlotOpening::Outcome::SessionOpen};
    auto opened = co_await open_session(policy, state, std::move(copy));
    if (!opened) co_return support::unexpected(std::move(opened).error());
    const std::uint64_t serial = opened->serial;
    slot->emplace(std::move(*opened));
    co_return SlotOpening{SlotOpening::Outcome::Opened, serial};
}  // the slot is released before the configuration

}  // namespace

Task<support::Expected<bool, RecorderError>> change_mode(const TwinPolicy& policy, RecorderState& state,
                                                         std::string text) {
    if (policy.mode_switch == ModeSwitch::SessionFirst) {
        if (text != "ASR") {
            auto mode = co_await state.mode->lock();
            *mode = std::move(text);
            co_return true;
        }
        auto opening = co_await open_into_slot(policy, state);
        if (!opening) co_return support::unexpected(std::move(opening).error());
        if (opening->outcome != SlotOpening::Outcome::Opened) co_return false;
        // "ASR" only while that session is still the open one: a session that ended at once has
        // already put the mode back, and "ASR" with no session would mute the recorder.
        auto mode = co_await state.mode->lock();
        auto slot = co_await state.asr_session->lock();
        if (*slot && (*slot)->serial == opening->serial) *mode = "ASR";
        co_return true;
    }

    auto mode = co_await state.mode->lock();
    const bool unchanged = *mode == text;
    if (!unchanged) *mode = text;
    if (text != "ASR") co_return true;
    // "ASR" again with no session behind it opens one; with its session open it is already done.
    auto opening = co_await open_into_slot(policy, state);
    if (!opening) co_return support::unexpected(std::move(opening).error());
    switch (opening->outcome) {
    case SlotOpening::Outcome::Opened: co_return true;
    case SlotOpening::Outcome::NoConfiguration: co_return false;
    case SlotOpening::Outcome::SessionOpen: co_return unchanged;
    }
    co_return false;
}  // the mode is released last

Task<void> run_asr_status(std::uint64_t serial, runtime::Receiver<asr::WsStatus> status,
                          std::shared_ptr<ListenerSlot> listener, Guarded<std::optional<OpenSession>> asr_session,
                          Guarded<std::string> mode, bool report_started) {
    for (;;) {
        auto event = co_await status.recv();
        if (!event) co_return;
        switch (event->kind) {
        case asr::WsStatus::Kind::Started:
            if (report_started) {
                support::log_line(stdout, "WebSocket Started");
                notify_listener(*listener, "status", Json{{"websocket_state", "started"}});
            }
            continue;
        case asr::WsStatus::Kind::Error:
            support::log_line(stdout, "WebSocket Error: " + event->error);
            notify_listener(*listener, "status", Json{{"error_msg", event->error}, {"websocket_state", "Error"}});
            break;
        case asr::WsStatus::Kind::Closed:
            support::log_line(stdout, "WebSocket Closed");
            notify_listener(*listener, "status", Json{{"websocket_state", "closed"}});
            break;
        }

        std::optional<OpenSession> ended;  // dropped once both locks are released
        auto current_mode = co_await mode->lock();
        auto slot = co_await asr_session->lock();
        if (*slot && (*slot)->serial == serial) {
            ended.emplace(std::move(**slot));
            slot->reset();
        }
        // A late event of an earlier session leaves a newer session and its mode alone.
        if (!*slot) *current_mode = "VOLUME";
        slot.unlock();
        current_mode.unlock();
    }
}

std::string upper_case(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toUpper(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace zorbel::recorder
