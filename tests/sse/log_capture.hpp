// Captures what the process writes to standard output and standard error (file descriptors 1 and
// 2, so every thread's lines) for the life of the object. A failing test gets the capture replayed.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace zorbel::sse::testing {

class LogCapture {
public:
    // Values equal the file descriptor numbers, so s - 1 indexes files_ and saved_.
    enum Stream { out = 1, err = 2 };

    LogCapture() {
        for (int fd : {1, 2}) {
            // Flushing before each redirect sends output buffered by stdio to the earlier target,
            // not into the capture.
            flush();
            files_[fd - 1] = std::tmpfile();
            // The duplicate keeps the original terminal or pipe open so the destructor can put it
            // back.
            saved_[fd - 1] = ::dup(fd);
            ::dup2(::fileno(files_[fd - 1]), fd);
        }
    }
    ~LogCapture() {
        flush();
        // Read before restoring, since closing a tmpfile deletes it.
        std::string replay[2] = {text(out), text(err)};
        for (int fd : {1, 2}) {
            ::dup2(saved_[fd - 1], fd);
            ::close(saved_[fd - 1]);
            std::fclose(files_[fd - 1]);
        }
        // HasFailure covers the running test, so passing tests print nothing.
        if (::testing::Test::HasFailure()) {
            std::fprintf(stdout, "---- captured standard output ----\n%s", replay[0].c_str());
            std::fprintf(stdout, "---- captured standard error ----\n%s", replay[1].c_str());
            std::fflush(stdout);
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text(Stream s) const {
        flush();
        std::string all;
        char buf[65536];
        off_t at = 0;
        // pread reads from offset 0 without moving the shared file position, so later writes
        // through descriptors 1 and 2 keep appending.
        for (ssize_t n; (n = ::pread(::fileno(files_[s - 1]), buf, sizeof buf, at)) > 0; at += n) all.append(buf, n);
        return all;
    }

    std::vector<std::string> lines(Stream s) const {
        std::vector<std::string> out;
        std::string all = text(s);
        // A trailing piece without a newline is not returned, so a half-written line never
        // appears.
        for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(all.substr(start, end - start));
        return out;
    }

    // Waits until `line` has been written as a whole line.
    bool wait_for(Stream s, const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (text(s).find(line + "\n") != std::string::npos) return true;
            // The deadline is checked after a search, so at least one search happens even with a
            // zero timeout.
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    static void flush() {
        std::fflush(stdout);
        std::fflush(stderr);
    }
    std::FILE* files_[2] = {};
    int saved_[2] = {-1, -1};
};

}  // namespace zorbel::sse::testing
