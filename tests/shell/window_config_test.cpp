#include <gtest/gtest.h>

#include "shell/window_config.hpp"

using zorbel::shell::read_window_config;
using zorbel::shell::WebviewUrl;
using zorbel::shell::WindowConfig;
using Json = nlohmann::json;

TEST(WindowConfigReader, LabelAndUrlOnlyTakeEveryDefault) {
    auto w = read_window_config(Json{{"label", "sub-common-window"}, {"url", "https://example.com/x"}});
    ASSERT_TRUE(w.has_value()) << w.error();
    WindowConfig expected;
    expected.label = "sub-common-window";
    expected.url = {WebviewUrl::Kind::External, "https://example.com/x"};
    EXPECT_EQ(*w, expected);
    EXPECT_EQ(w->width, 800.0);
    EXPECT_EQ(w->height, 600.0);
    EXPECT_TRUE(w->drag_drop_enabled);
    EXPECT_EQ(read_window_config(Json::object())->url, (WebviewUrl{WebviewUrl::Kind::App, "index.html"}));
}

TEST(WindowConfigReader, KeysAndValues) {
    struct Case {
        Json options;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {{{"always-on-top", true}, {"alwaysOnTop", false}}, "duplicate field `alwaysOnTop`"},
        {{{"disable_input_accessory_view", true}}, nullptr},
        {{{"disable-input-accessory-view", true}, {"disableInputAccessoryView", true}}, "duplicate field `disableInputAccessoryView`"},
        {{{"width", 1024}, {"height", 700.5}, {"minWidth", nullptr}}, nullptr},
        {{{"width", "wide"}}, "invalid type: string \"wide\", expected f64"},
        {{{"resizable", 1}}, "invalid type: integer `1`, expected a boolean"},
        {{{"preventOverflow", true}}, nullptr},
        {{{"backgroundThrottling", "pause"}}, "unknown variant `pause`, expected `disabled`, `suspend` or `throttle`"},
        {{{"backgroundColor", "#10203040"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.dump());
        auto w = read_window_config(c.options);
        if (c.error) {
            ASSERT_FALSE(w.has_value());
            EXPECT_EQ(w.error(), c.error);
        } else {
            EXPECT_TRUE(w.has_value()) << w.error();
        }
    }
    auto unknown = read_window_config(Json{{"Width", 10}});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_TRUE(unknown.error().starts_with("unknown field `Width`, expected one of `label`, `create`, `url`, "));
    EXPECT_TRUE(unknown.error().ends_with("`disable-input-accessory-view`, `disable_input_accessory_view`"));
    EXPECT_EQ(zorbel::shell::window_config_keys().size(), 83u);
    EXPECT_EQ(read_window_config(Json{{"preventOverflow", false}})->prevent_overflow, std::nullopt);
    EXPECT_EQ(read_window_config(Json{{"backgroundColor", "#10203040"}})->background_color,
              (zorbel::shell::Color{0x10, 0x20, 0x30, 0x40}));
}
