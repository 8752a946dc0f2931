// Drives an application through the headless back end as a page would: for tests of the shell and of
// plugins, and for benchmarks. The loop runs on a thread of its own, which stands in for the main
// thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "allow_all.hpp"
#include "headless_backend.hpp"
#include "page_bridge.hpp"
#include "shell/app.hpp"

namespace zorbel::shell::testing {

class PageChannel {
public:
    PageChannel(std::shared_ptr<HeadlessPage> page, std::uint32_t id) : page_(std::move(page)), id_(id) {}
    std::uint32_t id() const { return id_; }
    std::string arg() const { return "__CHANNEL__:" + std::to_string(id_); }
    std::optional<std::string> next(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return page_->next(id_, timeout);
    }
    std::optional<std::uint64_t> ended(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return page_->ended(id_, timeout);
    }

private:
    std::shared_ptr<HeadlessPage> page_;
    std::uint32_t id_;
};

struct TestAppOptions {
    std::vector<WindowConfig> windows = {default_window()};
    std::shared_ptr<const Authority> access = std::make_shared<AllowAll>();
    std::shared_ptr<const OwnOrigin> assets;
    AppSetupHook setup;
    InvokeHandler invoke_handler;
    std::string version = "2.12.0";

    // A window on the development origin's page; a second window takes another label.
    static WindowConfig default_window(std::string label = "main") {
        WindowConfig w;
        w.label = std::move(label);
        w.url = {WebviewUrl::Kind::External, "http://localhost:5173/JDV2"};
        return w;
    }
};

class TestApp {
public:
    explicit TestApp(std::vector<Plugin> plugins, TestAppOptions options = {});
    // Builds from a full record (the program's own configuration, for instance).
    TestApp(std::vector<Plugin> plugins, AppContext context, AppSetupHook setup = {}, InvokeHandler handler = {});
    ~TestApp();
    TestApp(const TestApp&) = delete;

    Reply invoke(const std::string& command, Json args = Json::object(), const CallerSpec& caller = {},
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // A call with a body or key of the test's choosing.
    Reply call(PageCall call, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // A request as the engine hands one over from the web view labelled `webview`; nullopt when no
    // answer came within `timeout`.
    std::optional<PageResponse> request(const std::string& webview, PageRequest request,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30));
    PageChannel page_channel(const std::string& window = "main");
    AppHandle handle() const { return handle_; }
    HeadlessBackend& backend() { return *backend_; }
    // Ends the loop (if still running) and returns its exit code.
    int stop();

private:
    void start(std::vector<Plugin> plugins, AppContext context, AppSetupHook setup, InvokeHandler handler);
    HeadlessBackend* backend_ = nullptr;
    std::optional<App> app_;
    AppHandle handle_{nullptr};
    std::thread loop_;
    int exit_code_ = -1;
    std::uint32_t next_channel_ = 1000;
};

}  // namespace zorbel::shell::testing
