// The back end the program runs on: GTK 3 windows, each with a WebKitGTK 4.1 web view; page calls
// carried by the program's web-process extension over each web view's message channel (or, without
// the extension, over the "ipc" scheme) and requests on the "zorbel" scheme, handed to the shell as
// the same page requests; channel traffic as batched scripts. Transport only: what a request means is
// decided on the shell's side of the seam.
#pragma once

#include <memory>

#include "shell/backend/backend.hpp"

namespace zorbel::shell::webkit {

class WebKitBackend final : public Backend {
public:
    struct Options {
        // False: pages call through scheme requests, as when the program finds no web-process extension.
        bool web_extension = true;
    };

    WebKitBackend();
    explicit WebKitBackend(Options options);
    ~WebKitBackend() override;

    struct State;

protected:
    support::Expected<void, std::string> init_impl() override;
    int run_impl(std::function<void()> on_ready) override;
    void post_impl(std::function<void()> task) override;
    void exit_impl(int code) override;
    support::Expected<void, std::string> create_window_impl(const WindowConfig& config, const WebviewSetup& setup) override;
    std::vector<std::string> window_labels_impl() const override;
    std::optional<WindowFacts> window_facts_impl(std::string_view label) const override;
    bool change_window_impl(std::string_view label, WindowChange change, bool value) override;
    std::vector<MonitorFacts> monitors_impl() const override;
    std::optional<MonitorFacts> primary_monitor_impl() const override;
    std::optional<PhysicalPosition> cursor_position_impl() const override;
    std::vector<WebviewFacts> webviews_impl() const override;
    bool change_webview_impl(std::string_view label, WebviewChange change, double value) override;
    support::Expected<void, std::string> set_window_menu_impl(const std::optional<std::string>& window,
                                                              std::vector<MenuEntry> bar) override;
    support::Expected<void, std::string> popup_menu_impl(const std::string& window, std::vector<MenuEntry> menu,
                                                         std::optional<MenuPoint> at) override;

private:
    std::shared_ptr<State> state_;
    Options options_;
};

}  // namespace zorbel::shell::webkit
