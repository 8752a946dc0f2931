// Runs a shell command line of a test (a tool from Debian's packages) and captures its output.
#pragma once

#include <string>

namespace zorbel::test {

struct CommandOutput {
    int status = -1;  // the exit status; -1 when the command could not run or was killed
    std::string out;  // what it wrote on standard output
};

CommandOutput run_command(const std::string& command);

}  // namespace zorbel::test
