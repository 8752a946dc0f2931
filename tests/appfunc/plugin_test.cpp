// The plugin's frame as a page meets it: set-up, dispatch by exact name, and arguments refused before
// anything runs.
#include <gtest/gtest.h>

#include <future>

#include "plugins/app-func/lib.hpp"
#include "plugins/app-func/shot_queue.hpp"
#include "plugins/app-func/state.hpp"
#include "testing/test_app.hpp"

namespace zorbel::appfunc {
namespace {

using shell::Json;

TEST(AppFuncPlugin, SetUpRegistersItsState) {
    // Set-up gives the name "app-func" and no script to run in the page.
    shell::Plugin plugin = plugin_init();
    EXPECT_EQ(plugin.name, "app-func");
    EXPECT_FALSE(plugin.js_init_script.has_value());
    shell::testing::TestApp app({std::move(plugin)});
    // Looking up the state is expected not to throw once the TestApp has run the plugin's set-up.
    EXPECT_NO_THROW(app.handle().state<AppFuncState>());
}

TEST(AppFuncPlugin, OnlyTheExactNamesAreServed) {
    shell::testing::TestApp app({plugin_init()});
    // Lookup is exact: a change of case, a trailing space, an unserved command name and the empty
    // name each give "Command <name> not found".
    for (const char* name : {"Screen_Shot", "screen_shot ", "GET_MAC_ADDRESS", "set_window_content_protected", ""}) {
        auto reply = app.invoke(std::string("plugin:app-func|") + name);
        EXPECT_FALSE(reply.ok) << name;
        EXPECT_EQ(reply.value, std::string("Command ") + name + " not found");
    }
}

TEST(AppFuncPlugin, UnreadableArgumentsAreRefusedBeforeAnythingRuns) {
    const std::string quality = "invalid args `quality` for command `screen_shot`: ";
    const std::string format = "invalid args `format` for command `screen_shot`: ";
    // Quality must be an integer in 0..255 (u8): 256 and -1 are out of range, and 80.0, "80", true
    // and an array have the wrong type even where the value would fit.
    const std::pair<Json, std::string> cases[] = {
        {{{"quality", 256}}, quality + "invalid value: integer `256`, expected u8"},
        {{{"quality", -1}}, quality + "invalid value: integer `-1`, expected u8"},
        {{{"quality", 80.0}}, quality + "invalid type: floating point `80.0`, expected u8"},
        {{{"quality", "80"}}, quality + "invalid type: string \"80\", expected u8"},
        {{{"quality", true}}, quality + "invalid type: boolean `true`, expected u8"},
        {{{"quality", Json::array()}}, quality + "invalid type: sequence, expected u8"},
        {{{"format", 5}}, format + "invalid type: integer `5`, expected a string"},
        {{{"quality", 80u}, {"format", Json::object()}}, format + "invalid type: map, expected a string"},
        // "quality" is read first, so its failure decides the text.
        {{{"quality", "x"}, {"format", 5}}, quality + "invalid type: string \"x\", expected u8"},
    };
    shell::testing::TestApp app({plugin_init()});
    for (const auto& [args, expected] : cases) {
        ::testing::internal::CaptureStdout();
        auto reply = app.invoke("plugin:app-func|screen_shot", args);
        const std::string logged = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(reply.ok) << args.dump();
        EXPECT_EQ(reply.value, expected);
        // Empty standard output shows the command never started, since a screen_shot that runs
        // prints its argument line first.
        EXPECT_EQ(logged, "") << args.dump();
    }
}

// A screenshot whose page has gone by its turn is dropped before it is taken: its call ends without an
// answer. The next one, whose page is still there, is taken (here against a display with no server).
TEST(ShotQueue, AScreenshotWhosePageHasGoneIsNeverTaken) {
    std::promise<std::string> dropped, taken;
    auto dropped_reply = dropped.get_future();
    auto taken_reply = taken.get_future();
    // Ending the scope before the push means the first request's page is already gone when the
    // queue reaches it.
    auto gone = std::make_shared<shell::PageScope>();
    gone->end();
    auto live = std::make_shared<shell::PageScope>();
    ShotQueue queue(std::string(":4093"));
    queue.push(ShotRequest{std::nullopt, std::nullopt,
                           std::make_shared<shell::Responder>([&](shell::CallReply r) { dropped.set_value(r.body); }),
                           gone});
    queue.push(ShotRequest{std::nullopt, std::nullopt,
                           std::make_shared<shell::Responder>([&](shell::CallReply r) { taken.set_value(r.body); }),
                           live});
    // The wait bounds only the second reply; get() on the first reply then blocks until it has
    // been set.
    ASSERT_EQ(taken_reply.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(dropped_reply.get(), "\"the command ended without an answer\"");
    // The live request did reach the capture, which failed on the display with no server, and that
    // failure's text is its reply.
    EXPECT_NE(taken_reply.get().find("cannot open X display"), std::string::npos);
}

}  // namespace
}  // namespace zorbel::appfunc
