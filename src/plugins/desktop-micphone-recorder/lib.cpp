#include "plugins/desktop-micphone-recorder/lib.hpp"

namespace zorbel::recorder::micphone {

shell::Plugin plugin_init() { return recorder_plugin<DesktopMicphoneRecorder>(policy); }

}  // namespace zorbel::recorder::micphone
