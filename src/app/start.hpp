// The start routine: assembles the application on the shell and runs its event loop.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "shell/app.hpp"

namespace zorbel::app {

struct StartOptions {
    // Builds the configuration record; runs on the configuration thread.
    std::function<shell::AppContext()> build_context;
    // Makes the back end (the WebKitGTK one unless a test gives another).
    std::function<std::unique_ptr<shell::Backend>()> make_backend;
};

// The plugins in registration order, with the application's set-up hook and command handler in their
// places, added to `builder`.
void assemble(shell::Builder& builder);

// Builds `build` on a thread of its own with an 8 MiB stack and joins it. nullopt when the build ended
// by a fatal error (already reported on standard error).
std::optional<shell::AppContext> build_on_config_thread(const std::function<shell::AppContext()>& build);

// The whole start: returns the event loop's exit code, or 101 after a fatal error.
int run(StartOptions options = {});

}  // namespace zorbel::app
