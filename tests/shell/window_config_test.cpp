#include <gtest/gtest.h>

#include "config/access_catalog.hpp"
#include "config/app_context.hpp"
#include "shell/window_config.hpp"

using zorbel::shell::check_window_label;
using zorbel::shell::max_window_label;
using zorbel::shell::max_window_url;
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

TEST(WindowConfigReader, LabelsAreShortNamesOfLettersDigitsAndFourMarks) {
    const std::string rule = R"(, expected a window label: 1 to 128 letters, digits, "-", "/", ":" or "_")";
    struct Case {
        std::string label;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {"sub-common-window", ""},
        {"Aa09-/:_", ""},
        {std::string(max_window_label, 'x'), ""},
        {"", "invalid value: string \"\"" + rule},
        {std::string("main\0x", 6), "invalid value: string \"main\\0x\"" + rule},
        {"two words", "invalid value: string \"two words\"" + rule},
        {"a.b", "invalid value: string \"a.b\"" + rule},
        {"caf\u00e9", "invalid value: string \"caf\u00e9\"" + rule},
        {std::string(max_window_label + 1, 'x'), "invalid value: a string of 129 bytes" + rule},
        {std::string(1 << 20, 'x'), "invalid value: a string of 1048576 bytes" + rule},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label.substr(0, 40));
        auto w = read_window_config(Json{{"label", c.label}});
        if (c.error.empty()) {
            ASSERT_TRUE(w.has_value()) << w.error();
            EXPECT_EQ(w->label, c.label);
        } else {
            ASSERT_FALSE(w.has_value());
            EXPECT_EQ(w.error(), c.error);
        }
        EXPECT_EQ(check_window_label(c.label).has_value(), c.error.empty());
    }
    // The compiled configuration's windows and the labels its grants admit pass the same check.
    namespace catalog = zorbel::config::catalog;
    const auto main = zorbel::config::main_window();
    for (std::string_view label :
         {std::string_view(main.label), catalog::main_label, catalog::sub_window_label, catalog::sub_webview_label})
        EXPECT_TRUE(check_window_label(label).has_value()) << label;
}

TEST(WindowConfigReader, UrlsAreAtMostTwoMebibytes) {
    const std::string at_cap = "https://example.com/" + std::string(max_window_url - 20, 'a');
    auto w = read_window_config(Json{{"url", at_cap}});
    ASSERT_TRUE(w.has_value()) << w.error();
    EXPECT_EQ(w->url, (WebviewUrl{WebviewUrl::Kind::External, at_cap}));
    EXPECT_EQ(read_window_config(Json{{"url", std::string(max_window_url, 'p')}})->url.kind, WebviewUrl::Kind::App);
    for (const std::size_t size : {max_window_url + 1, std::size_t{4} << 20}) {
        auto refused = read_window_config(Json{{"url", "https://example.com/" + std::string(size - 20, 'a')}});
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), "invalid value: a string of " + std::to_string(size) +
                                       " bytes, expected a URL of at most 2097152 bytes");
    }
}
