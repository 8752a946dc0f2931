// The accelerator grammar of menu items: "CmdOrCtrl+Shift+Q" and the like, read into the modifiers and
// the key a back end binds.
#pragma once

#include <string_view>

#include "shell/backend/menu_spec.hpp"
#include "support/json_read.hpp"

namespace zorbel::shell {

// Modifiers then one key, joined by "+" and read without regard to case: Ctrl, Control and the
// CmdOr… forms are control; Shift; Alt and Option; Super, Cmd, Command and Meta. The key is one visible
// character (a letter in lower case), a named key (Enter, Esc, ArrowUp, PageDown, …), KeyA, Digit1 or
// F1 to F24; a last "+" is the plus key ("Ctrl++"). The failure is "invalid accelerator `…`".
support::ReadResult<MenuAccelerator> parse_accelerator(std::string_view text);

}  // namespace zorbel::shell
