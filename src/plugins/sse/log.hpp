// The plugin's log lines: plain text, one write per line, on standard output or standard error.
#pragma once

#include <cstdio>
#include <string>

namespace zorbel::sse {

inline void log_line(std::FILE* stream, std::string line) {
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace zorbel::sse
