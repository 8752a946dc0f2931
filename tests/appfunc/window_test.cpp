// "screen_shot" from a page in the real window: the screenshots wait for the screen on the plugin's
// worker while the main thread goes on serving the page, and their replies are the same text as a
// screenshot taken directly.
#include <atomic>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "plugins/app-func/lib.hpp"
#include "plugins/app-func/screenshot.hpp"
#include "web_app.hpp"
// Xlib last: its macros (None, for one) clash with names in the headers above.
#include "xserver.hpp"
#include <X11/Xlib.h>

namespace zorbel::appfunc {
namespace {

using shell::Json;

std::shared_ptr<webtest::StaticOrigin> page(const std::string& script) {
    return std::make_shared<webtest::StaticOrigin>(std::map<std::string, std::string>{
        {"/page.html", std::string("<script>") + webtest::page_prelude + script + "</script>"}});
}

// Another client's grab of the X server: until it lets go, the server serves no other client, so a
// capture waits at its first request.
class ServerGrab {
public:
    explicit ServerGrab(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (!display_) throw std::runtime_error("cannot open " + display);
        XGrabServer(display_);
        XSync(display_, False);
    }
    ~ServerGrab() {
        release();
        XCloseDisplay(display_);
    }
    void release() {
        if (!held_) return;
        held_ = false;
        XUngrabServer(display_);
        XSync(display_, False);
    }

private:
    Display* display_;
    bool held_ = true;
};

TEST(AppFuncWindow, AVersionCallAnswersWhileScreenshotsWaitAndTheirRepliesStayTheSame) {
    test::PrivateXServer server(64, 48);
    test::Painter painter(server.display());
    painter.paint(test::coordinate_colour);
    const auto webp = capture_primary_screen(std::nullopt, std::nullopt, server.display());
    const auto jpeg = capture_primary_screen(80, std::string("base64"), server.display());
    ASSERT_TRUE(webp && jpeg);

    ServerGrab grab(server.display());
    webtest::WebApp app({webtest::test_window("main", {shell::WebviewUrl::Kind::App, "page.html"})}, page(R"(
(async () => {
  const answered = [];
  const shots = [{}, {}, {}, { quality: 80, format: 'base64' }].map((args, i) =>
    ipc.invoke('plugin:app-func|screen_shot', args).then((reply) => { answered.push(i); return reply; }));
  await report('queued', null);
  await report('version', await ipc.invoke('plugin:app|version'));
  const replies = await Promise.all(shots);
  await report('shots', { replies, answered });
})();)"),
                        {plugin_init(AppFuncOptions{server.display()})});
    // The screenshots cannot finish while the grab holds; the page's next calls have to come back
    // anyway. The limits only bound a failing run (a loaded machine starts the page slowly).
    std::atomic<bool> version_while_held = false;
    std::thread releaser([&] {
        version_while_held = app.probe().wait_for({"queued"}, std::chrono::seconds(120)) &&
                             app.probe().wait_for({"version"}, std::chrono::seconds(60));
        grab.release();
    });
    const int code = app.run({"shots"}, {}, std::chrono::seconds(240));
    releaser.join();
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(version_while_held) << "the version call waited for the screenshots";
    EXPECT_TRUE(app.probe().report("version", std::chrono::milliseconds(0))->is_string());

    const Json shots = *app.probe().report("shots", std::chrono::milliseconds(0));
    ASSERT_EQ(shots["replies"].size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(shots["replies"][i], *webp) << i;
    EXPECT_EQ(shots["replies"][3], *jpeg);
    EXPECT_EQ(shots["answered"], Json({0, 1, 2, 3})) << "screenshots answer in the order asked for";
}

// Screenshots a page queued and then left behind are dropped before they are taken; the next page's own
// screenshot is taken. Each capture starts with its argument line, "quality: Some(N)...", on standard output.
TEST(AppFuncWindow, ScreenshotsQueuedByAPageThatNavigatedAreNeverTaken) {
    test::PrivateXServer server(64, 48);
    ServerGrab grab(server.display());
    auto assets = std::make_shared<webtest::StaticOrigin>(std::map<std::string, std::string>{
        {"/first.html", std::string("<script>") + webtest::page_prelude + R"(
(async () => {
  for (const quality of [11, 12, 13, 14]) ipc.invoke('plugin:app-func|screen_shot', { quality });
  await report('queued', null);
  location.href = 'zorbel://localhost/second.html';
})();</script>)"},
        {"/second.html", std::string("<script>") + webtest::page_prelude + R"(
(async () => {
  await report('arrived', null);
  await ipc.invoke('plugin:app-func|screen_shot', { quality: 21 });
  await report('shot', true);
})();</script>)"}});
    webtest::WebApp app({webtest::test_window("main", {shell::WebviewUrl::Kind::App, "first.html"})}, assets,
                        {plugin_init(AppFuncOptions{server.display()})});
    // The first capture (if it started) waits on the grab until the next page is there.
    std::thread releaser([&] {
        app.probe().wait_for({"arrived"}, std::chrono::seconds(180));
        grab.release();
    });
    testing::internal::CaptureStdout();
    const int code = app.run({"shot"}, {}, std::chrono::seconds(240));
    const std::string out = testing::internal::GetCapturedStdout();
    releaser.join();
    ASSERT_EQ(code, 0) << out;
    EXPECT_EQ(*app.probe().report("shot", std::chrono::milliseconds(0)), true);
    for (const char* dropped : {"Some(12)", "Some(13)", "Some(14)"})
        EXPECT_EQ(out.find(dropped), std::string::npos) << dropped << " was taken after its page had gone:\n" << out;
    EXPECT_NE(out.find("Some(21)"), std::string::npos) << out;
}

}  // namespace
}  // namespace zorbel::appfunc
