/*
 * Builds this plugin through recorder_plugin, with this recorder's policy and the given
 * ws_options.
 */
#include "plugins/windows-speaker-recorder/lib.hpp"

namespace zorbel::recorder::speaker {

shell::Plugin plugin_init(asr::WsOptions ws_options) {
    return recorder_plugin<WindowsSpeakerRecorder>(policy, std::move(ws_options));
}

}  // namespace zorbel::recorder::speaker
