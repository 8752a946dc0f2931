/*
 * Reads /proc figures for MemoryPeaks. start() records the resident size of this process and of
 * each engine web process whose parent chain leads back here, then resets their peaks. stop() sums
 * their VmHWM. The list of web processes is fixed at start(), so one started later in the span is
 * not counted.
 */
#include "process_figures.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zorbel::webtest {

namespace {

pid_t parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // After ')' come a space, the one-letter state and a space, so the parent pid starts four
    // characters on: ") S 1234" gives 1234.
    return static_cast<pid_t>(std::atol(stat.c_str() + close + 4));  // ") S <ppid>"
}

}  // namespace

std::size_t status_bytes(pid_t pid, std::string_view field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// Writing "5" to clear_refs resets the process's VmHWM to its current resident size.
void reset_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

std::vector<pid_t> web_processes() {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        // Entries that are not pids, such as "self", parse as 0 and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atol(entry.path().filename().c_str()));
        if (pid <= 0) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // comm holds at most 15 characters, which is why the name is cut short here.
        if (!name.starts_with("WebKitWebProces")) continue;
        // The walk ends at init (1), or at 0 when a stat file cannot be read.
        for (pid_t up = parent_of(pid); up > 1; up = parent_of(up))
            if (up == getpid()) {
                out.push_back(pid);
                break;
            }
    }
    return out;
}

void MemoryPeaks::start() {
    ours_before = status_bytes(getpid(), "VmRSS");
    reset_peak(getpid());
    web = web_processes();
    web_before = 0;
    for (pid_t pid : web) {
        web_before += status_bytes(pid, "VmRSS");
        reset_peak(pid);
    }
}

void MemoryPeaks::stop() {
    ours_peak = status_bytes(getpid(), "VmHWM");
    web_peak = 0;
    for (pid_t pid : web) web_peak += status_bytes(pid, "VmHWM");
}

}  // namespace zorbel::webtest
