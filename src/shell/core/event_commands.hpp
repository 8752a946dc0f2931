// The event group: "listen", "unlisten", "emit" and "emit_to" for pages, over the application's EventBus.
#pragma once

#include "shell/plugin.hpp"

namespace zorbel::shell {

// The group "event": its command handler, and a set-up hook that gives the application its EventBus.
Plugin event_group();

}  // namespace zorbel::shell
