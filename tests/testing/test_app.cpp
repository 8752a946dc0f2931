/*
 * Starts an application on a headless back end and runs its loop on a separate thread, so a test
 * can act as a page against it. Both constructors funnel into start, which builds the app,
 * launches the loop and blocks until the back end reports ready. invoke and call become page
 * requests, which request sends through the back end and waits on with a timeout. stop, which the
 * destructor also runs, asks the loop to exit and joins it.
 */
#include "test_app.hpp"

#include <future>
#include <stdexcept>

namespace zorbel::shell::testing {

TestApp::TestApp(std::vector<Plugin> plugins, TestAppOptions options) {
    AppContext context;
    context.config.product_name = "Zorbel";
    context.config.version = options.version;
    context.config.identifier = "com.zorbel.win.app";
    context.config.app.windows = std::move(options.windows);
    context.package_info.name = "Zorbel";
    context.access = std::move(options.access);
    context.assets = std::move(options.assets);
    start(std::move(plugins), std::move(context), std::move(options.setup), std::move(options.invoke_handler));
}

TestApp::TestApp(std::vector<Plugin> plugins, AppContext context, AppSetupHook setup, InvokeHandler handler) {
    start(std::move(plugins), std::move(context), std::move(setup), std::move(handler));
}

void TestApp::start(std::vector<Plugin> plugins, AppContext context, AppSetupHook setup, InvokeHandler handler) {
    Builder builder;
    for (auto& p : plugins) builder.plugin(std::move(p));
    if (setup) builder.setup(std::move(setup));
    if (handler) builder.invoke_handler(std::move(handler));
    auto backend = std::make_unique<HeadlessBackend>();
    // The raw pointer is kept before ownership of the back end moves into the app, so later calls
    // can still reach it.
    backend_ = backend.get();
    auto app = std::move(builder).build(std::move(context), std::move(backend));
    if (!app) throw std::runtime_error(app.error());
    app_.emplace(std::move(*app));
    handle_ = app_->handle();
    // exit_code_ stays -1 until run returns on this thread.
    loop_ = std::thread([this] { exit_code_ = app_->run(); });
    // Waiting here means no request is sent before the loop can handle it.
    if (!backend_->wait_ready(std::chrono::seconds(30))) throw std::runtime_error("the loop did not get ready");
}

TestApp::~TestApp() { stop(); }

int TestApp::stop() {
    // After the first join the thread is no longer joinable, so later calls (including the
    // destructor's) just return the stored code.
    if (loop_.joinable()) {
        backend_->exit(0);
        loop_.join();
    }
    return exit_code_;
}

Reply TestApp::invoke(const std::string& command, Json args, const CallerSpec& caller,
                      std::chrono::milliseconds timeout) {
    return call(PageCall{command, std::move(args), caller}, timeout);
}

Reply TestApp::call(PageCall call, std::chrono::milliseconds timeout) {
    std::string key;
    // An explicit key wins; otherwise the page's own invoke key is used, and with no such page the
    // key stays empty.
    if (call.key) key = *call.key;
    else if (auto page = backend_->page(call.caller.webview)) key = page->invoke_key();
    auto response = request(call.caller.webview, bridge_request(call, key), timeout);
    if (!response) return Reply{false, Json("no answer within the test's timeout")};
    return read_reply(*response);
}

std::optional<PageResponse> TestApp::request(const std::string& webview, PageRequest request,
                                             std::chrono::milliseconds timeout) {
    // The promise is shared with the callback, so an answer arriving after the timeout still has a
    // live promise to fill.
    auto done = std::make_shared<std::promise<PageResponse>>();
    auto result = done->get_future();
    backend_->request(webview, std::move(request), [done](PageResponse response) { done->set_value(std::move(response)); });
    if (result.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return result.get();
}

PageChannel TestApp::page_channel(const std::string& window) {
    auto page = backend_->page(window);
    if (!page) throw std::runtime_error("no window labelled " + window);
    // Channel ids start at 1000 and go up by one per call, so the first two channels are 1000 and
    // 1001.
    return PageChannel(page, next_channel_++);
}

}  // namespace zorbel::shell::testing
