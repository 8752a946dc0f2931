// The plugin "windows-speaker-recorder": what the default playback device plays, captured in loopback,
// as volume levels for the page and as audio for live transcription.
#pragma once

#include <utility>

#include "plugins/recorder/plugin/plugin.hpp"

namespace zorbel::recorder::speaker {

struct WindowsSpeakerRecorder : RecorderState {
    explicit WindowsSpeakerRecorder(RecorderState state) : RecorderState(std::move(state)) {}
};

inline constexpr TwinPolicy policy{
    .plugin_name = "windows-speaker-recorder",
    .engine = EnginePolicy::speaker(),
    .mode_switch = ModeSwitch::SessionFirst,
    .report_session_started = false,
    .log_audio_control = false,
};

// The program registers it with the default options; tests pass their own, to reach loopback peers.
shell::Plugin plugin_init(asr::WsOptions ws_options = {});

}  // namespace zorbel::recorder::speaker
