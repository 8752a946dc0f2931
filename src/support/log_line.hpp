// The program's log lines: plain text on standard output or standard error, no levels, no timestamps.
#pragma once

#include <cstdio>
#include <string_view>

namespace zorbel::support {

// Writes the line and a line end in one write and flushes, so lines of concurrent threads never mix.
void log_line(std::FILE* stream, std::string_view line);

}  // namespace zorbel::support
