/*
 * Runs a command line through popen, collects everything it writes to standard output, and turns
 * the pclose status into an exit code, or -1.
 */
#include "command.hpp"

#include <sys/wait.h>

#include <cstdio>

namespace zorbel::test {

CommandOutput run_command(const std::string& command) {
    CommandOutput result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[65536];
    // Reads until fread returns 0, at the end of output or on an error.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace zorbel::test
