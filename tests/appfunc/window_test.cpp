// "screen_shot" from a page in the real window: the screenshots wait for the screen on the plugin's
// worker while the main thread goes on serving the page (and the toolkit goes on with its own X
// work), and their replies are the same text as a screenshot taken directly.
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
#include <gdk/gdkx.h>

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
    // The toolkit traps X errors on the main thread whenever it likes; a trap swaps Xlib's
    // process-wide handlers, under the lock that Xlib also holds while it connects.
    app.probe().on_report = [](const std::string& name, const Json&) {
        if (name != "queued") return;
        GdkDisplay* display = gdk_display_get_default();
        gdk_x11_display_error_trap_push(display);
        gdk_x11_display_error_trap_pop_ignored(display);
    };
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

}  // namespace
}  // namespace zorbel::appfunc
