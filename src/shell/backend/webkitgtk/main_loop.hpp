// The GLib main loop the back end runs and how it ends: with an exit code asked for from any thread, on
// a request to end the process (SIGTERM, SIGINT, SIGHUP), or with the first exception a callback threw
// on the main thread, which leaves run() as it was thrown.
// Every GTK and WebKit callback runs inside guard(): nothing may unwind into their frames.
#pragma once

#include <exception>
#include <mutex>
#include <optional>

#include "shell/backend/webkitgtk/glib_ptr.hpp"

namespace zorbel::shell::webkit {

class MainLoop {
public:
    MainLoop();
    MainLoop(const MainLoop&) = delete;

    // Any thread: the code of the exit asked for, if any.
    std::optional<int> exit_code();
    // Main thread. Runs until an exit, a request to end the process or a failure. SIGTERM and SIGHUP (a
    // desktop session ending at logout) and SIGINT (a terminal) end it as closing the last window does,
    // with code 0, so the program lets go of everything it keeps in order instead of dying on the
    // signal's default action.
    void run();
    // Main thread, after run(): rethrows the failure, else the exit code (0 when none was asked for).
    int result();
    // Any thread. The first code asked for is the one result() returns.
    void request_exit(int code);
    // Main thread. Keeps the first failure and ends the loop.
    void fail(std::exception_ptr error);

    // Runs a callback that GTK or WebKit called.
    template <class F>
    void guard(F&& f) noexcept {
        try {
            f();
        } catch (...) {
            fail(std::current_exception());
        }
    }

private:
    GMainLoopPtr loop_;
    std::mutex exit_mutex_;
    std::optional<int> exit_code_;  // guarded by exit_mutex_
    std::exception_ptr failure_;    // main thread only
};

}  // namespace zorbel::shell::webkit
