// What tells the two recorder plugins apart above the capture engine: their name, the engine's own
// policy, the order of the mode switch, and two messages only the microphone gives.
#pragma once

#include <string_view>

#include "plugins/recorder/policy.hpp"

namespace zorbel::recorder {

enum class ModeSwitch {
    // Opens the session first and writes "ASR" only once it is open: a refused or failed switch
    // leaves the mode as it was. The pump keeps running while the connection opens.
    SessionFirst,
    // Writes the new mode first and holds it through the whole switch, so the mode stays "ASR" when
    // the session cannot be opened. A repeated mode is answered at once.
    ModeFirst,
};

struct TwinPolicy {
    std::string_view plugin_name;
    EnginePolicy engine;
    ModeSwitch mode_switch;
    // The session's Started event gives the "WebSocket Started" line and a "started" status message.
    bool report_session_started;
    // "set_audio_control_command" writes the configuration it received to standard output.
    bool log_audio_control;
};

}  // namespace zorbel::recorder
