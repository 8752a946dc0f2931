// The start routine: plugin order, the configuration thread and its fatal exit, the record it builds.
#include <cstdlib>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/start.hpp"
#include "config/app_context.hpp"
#include "config/origins.hpp"
#include "testing/headless_backend.hpp"
#include "testing/test_app.hpp"

using namespace zorbel;
// The POSIX process environment, read directly so that a snapshot sees every variable.
extern char** environ;

namespace {

// Copies each NAME=value entry in order. Comparing two snapshots shows whether a run added,
// removed or changed any variable.
std::vector<std::string> environment() {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) out.emplace_back(*e);
    return out;
}

}  // namespace

// Builds the app without running it. The nine core groups come first, then the seven program
// plugins from "app-func" to "windows-speaker-recorder" in registration order.
TEST(StartRoutine, RegistersTheSevenPluginsInOrderAfterTheCoreGroups) {
    shell::Builder builder;
    app::assemble(builder);
    auto context = config::build_app_context();
    auto app = std::move(builder).build(std::move(context), std::make_unique<shell::HeadlessBackend>());
    ASSERT_TRUE(app.has_value()) << app.error();
    std::vector<std::string> names;
    for (const auto& p : app->handle().plugins()) names.push_back(p.name);
    EXPECT_THAT(names, testing::ElementsAre("path", "event", "window", "webview", "app", "resources", "image", "menu",
                                            "__channel__", "app-func", "os", "http", "shell",
                                            "desktop-micphone-recorder", "sse", "windows-speaker-recorder"));
}

// Opens the configured windows, greets the application the way a page would, then closes them all.
class OneShotBackend : public shell::HeadlessBackend {
public:
    std::vector<std::string> windows;
    std::string greeting;

protected:
    // Once the backend is ready, this records the labels of the windows open at that moment and
    // sends a greet call to the main page with that page's invoke key. The reply handler then
    // closes every window, which is what lets run return.
    int run_impl(std::function<void()> on_ready) override {
        return HeadlessBackend::run_impl([this, on_ready] {
            on_ready();
            windows = window_labels();
            auto call = shell::testing::bridge_request({.command = "greet"}, page("main")->invoke_key());
            request("main", std::move(call), [this](shell::PageResponse response) {
                greeting = shell::testing::read_reply(response).value;
                for (const auto& w : window_labels()) close_window(w);
            });
        });
    }
};

TEST(StartRoutine, RunsUntilTheLastWindowClosesServingNoCommandAndSettingNoEnvironment) {
    auto before = environment();
    app::StartOptions options;
    // The backend dies with the application inside run(); keep what it saw.
    std::vector<std::string> windows;
    std::string greeting;
    options.make_backend = [&]() -> std::unique_ptr<shell::Backend> {
        struct Keeping : OneShotBackend {
            std::vector<std::string>* w;
            std::string* g;
            // The destructor is the last moment the backend's members still exist, so they are
            // copied out here into locals that outlive run.
            ~Keeping() override { *w = windows; *g = greeting; }
        };
        auto b = std::make_unique<Keeping>();
        b->w = &windows;
        b->g = &greeting;
        return b;
    };
    // Exit code 0 means run returned normally after the last window closed. Greet has no handler,
    // so the reply is the shell's not-found text.
    EXPECT_EQ(app::run(std::move(options)), 0);
    EXPECT_EQ(windows, std::vector<std::string>{"main"});
    EXPECT_EQ(greeting, "Command greet not found");
    // The environment must be identical before and after the run.
    EXPECT_EQ(environment(), before);
}

TEST(StartRoutineDeathTest, AFailedConfigurationBuildExitsWith101BeforeAnyPluginIsSetUp) {
    // The threadsafe style re-runs the test binary for the child, which gtest needs once threads
    // exist. The start routine builds the configuration on its own thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must exit with 101 and write two lines: the thread name with the thrown text, then
    // a fixed line. The "$" pins the end of the output.
    EXPECT_EXIT(
        {
            app::StartOptions options;
            options.build_context = []() -> shell::AppContext { throw shell::FatalError("invalid URL in the configuration: ::"); };
            options.make_backend = [] { return std::make_unique<shell::HeadlessBackend>(); };
            std::exit(app::run(std::move(options)));
        },
        testing::ExitedWithCode(101),
        "thread 'gen-config' failed: invalid URL in the configuration: ::\n"
        "the generated configuration failed during its creation\n$");
}

TEST(StartRoutineDeathTest, AnAllocationFailureStopsAtOnceWithTheSize) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Under AddressSanitizer the request must come back as a null pointer for the hook to see it.
    setenv("ASAN_OPTIONS", "allocator_may_return_null=1:detect_leaks=0", 1);
    // The size is volatile so the compiler cannot fold away the 2^46-byte request, which is the
    // 70368744177664 the message prints. Writing p[0] keeps the pointer in use.
    EXPECT_DEATH(
        {
            volatile std::size_t size = std::size_t(1) << 46;
            auto* p = new char[size];
            p[0] = 1;
        },
        "memory allocation of 70368744177664 bytes failed");
}

// Checks the built configuration record: the identity strings, the parsed version, an icon of
// 32x32 pixels at four bytes each (4096 bytes), and exactly one window.
TEST(Configuration, TheRecordHoldsTheIdentityAndTheMainWindow) {
    auto ctx = config::build_app_context();
    EXPECT_EQ(ctx.config.product_name, "Zorbel");
    EXPECT_EQ(ctx.config.version, "2.12.0");
    EXPECT_EQ(ctx.config.identifier, "com.zorbel.win.app");
    EXPECT_EQ(ctx.package_info.version, (shell::SemVer{2, 12, 0, "", ""}));
    EXPECT_EQ(ctx.package_info.description.size(), 11u);
    EXPECT_TRUE(ctx.config.plugins.empty());
    EXPECT_NE(ctx.config.bundle.webview_runtime.mode, shell::WebviewRuntime::Mode::FixedRuntime);
    ASSERT_TRUE(ctx.default_window_icon);
    EXPECT_EQ(ctx.default_window_icon->rgba.size(), 4096u);
    EXPECT_EQ(ctx.default_window_icon->width, 32u);
    EXPECT_EQ(ctx.default_window_icon->height, 32u);

    ASSERT_EQ(ctx.config.app.windows.size(), 1u);
    const auto& w = ctx.config.app.windows[0];
    shell::WindowConfig expected;  // every field at its default but the five the main window sets
    // The main window loads the web origin's /JDV2 page as an external URL.
    expected.url = {shell::WebviewUrl::Kind::External, std::string(config::web_origin) + "/JDV2"};
    expected.title = "Zorbel";
    expected.width = 1440.0;
    expected.height = 750.0;
    expected.drag_drop_enabled = false;
    EXPECT_EQ(w, expected);
}
