/*
 * Joins the line and its newline in one buffer, so that a single fwrite emits both, then flushes.
 */
#include "support/log_line.hpp"

#include <string>

namespace zorbel::support {

void log_line(std::FILE* stream, std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace zorbel::support
