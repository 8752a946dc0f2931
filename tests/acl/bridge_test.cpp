// The compiled authority in the command bridge, driven as a page drives it.
#include <gtest/gtest.h>

#include "config/access.hpp"
#include "testing/test_app.hpp"
#include "test_origins.hpp"

namespace zorbel::shell {
namespace {

using testing::CallerSpec;

// The ACL runs before handler lookup: a granted command with no handler reports "not found" with
// the bare command name, while a refused one reports the whole key as not allowed.
TEST(AccessInTheBridge, RefusalsComeBeforeHandlersAndGrantedTrayCallsFindNone) {
    testing::TestAppOptions options;
    options.access = config::build_access(test::test_origins());
    // A second window labelled x, which no grant names, serves as the stranger caller.
    options.windows.push_back(testing::TestAppOptions::default_window("x"));
    testing::TestApp app({}, options);
    const CallerSpec granted{"main", std::string(test::web) + "/JDV2"};
    const CallerSpec stranger{"x", std::string(test::web) + "/JDV2"};
    const CallerSpec own{"main", "zorbel://localhost/index.html"};
    struct Case {
        const char* command;
        const CallerSpec& caller;
        bool ok;
        const char* text;  // error text when refused
    };
    const Case cases[] = {
        {"plugin:tray|set_icon", granted, false, "Command set_icon not found"},
        {"plugin:tray|set_icon", stranger, false, "Command plugin:tray|set_icon not allowed by ACL"},
        {"plugin:window|set_title", granted, false, "Command plugin:window|set_title not allowed by ACL"},
        {"plugin:app-func|set_window_content_protected", granted, false, "Command set_window_content_protected not found"},
        {"greet", stranger, false, "Command greet not found"},
        {"plugin:app|version", own, true, nullptr},
        {"plugin:app|version", stranger, false, "Command plugin:app|version not allowed by ACL"},
    };
    for (const auto& c : cases) {
        auto reply = app.invoke(c.command, Json::object(), c.caller);
        EXPECT_EQ(reply.ok, c.ok) << c.command << " " << reply.value.dump();
        if (c.text) {
            EXPECT_EQ(reply.value, Json(c.text)) << c.command;
        }
    }
}

}  // namespace
}  // namespace zorbel::shell
