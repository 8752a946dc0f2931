// The back end the program runs on: GTK 3 windows, each with a WebKitGTK 4.1 web view; page calls over
// the "ipc" URI scheme, the program's own origin over "zorbel", channel traffic as batched scripts.
#pragma once

#include <memory>

#include "shell/backend/backend.hpp"

namespace zorbel::shell::webkit {

class WebKitBackend final : public Backend {
public:
    WebKitBackend();
    ~WebKitBackend() override;
    WebKitBackend(const WebKitBackend&) = delete;

    struct State;

protected:
    support::Expected<void, std::string> init_impl() override;
    int run_impl(std::function<void()> on_ready) override;
    void post_impl(std::function<void()> task) override;
    void exit_impl(int code) override;
    support::Expected<void, std::string> create_window_impl(const WindowConfig& config, const WebviewSetup& setup) override;

private:
    std::shared_ptr<State> state_;
};

}  // namespace zorbel::shell::webkit
