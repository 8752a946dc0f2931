// The "menu" group: native menus built by a page from menu resources, shown as a window's menu bar or
// as a context menu; a chosen item sends its id to the channel handed to `new`.
#pragma once

#include "shell/app.hpp"

namespace zorbel::shell {

Plugin menu_group();

}  // namespace zorbel::shell
