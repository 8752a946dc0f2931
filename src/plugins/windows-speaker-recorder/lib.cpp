#include "plugins/windows-speaker-recorder/lib.hpp"

namespace zorbel::recorder::speaker {

shell::Plugin plugin_init() { return recorder_plugin<WindowsSpeakerRecorder>(policy); }

}  // namespace zorbel::recorder::speaker
