// A menu bar a page builds in a real window: X shows it above the web view, and a click on it (through
// the X server, like a user's) reaches the page's handler.
#include <gtest/gtest.h>
#include <unistd.h>

#include "command.hpp"
#include "web_app.hpp"
#include "x11_probe.hpp"

namespace zorbel::webtest {
namespace {

using namespace std::chrono_literals;
using shell::WebviewUrl;

// The bar is a GtkMenuBar above the web view: the page's viewport loses its height, and a click on the
// bar's item (xdotool, through the X server like a user's) sends the item's id to the page's handler.
TEST(MenuGroupInAWindow, APagesMenuBarShowsInItsWindowAndAClickReachesTheHandler) {
    const std::string page = std::string("<script>") + page_prelude + R"(
const clicks = new ipc.Channel(id => report('clicked', id));
(async () => {
  const before = window.innerHeight;
  const resized = new Promise(done => { window.addEventListener('resize', done, {once: true}); setTimeout(done, 5000); });
  const [bar, barId] = await ipc.invoke('plugin:menu|new', {kind: 'Menu', handler: clicks, options: {items: [
    {id: 'go', text: 'Go'},
    {text: 'File', items: [{id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+O'}, {item: 'Separator'}, {item: 'Quit'}]},
  ]}});
  const previous = await ipc.invoke('plugin:menu|set_as_window_menu', {rid: bar});
  const again = await ipc.invoke('plugin:menu|set_as_window_menu', {rid: bar});
  await resized;
  report('bar', {before, after: window.innerHeight, previous, again, bar, barId});
})().catch(e => report('bar', {thrown: String(e)}));
</script>)";
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "page.html"})},
               std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/page.html", page}}));
    std::optional<Json> clicked;
    std::string click_status;
    const int code = app.run({"bar"}, [&] {
        X11Probe x;
        auto window = x.wait_for("probe main", getpid(), 10s);
        if (!window) return;
        // "Go" is the bar's first item, at the window's top left corner. GTK takes a release within half a
        // second of the press on a menu bar as opening it, not as a choice: the button is held longer.
        // Other tests' windows share the display: this one is raised above them first.
        const std::string id = std::to_string(*window);
        auto done = test::run_command("xdotool windowraise " + id + " mousemove --sync --window " + id +
                                      " 14 10 mousedown 1 sleep 0.7 mouseup 1");
        click_status = std::to_string(done.status);
        clicked = app.probe().report("clicked", 15s);
    });
    EXPECT_EQ(code, 0);
    auto bar = app.probe().report("bar", 0ms);
    ASSERT_TRUE(bar) << "no report";
    EXPECT_GT((*bar)["before"].get<int>(), (*bar)["after"].get<int>()) << *bar;
    EXPECT_EQ((*bar)["previous"], nullptr);
    EXPECT_EQ((*bar)["again"], Json::array({(*bar)["bar"], (*bar)["barId"]}));
    EXPECT_EQ(click_status, "0");
    EXPECT_EQ(clicked, Json("go"));
}

}  // namespace
}  // namespace zorbel::webtest
