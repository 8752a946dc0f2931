// The plugin's log lines: plain text, one write per line, on standard output or standard error.
#pragma once

#include "support/log_line.hpp"

namespace zorbel::sse {

using support::log_line;

}  // namespace zorbel::sse
