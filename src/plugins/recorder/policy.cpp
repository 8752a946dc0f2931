#include "plugins/recorder/policy.hpp"

#include <cstdio>
#include <string>

namespace zorbel::recorder {

void log_to_stdout(std::string_view line) {
    // One write per line, so lines of different threads never interleave.
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace zorbel::recorder
