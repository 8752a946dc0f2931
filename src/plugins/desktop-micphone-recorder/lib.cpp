/*
 * Builds the microphone recorder plugin from its policy and the caller's connection options.
 */
#include "plugins/desktop-micphone-recorder/lib.hpp"

namespace zorbel::recorder::micphone {

shell::Plugin plugin_init(asr::WsOptions ws_options) {
    return recorder_plugin<DesktopMicphoneRecorder>(policy, std::move(ws_options));
}

}  // namespace zorbel::recorder::micphone
