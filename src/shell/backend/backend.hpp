// What a back end (the headless one for tests, WebKitGTK for the program) provides to the shell, and
// what it hands to the shell for every page call.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/invoke.hpp"
#include "shell/window_config.hpp"
#include "support/expected.hpp"

namespace zorbel::shell {

namespace detail {
class AppCore;
}

// One page call as the back end received it. `caller` comes from the engine, never from the page.
struct InvokeRequest {
    CallerInfo caller;
    std::string command;
    InvokeBody body;
    std::string key;                  // the per-launch key the page bridge presented
    std::shared_ptr<PageSink> sink;   // the calling web view, for channel arguments
    Responder::Reply reply;           // called once, from any thread
};

class Backend {
public:
    virtual ~Backend() = default;
    // Creates the event loop for the calling (main) thread.
    virtual support::Expected<void, std::string> init(std::shared_ptr<detail::AppCore> core) = 0;
    // Runs the loop; calls `on_ready` once inside it. Returns the exit code.
    virtual int run(std::function<void()> on_ready) = 0;
    // Main thread only.
    virtual support::Expected<void, std::string> create_window(const WindowConfig& config) = 0;
    // Runs `task` on the main thread, in post order. Any thread.
    virtual void post(std::function<void()> task) = 0;
    // Ends the loop with `code`. Any thread.
    virtual void exit(int code) = 0;
};

}  // namespace zorbel::shell
