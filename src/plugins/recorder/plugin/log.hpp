// The recorder plugins' log lines: plain text on standard output or standard error.
#pragma once

#include <cstdio>
#include <string_view>

namespace zorbel::recorder {

// Writes the line and a line end in one piece and flushes, so lines of concurrent tasks never mix.
void write_line(std::FILE* stream, std::string_view line);

}  // namespace zorbel::recorder
