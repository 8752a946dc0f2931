// The recorder plugins' log lines: plain text on standard output or standard error.
#pragma once

#include "support/log_line.hpp"

namespace zorbel::recorder {

inline void write_line(std::FILE* stream, std::string_view line) { support::log_line(stream, line); }

}  // namespace zorbel::recorder
