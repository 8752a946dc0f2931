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

    support::Expected<void, std::string> init(std::shared_ptr<detail::AppCore> core) override;
    int run(std::function<void()> on_ready) override;
    support::Expected<void, std::string> create_window(const WindowConfig& config) override;
    void post(std::function<void()> task) override;
    void exit(int code) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace zorbel::shell::webkit
