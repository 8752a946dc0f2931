// The plugin "desktop-micphone-recorder": the default microphone, as volume levels for the page and as
// audio for live transcription.
#pragma once

#include <utility>

#include "plugins/recorder/plugin/plugin.hpp"

namespace zorbel::recorder::micphone {

struct DesktopMicphoneRecorder : RecorderState {
    explicit DesktopMicphoneRecorder(RecorderState state) : RecorderState(std::move(state)) {}
};

inline constexpr TwinPolicy policy{
    .plugin_name = "desktop-micphone-recorder",
    .engine = EnginePolicy::microphone(),
    .mode_switch = ModeSwitch::ModeFirst,
    .report_session_started = true,
    .log_audio_control = true,
};

// The program registers it with the default options; tests pass their own, to reach loopback peers.
shell::Plugin plugin_init(asr::WsOptions ws_options = {});

}  // namespace zorbel::recorder::micphone
