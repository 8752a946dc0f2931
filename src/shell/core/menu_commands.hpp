// The "menu" group: native menus built by a page from menu resources, shown as a window's menu bar or
// as a context menu; a chosen item sends its id to the channel handed to `new`.
#pragma once

#include "shell/app.hpp"

namespace zorbel::shell {

bool menu_commands(Invoke& call);
// Its set-up hook: the application's menu state (installed menu bars, the id counter).
support::Expected<void, std::string> manage_menus(AppHandle app, const Json& config);

}  // namespace zorbel::shell
