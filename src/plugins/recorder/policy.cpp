/*
 * Forwards each engine log line to standard output through the shared line writer.
 */
#include "plugins/recorder/policy.hpp"

#include "support/log_line.hpp"

#include <cstdio>
#include <string>

namespace zorbel::recorder {

void log_to_stdout(std::string_view line) { support::log_line(stdout, line); }

}  // namespace zorbel::recorder
