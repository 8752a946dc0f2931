// A table of page calls run from one page in a real window: each command with its arguments, and what
// the page got back.
#pragma once

#include <string>
#include <vector>

#include "shell/app.hpp"

namespace zorbel::webtest {

struct PageCommand {
    std::string name;     // the key of its result
    std::string command;  // the full command key, "plugin:event|emit"
    std::string args;     // a script expression; `ch` names a channel made for the table
};

// Opens one window on the program's own origin whose page makes the calls in order, one after the
// other, and returns {name: {"ok": value} | {"error": text}}. Throws when the page did not report.
shell::Json run_command_table(const std::vector<PageCommand>& calls);

}  // namespace zorbel::webtest
