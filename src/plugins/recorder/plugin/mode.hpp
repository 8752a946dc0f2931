// The recorder's mode switch, which opens the speech session on "ASR", and the session status task
// that relays a session's events to the page and puts the recorder back to "VOLUME" when it ends.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/recorder/error.hpp"
#include "plugins/recorder/plugin/state.hpp"
#include "support/expected.hpp"

namespace zorbel::recorder {

// True when the mode is set (and for "ASR" a session opened), false when "ASR" finds no provider
// configuration or a session already open; a connection failure's text as an error. The twins differ
// in order and in what a refused switch leaves behind (TwinPolicy::mode_switch).
Task<support::Expected<bool, RecorderError>> change_mode(const TwinPolicy& policy, RecorderState& state,
                                                         std::string mode);

// Relays the session's events until no one can send on its status channel any more. On an error or a
// close it drops the session from the slot if the slot still holds this one (`serial`), and sets the
// mode to "VOLUME" unless a newer session is open by then. Takes `mode` before `asr_session`.
Task<void> run_asr_status(std::uint64_t serial, runtime::Receiver<asr::WsStatus> status,
                          std::shared_ptr<ListenerSlot> listener, Guarded<std::optional<OpenSession>> asr_session,
                          Guarded<std::string> mode, bool report_started);

// The mode argument as the page means it: every character upper-cased by the Unicode mapping, with no
// regard to locale ("asr" -> "ASR", "straße" -> "STRASSE").
std::string upper_case(std::string_view text);

}  // namespace zorbel::recorder
