// The window and web-view command groups called from a page in a real window under the compiled
// grants: their answers against what the X server says (geometry, title, visibility, monitors, the
// pointer), their argument errors, the grants' refusals, the unserved tray group, and a page that opens
// the "sub-common-window", whose own page gets that label's grants, and closes it again; the bounds on the
// windows a page opens (how many at once, their labels, their addresses).
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "command.hpp"
#include "support/json_read.hpp"
#include "web_app.hpp"
#include "x11_probe.hpp"

namespace zorbel::webtest {
namespace {

using namespace std::chrono_literals;
using shell::WebviewUrl;

// What a page script needs besides the prelude: `call` turns an answer into {ok} or {error}.
constexpr const char* call_helpers =
    "async function call(cmd, args) {\n"
    "  try { return {ok: await ipc.invoke(cmd, args)}; } catch (e) { return {error: String(e)}; }\n"
    "}\n"
    "const gate = name => ipc.invoke('plugin:gate|wait', {name});\n";

// Builds a page as prelude, call helpers, then the body inside an async arrow function that runs
// at once, so a body may use `await` at its top level and may leave early with `return`, as the
// third test's second load does.
std::string page(const std::string& body) {
    return std::string("<!doctype html><script>") + page_prelude + call_helpers + "(async () => {\n" + body +
           "\n})();</script>";
}

// Holds a page's "plugin:gate|wait {name}" until the test opens that gate from its own thread, so the
// test can look at the X server between the page's steps.
class Gates {
public:
    // The handler answers at once when the name was opened before the page asked; otherwise it
    // keeps the call's responder under that name, and the page's promise stays pending until
    // `open` runs on the test's thread.
    shell::Plugin plugin() {
        shell::Plugin p;
        p.name = "gate";
        p.invoke_handler = [this](shell::Invoke& call) {
            // A missing or non-string `name` rejects the call with the reader's error text and
            // parks nothing.
            auto name = call.arg("name", support::read_string);
            if (!name) {
                call.reject(name.error());
                return true;
            }
            // The handler and `open` run on different threads, so both sets are touched only under
            // this lock.
            std::lock_guard lock(mutex_);
            if (opened_.count(*name)) call.resolve(nullptr);
            else waiting_[*name] = call.responder();
            return true;
        };
        return p;
    }
    // Records the name first, so a wait that arrives later passes straight through, then releases
    // a wait already parked. The parked entry is not erased; `opened_` makes any later wait on
    // that name resolve at once anyway.
    void open(const std::string& name) {
        std::lock_guard lock(mutex_);
        opened_.insert(name);
        if (auto it = waiting_.find(name); it != waiting_.end()) it->second->resolve(nullptr);
    }

private:
    // Guards `opened_` and `waiting_` together, since a wait's outcome depends on both.
    std::mutex mutex_;
    // Names the test has opened. A name is never removed, so a gate stays open for the rest of the
    // run.
    std::set<std::string> opened_;
    // The responder of a page call parked under each gate name that is not yet opened.
    std::map<std::string, std::shared_ptr<shell::Responder>> waiting_;
};

// Stand-ins for the two recorders: they answer "admitted" to whatever the grants let through.
shell::Plugin stand_in(const char* name) {
    shell::Plugin p;
    p.name = name;
    // Resolves every call it receives with "admitted", so whether a page sees "admitted" or a
    // refusal depends only on the grants in front of the handler.
    p.invoke_handler = [](shell::Invoke& call) {
        call.resolve("admitted");
        return true;
    };
    return p;
}

// One monitor as xrandr lists it: pixel position and size, and whether it is marked primary.
struct XMonitor {
    std::string name;
    int x, y, width, height;
    bool primary;
};

// `xrandr --listmonitors`: " 0: +*screen 1920/508x1080/286+0+0  screen".
std::vector<XMonitor> xrandr_monitors() {
    auto listed = test::run_command("xrandr --listmonitors");
    EXPECT_EQ(listed.status, 0);
    std::vector<XMonitor> out;
    // Groups: 1 is the primary star, 2 the name, 3 and 4 the pixel width and height, and 5 and 6
    // the offsets, which may be negative. The millimetre figures after each '/' are skipped. For
    // the sample above this gives "screen", 1920x1080 at 0,0, primary. The "Monitors:" header line
    // does not match and is skipped.
    static const std::regex line(R"(^\s*\d+: \+?(\*?)(\S+) (\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+))");
    std::istringstream lines(listed.out);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        // The aggregate's fields are ordered name, x, y, width, height, primary, so the offsets
        // (groups 5 and 6) come before the size (groups 3 and 4).
        out.push_back({m[2], std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[3]), std::stoi(m[4]), m[1] == "*"});
    }
    return out;
}

// Builds the JSON shape the window group answers for a monitor, so whole answers can be compared.
// The scale factor is always 1.0.
Json monitor_json(const XMonitor& m) {
    Json position{{"x", m.x}, {"y", m.y}}, size{{"width", m.width}, {"height", m.height}};
    // Without a desktop's panels the work area is the whole monitor.
    return {{"name", m.name}, {"position", position}, {"size", size},
            {"workArea", {{"position", position}, {"size", size}}}, {"scaleFactor", 1.0}};
}

// Returns the first top-level window of this process whose title matches exactly, or nothing when
// none does.
std::optional<::Window> window_titled(X11Probe& x, const std::string& title) {
    for (::Window w : x.top_levels(getpid(), false))
        if (x.title(w) == title) return w;
    return std::nullopt;
}

// Waits until `done` holds; X applies a mapping or a destruction a moment after GTK asked for it.
bool eventually(const std::function<bool()>& done) {
    // Polls up to 100 times, 50 ms apart (about five seconds), then makes one last check after the
    // final sleep.
    for (int i = 0; i < 100; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// `ok` and `error` build the same two shapes as the page's `call` helper, so expectations compare
// whole answers.
Json ok(Json value) { return {{"ok", std::move(value)}}; }
Json error(std::string text) { return {{"error", std::move(text)}}; }

// The eleven tray command names. Each is called from the page, and each is expected to find no
// handler.
constexpr const char* tray_commands[] = {"get_by_id",   "new",          "remove_by_id",
                                         "set_icon",    "set_icon_as_template", "set_menu",
                                         "set_show_menu_on_left_click", "set_temp_dir_path",
                                         "set_title",   "set_tooltip",  "set_visible"};

TEST(WindowGroups, QueriesMatchTheXServerAndFailuresKeepTheShellsTexts) {
    // Somewhere the pointer is not by chance.
    ASSERT_EQ(test::run_command("xdotool mousemove 321 234").status, 0);

    // Builds a JavaScript array literal with a trailing comma, which JavaScript accepts, for
    // splicing into the script below. The names contain no quotes.
    std::string tray = "[";
    for (const char* c : tray_commands) tray += std::string("'") + c + "',";
    tray += "]";
    // Stores each answer under its own key and each argument or grant error under `errors`, then
    // reports everything once as 'table'. The zoom step waits two animation frames so `innerWidth`
    // reflects the new zoom, then sets the zoom back to 1.
    const std::string script = R"(
const out = {};
for (const q of ['title', 'is_fullscreen', 'is_minimized', 'is_maximized', 'is_focused', 'is_decorated',
                 'is_resizable', 'is_maximizable', 'is_minimizable', 'is_closable', 'is_visible', 'is_enabled',
                 'is_always_on_top', 'inner_position', 'outer_position', 'inner_size', 'outer_size',
                 'scale_factor', 'theme', 'current_monitor', 'primary_monitor', 'available_monitors',
                 'cursor_position', 'get_all_windows', 'internal_toggle_maximize'])
  out[q] = await call('plugin:window|' + q);
out.title_by_label = await call('plugin:window|title', {label: 'main'});
out.monitor_at_10_10 = await call('plugin:window|monitor_from_point', {x: 10, y: 10});
out.monitor_off_screen = await call('plugin:window|monitor_from_point', {x: -5000.5, y: 7});
out.set_skip_taskbar = await call('plugin:window|set_skip_taskbar', {value: true});
out.set_content_protected = await call('plugin:window|set_content_protected', {value: true});
for (const q of ['get_all_webviews', 'webview_position', 'webview_size', 'webview_show'])
  out[q] = await call('plugin:webview|' + q);
const before = window.innerWidth;
out.set_webview_zoom = await call('plugin:webview|set_webview_zoom', {value: 2});
await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
out.zoomed = {before, after: window.innerWidth};
await call('plugin:webview|set_webview_zoom', {value: 1});
const e = {};
e.unknown_window = await call('plugin:window|is_visible', {label: 'nope'});
e.unknown_window_change = await call('plugin:window|hide', {label: 'nope'});
e.unknown_webview = await call('plugin:webview|webview_size', {label: 'nope'});
e.unknown_webview_change = await call('plugin:webview|webview_hide', {label: 'nope'});
e.label_type = await call('plugin:window|title', {label: 5});
e.point_without_y = await call('plugin:window|monitor_from_point', {x: 1});
e.flag_type = await call('plugin:window|set_skip_taskbar', {value: 'yes'});
e.zoom_without_value = await call('plugin:webview|set_webview_zoom', {});
e.options_without_url = await call('plugin:webview|create_webview_window', {options: {label: 'sub-common-window'}});
e.options_without_label = await call('plugin:webview|create_webview_window', {options: {url: 'sub.html'}});
e.file_url = await call('plugin:webview|create_webview_window', {options: {label: 'x', url: 'file:///etc/passwd'}});
e.script_url = await call('plugin:webview|create_webview_window', {options: {label: 'x', url: 'javascript:alert(1)'}});
e.lookalike_origin = await call('plugin:webview|create_webview_window', {options: {label: 'x', url: 'zorbel://localhost.evil/'}});
e.options_case = await call('plugin:webview|create_webview_window', {options: {label: 'x', url: 'a.html', Width: 5}});
e.label_taken = await call('plugin:webview|create_webview_window', {options: {label: 'main', url: 'a.html'}});
e.set_title = await call('plugin:window|set_title', {title: 'x'});
e.set_webview_size = await call('plugin:webview|set_webview_size', {value: {}});
e.create = await call('plugin:window|create');
e.core_prefix = await call('plugin:core:window|title');
out.errors = e;
out.tray = {};
for (const c of )" + tray + R"() out.tray[c] = await call('plugin:tray|' + c);
report('table', out);
)";
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/main.html", page(script)}});
    // One window labelled "main" loads main.html from the static origin under the compiled grants
    // plus the probe.
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "main.html"})}, assets, {}, compiled_grants_and_probe());

    // These are filled inside the callback, while the page's window still exists on the X server,
    // and are compared after `run` returns.
    Json got;
    std::string pointer;
    X11Probe::Geometry geometry;
    bool viewable = false;
    std::string x_title;
    ASSERT_EQ(app.run({"table"},
                      [&] {
                          // `run` has already waited for "table", so the report is read without
                          // waiting and is dereferenced as present.
                          got = *app.probe().report("table", 0ms);
                          X11Probe x;
                          auto main = window_titled(x, "probe main");
                          // A failed assertion here leaves only the callback, and the values not
                          // yet read keep their defaults.
                          ASSERT_TRUE(main);
                          geometry = x.geometry(*main);
                          viewable = x.viewable(*main);
                          x_title = x.title(*main);
                          // With `--shell`, xdotool prints lines such as "X=321" and "Y=234",
                          // which the regex below reads.
                          pointer = test::run_command("xdotool getmouselocation --shell").out;
                      }),
              0);

    // X facts.
    EXPECT_EQ(got["title"], ok(x_title));
    // Looking the window up by its label gives the same title as asking from its own page.
    EXPECT_EQ(got["title_by_label"], ok("probe main"));
    // The window group's positions and sizes must equal the X server's geometry for the same
    // window.
    const Json position{{"x", geometry.x}, {"y", geometry.y}}, size{{"width", geometry.width}, {"height", geometry.height}};
    EXPECT_EQ(got["inner_position"], ok(position));
    EXPECT_EQ(got["inner_size"], ok(size));
    // No window manager draws a frame here: the outer box is the window.
    EXPECT_EQ(got["outer_position"], ok(position));
    EXPECT_EQ(got["outer_size"], ok(size));
    EXPECT_EQ(got["is_visible"], ok(viewable));
    EXPECT_TRUE(viewable);
    std::smatch at;
    ASSERT_TRUE(std::regex_search(pointer, at, std::regex(R"(X=(\d+)\s+Y=(\d+))")));
    // The first check ties the answer to what xdotool reads now; the second ties it to the spot
    // set at the start, so a pointer that moved in between shows up as well.
    EXPECT_EQ(got["cursor_position"], ok({{"x", std::stoi(at[1])}, {"y", std::stoi(at[2])}}));
    EXPECT_EQ(got["cursor_position"], ok({{"x", 321}, {"y", 234}}));

    // The expected monitor answers are rebuilt from xrandr in its listing order.
    const auto monitors = xrandr_monitors();
    ASSERT_FALSE(monitors.empty());
    Json all = Json::array();
    Json primary, holding_window, holding_10_10;
    for (const auto& m : monitors) {
        all.push_back(monitor_json(m));
        if (m.primary) primary = monitor_json(m);
        // Bounds are half-open: a point on a monitor's right or bottom edge belongs to the next
        // monitor, not to this one.
        auto inside = [&](int px, int py) { return px >= m.x && px < m.x + m.width && py >= m.y && py < m.y + m.height; };
        // The window's monitor is the first one holding its centre. For a window at 0,0 sized
        // 800x600 the centre is 400,300. If no monitor holds the centre, the expectation stays
        // null.
        if (holding_window.is_null() && inside(geometry.x + geometry.width / 2, geometry.y + geometry.height / 2))
            holding_window = monitor_json(m);
        if (holding_10_10.is_null() && inside(10, 10)) holding_10_10 = monitor_json(m);
    }
    EXPECT_EQ(got["available_monitors"], ok(all));
    // When xrandr marks no monitor primary, the expected primary monitor is the first one listed.
    EXPECT_EQ(got["primary_monitor"], ok(primary.is_null() ? all[0] : primary));
    EXPECT_EQ(got["current_monitor"], ok(holding_window));
    EXPECT_EQ(got["monitor_at_10_10"], ok(holding_10_10));
    // A point far to the left of the screen lies on no monitor, and the answer is null rather than
    // an error.
    EXPECT_EQ(got["monitor_off_screen"], ok(nullptr));

    // What the window's settings and GTK say.
    for (const char* flag : {"is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_enabled"})
        EXPECT_EQ(got[flag], ok(true)) << flag;
    for (const char* flag : {"is_fullscreen", "is_minimized", "is_always_on_top"}) EXPECT_EQ(got[flag], ok(false)) << flag;
    // Focus and maximized state are checked only for their type.
    EXPECT_TRUE(got["is_focused"]["ok"].is_boolean());
    EXPECT_TRUE(got["is_maximized"]["ok"].is_boolean());
    EXPECT_EQ(got["scale_factor"], ok(1.0));
    EXPECT_TRUE(got["theme"] == ok("light") || got["theme"] == ok("dark")) << got["theme"];
    EXPECT_EQ(got["get_all_windows"], ok(Json::array({"main"})));
    // Commands that change something answer null on success.
    for (const char* change : {"internal_toggle_maximize", "set_skip_taskbar", "set_content_protected", "webview_show",
                               "set_webview_zoom"})
        EXPECT_EQ(got[change], ok(nullptr)) << change;
    EXPECT_EQ(got["get_all_webviews"], ok(Json::array({{{"label", "main"}, {"windowLabel", "main"}}})));
    EXPECT_EQ(got["webview_position"], ok({{"x", 0}, {"y", 0}}));
    // The single webview fills its window: it sits at 0,0 with the window's inner size.
    EXPECT_EQ(got["webview_size"], ok(size));
    // Twice the zoom: half the CSS pixels across.
    EXPECT_NEAR(got["zoomed"]["after"].get<double>(), got["zoomed"]["before"].get<double>() / 2, 1.0) << got["zoomed"];

    // `options_error` prefixes every complaint about the options of create_webview_window;
    // `not_allowed` follows any refused address.
    const Json& e = got["errors"];
    const std::string options_error = "invalid args `options` for command `create_webview_window`: ";
    const std::string not_allowed = "` is not allowed: a window opens http, https or the program's own content";
    // Unknown labels give the same text whether the command only asks or changes something.
    EXPECT_EQ(e["unknown_window"], error("window not found"));
    EXPECT_EQ(e["unknown_window_change"], error("window not found"));
    EXPECT_EQ(e["unknown_webview"], error("webview not found"));
    EXPECT_EQ(e["unknown_webview_change"], error("webview not found"));
    // Argument errors name the argument and the command, then the reason: a wrong type or a
    // missing key.
    EXPECT_EQ(e["label_type"], error("invalid args `label` for command `title`: invalid type: integer `5`, expected a string"));
    EXPECT_EQ(e["point_without_y"],
              error("invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y"));
    EXPECT_EQ(e["flag_type"],
              error("invalid args `value` for command `set_skip_taskbar`: invalid type: string \"yes\", expected a boolean"));
    EXPECT_EQ(e["zoom_without_value"],
              error("invalid args `value` for command `set_webview_zoom`: command set_webview_zoom missing required key value"));
    EXPECT_EQ(e["options_without_url"], error(options_error + "missing field `url`"));
    EXPECT_EQ(e["options_without_label"], error(options_error + "missing field `label`"));
    EXPECT_EQ(e["file_url"], error(options_error + "the address `file:///etc/passwd" + not_allowed));
    EXPECT_EQ(e["script_url"], error(options_error + "the address `javascript:alert(1)" + not_allowed));
    EXPECT_EQ(e["lookalike_origin"], error(options_error + "the address `zorbel://localhost.evil/" + not_allowed));
    // Only the prefix is compared, because the list of accepted field names follows it.
    EXPECT_TRUE(e["options_case"]["error"].get<std::string>().starts_with(options_error + "unknown field `Width`, expected one of"))
        << e["options_case"];
    // A label already in use is refused even though the options themselves are valid.
    EXPECT_EQ(e["label_taken"], error("a window labelled `main` already exists"));
    // Commands outside the grants are refused before any argument is read; the
    // `plugin:core:window` prefix is refused as a whole name.
    EXPECT_EQ(e["set_title"], error("Command plugin:window|set_title not allowed by ACL"));
    EXPECT_EQ(e["set_webview_size"], error("Command plugin:webview|set_webview_size not allowed by ACL"));
    EXPECT_EQ(e["create"], error("Command plugin:window|create not allowed by ACL"));
    EXPECT_EQ(e["core_prefix"], error("Command plugin:core:window|title not allowed by ACL"));

    // The program is built without its tray group: granted tray calls find no handler.
    for (const char* c : tray_commands) EXPECT_EQ(got["tray"][c], error(std::string("Command ") + c + " not found")) << c;
}

TEST(WindowGroups, APageOpensTheSubCommonWindowWithThatLabelsGrantsAndClosesIt) {
    const std::string sub = "sub-common-window";
    // Opens the sub-common window with its own title and geometry, reports what both groups then
    // list, and waits at a gate before hide, show and close, so the test can check X between
    // steps. After closing it, the script polls the window list up to 200 times, 50 ms apart,
    // until only "main" remains.
    const std::string main_script = R"(
const S = 'sub-common-window';
const made = await call('plugin:webview|create_webview_window', {options: {
  label: S, url: 'sub.html', title: 'probe sub', x: 40, y: 50, width: 420, height: 310, devtools: true,
  additionalBrowserArgs: '--proxy-server=http://127.0.0.1:9', proxyUrl: 'http://127.0.0.1:9'}});
report('created', {made, windows: await call('plugin:window|get_all_windows'),
                   webviews: await call('plugin:webview|get_all_webviews'),
                   size: await call('plugin:window|inner_size', {label: S}),
                   position: await call('plugin:window|inner_position', {label: S})});
await gate('hide');
report('hidden', [await call('plugin:window|hide', {label: S}), await call('plugin:window|is_visible', {label: S})]);
await gate('show');
report('shown', [await call('plugin:window|show', {label: S}), await call('plugin:window|is_visible', {label: S})]);
await gate('close');
const closed = await call('plugin:window|close', {label: S});
let windows;
for (let i = 0; i < 200; i++) {
  windows = await call('plugin:window|get_all_windows');
  if (windows.ok.length === 1) break;
  await new Promise(r => setTimeout(r, 50));
}
report('closed', {closed, windows, title: await call('plugin:window|title'),
                  gone: await call('plugin:window|title', {label: S}),
                  version: await call('plugin:app|version')});
)";
    // Runs in the new window: it asks the probe which window and webview it is in, then calls both
    // recorders and the devtools toggle twice. Both toggle calls are expected to answer null.
    const std::string sub_script = R"(
report('sub', {me: await ipc.invoke('plugin:probe|whoami'),
               title: await call('plugin:window|title'),
               mic: await call('plugin:desktop-micphone-recorder|start_record_command'),
               speaker: await call('plugin:windows-speaker-recorder|start_record_command'),
               devtools: [await call('plugin:webview|internal_toggle_devtools'),
                          await call('plugin:webview|internal_toggle_devtools')]});
)";
    auto assets = std::make_shared<StaticOrigin>(
        std::map<std::string, std::string>{{"/main.html", page(main_script)}, {"/sub.html", page(sub_script)}});
    Gates gates;
    // Adds the gate plugin and one "admitted" handler for each recorder; the probe and gate names
    // are passed to the compiled grants.
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "main.html"})}, assets,
               {gates.plugin(), stand_in("desktop-micphone-recorder"), stand_in("windows-speaker-recorder")},
               compiled_grants_and_probe({"probe", "gate"}));

    // Waits up to 60 seconds for each report and yields null JSON when it is missing, so the
    // expectations fail instead of dereferencing nothing.
    auto report = [&](const std::string& name) {
        EXPECT_TRUE(app.probe().wait_for({name}, 60s)) << name;
        return app.probe().report(name, 0ms).value_or(Json());
    };
    // `run` waits for "created" and "sub"; the later reports arrive only after this callback opens
    // their gates.
    const int code = app.run({"created", "sub"}, [&] {
        X11Probe x;
        const Json created = report("created");
        EXPECT_EQ(created["made"], ok(nullptr));
        EXPECT_EQ(created["windows"], ok(Json::array({"main", sub})));
        EXPECT_EQ(created["webviews"], ok(Json::array({{{"label", "main"}, {"windowLabel", "main"}},
                                                       {{"label", sub}, {"windowLabel", sub}}})));
        EXPECT_EQ(created["size"], ok({{"width", 420}, {"height", 310}}));
        EXPECT_EQ(created["position"], ok({{"x", 40}, {"y", 50}}));
        auto window = window_titled(x, "probe sub");
        ASSERT_TRUE(window);
        auto g = x.geometry(*window);
        // The X geometry must equal the requested x 40, y 50, width 420 and height 310, with no
        // frame added.
        EXPECT_EQ((std::array{g.x, g.y, g.width, g.height}), (std::array{40, 50, 420, 310}));
        EXPECT_TRUE(x.viewable(*window));

        // The page in the new window is the sub-common window's: the microphone recorder's grants name
        // it, the system-audio recorder's name the main window only.
        const Json in_sub = report("sub");
        EXPECT_EQ(in_sub["me"]["window"], sub);
        EXPECT_EQ(in_sub["me"]["webview"], sub);
        EXPECT_EQ(in_sub["title"], ok("probe sub"));
        EXPECT_EQ(in_sub["mic"], ok("admitted"));
        EXPECT_EQ(in_sub["speaker"],
                  error("Command plugin:windows-speaker-recorder|start_record_command not allowed by ACL"));
        EXPECT_EQ(in_sub["devtools"], Json::array({ok(nullptr), ok(nullptr)}));

        // Each gate is opened only after the previous step has been checked on X, because the page
        // stays parked at that gate until then.
        gates.open("hide");
        EXPECT_EQ(report("hidden"), Json::array({ok(nullptr), ok(false)}));
        // The page's answer comes first; X unmaps or maps the window a moment later, hence the
        // polling.
        EXPECT_TRUE(eventually([&] { return !x.viewable(*window); }));
        gates.open("show");
        EXPECT_EQ(report("shown"), Json::array({ok(nullptr), ok(true)}));
        EXPECT_TRUE(eventually([&] { return x.viewable(*window); }));

        // Closing it leaves the main window working.
        gates.open("close");
        // The window list shrinks once the sub window is gone, and calls that name no label still
        // reach the main window.
        const Json closed = report("closed");
        EXPECT_EQ(closed["closed"], ok(nullptr));
        EXPECT_EQ(closed["windows"], ok(Json::array({"main"})));
        EXPECT_EQ(closed["title"], ok("probe main"));
        EXPECT_EQ(closed["gone"], error("window not found"));
        EXPECT_EQ(closed["version"], ok("2.12.0"));
        // The sub window's X window disappears shortly after the shell reports the close.
        EXPECT_TRUE(eventually([&] { return !window_titled(x, "probe sub"); }));
    });
    EXPECT_EQ(code, 0);
}

TEST(WindowGroups, APageOpensAtMostEightWindowsUnderValidLabelsAndShortAddresses) {
    // All windows open hidden. The first load tries bad labels and an oversized address, fills the
    // eight places, frees one by closing, refills it, reports, and then reloads with `?again`. The
    // second load tries one more window, which is still refused.
    const std::string script = R"(
const open = (label, extra = {}) =>
  call('plugin:webview|create_webview_window', {options: {label, url: 'blank.html', visible: false, ...extra}});
if (location.search === '?again') {
  // The windows the page before opened still count: navigating gives no new places.
  report('again', await open('w10'));
  return;
}
const out = {refused: {}};
out.refused.nul = await open('w\u0000');
out.refused.space = await open('w 1');
out.refused.dot = await open('w.1');
out.refused.empty = await open('');
out.refused.long = await open('w'.repeat(129));
out.refused.megabyte = await open('w'.repeat(1 << 20));
out.refused.url = await open('w-url', {url: 'https://example.com/' + 'a'.repeat((4 << 20) - 20)});
out.made = [];
for (const label of ['w0', 'W1', 'w-2', 'w/3', 'w:4', 'w_5', 'w6', 'w'.repeat(128)])
  out.made.push(await open(label));
out.full = await open('w8');
out.windows_when_full = (await call('plugin:window|get_all_windows')).ok.length;
out.closed = await call('plugin:window|close', {label: 'w/3'});
for (let i = 0; i < 200 && (await call('plugin:window|get_all_windows')).ok.includes('w/3'); i++)
  await new Promise(r => setTimeout(r, 50));
out.after_close = await open('w8');
out.full_again = await open('w9');
out.windows = await call('plugin:window|get_all_windows');
await report('windows', out);
location.href = 'main.html?again';
)";
    auto assets = std::make_shared<StaticOrigin>(
        std::map<std::string, std::string>{{"/main.html", page(script)}, {"/blank.html", "<!doctype html>"}});
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "main.html"})}, assets, {}, compiled_grants_and_probe());
    // `run` returns only after both reports, the one from before the reload and the one from after
    // it.
    ASSERT_EQ(app.run({"windows", "again"}), 0);
    const Json got = *app.probe().report("windows", 0ms);

    const std::string options_error = "invalid args `options` for command `create_webview_window`: invalid value: ";
    // The allowed label characters: 1 to 128 letters, digits, "-", "/", ":" or "_". A refused
    // label is quoted when short, while over-long ones are given only by their byte count.
    const std::string rule = R"(, expected a window label: 1 to 128 letters, digits, "-", "/", ":" or "_")";
    const Json& refused = got["refused"];
    EXPECT_EQ(refused["nul"], error(options_error + R"(string "w\0")" + rule));
    EXPECT_EQ(refused["space"], error(options_error + R"(string "w 1")" + rule));
    EXPECT_EQ(refused["dot"], error(options_error + R"(string "w.1")" + rule));
    EXPECT_EQ(refused["empty"], error(options_error + R"(string "")" + rule));
    EXPECT_EQ(refused["long"], error(options_error + "a string of 129 bytes" + rule));
    EXPECT_EQ(refused["megabyte"], error(options_error + "a string of 1048576 bytes" + rule));
    EXPECT_EQ(refused["url"],
              error(options_error + "a string of 4194304 bytes, expected a URL of at most 2097152 bytes"));

    // All eight labels are accepted, including ones mixing case, slashes and colons, and one of
    // exactly 128 bytes.
    EXPECT_EQ(got["made"], Json(std::vector<Json>(8, ok(nullptr))));
    const std::string cap = "this page has 8 windows open, the most a page may have; close one of them first";
    EXPECT_EQ(got["full"], error(cap));
    // Nine counts "main" too: the limit of eight applies to the windows this page opened, not to
    // all windows.
    EXPECT_EQ(got["windows_when_full"], 9);
    // A window that has closed frees its place, and only its place.
    EXPECT_EQ(got["closed"], ok(nullptr));
    EXPECT_EQ(got["after_close"], ok(nullptr));
    EXPECT_EQ(got["full_again"], error(cap));
    // "w/3" is gone and "w8" took its place, in the order the windows were opened.
    EXPECT_EQ(got["windows"],
              ok(Json::array({"main", "w0", "W1", "w-2", "w:4", "w_5", "w6", std::string(128, 'w'), "w8"})));
    // After navigation the same page still holds its eight places, so even the new label "w10" is
    // refused.
    EXPECT_EQ(*app.probe().report("again", 0ms), error(cap));
}

}  // namespace
}  // namespace zorbel::webtest
