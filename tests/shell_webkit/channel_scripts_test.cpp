// How channel traffic becomes script.
#include <gtest/gtest.h>

#include "shell/backend/webkitgtk/channel_scripts.hpp"

namespace zorbel::shell::webkit {
namespace {

TEST(MessageExpressionTest, OnlyDataReachesTheScript) {
    struct Case {
        std::string json, expected;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"type":"volume","data":{"volume":42}})", R"({"type":"volume","data":{"volume":42}})"},
             {"\"\\u2028 ✓\"", "\"\\u2028 ✓\""},
             // Not JSON: handed over as a string, never run.
             {"1);alert(1);(", R"("1);alert(1);(")"},
             {"", R"("")"},
             // An object literal would treat this key as the prototype; JSON.parse keeps it as data.
             {R"({"__proto__":{"x":1}})", R"(JSON.parse("{\"__proto__\":{\"x\":1}}"))"},
         }) {
        EXPECT_EQ(message_expression(c.json), c.expected) << c.json;
    }
}

TEST(DeliveryScriptsTest, SplitsLongBatchesInOrderAndKeepsEachCallWhole) {
    std::vector<ChannelItem> items;
    for (std::uint64_t i = 0; i < 50; ++i) items.push_back({3, i, false, "{\"n\":" + std::to_string(i) + "}"});
    items.push_back({3, 50, true, {}});
    auto scripts = delivery_scripts(items, 200);
    ASSERT_GT(scripts.size(), 1u);
    std::string all;
    for (const auto& s : scripts) {
        EXPECT_TRUE(s.starts_with("(function(d,e){"));
        EXPECT_TRUE(s.ends_with("})(window.__ZORBEL_IPC__.__deliver,window.__ZORBEL_IPC__.__end);"));
        all += s;
    }
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < 50; ++i) {
        auto call = "d(3," + std::to_string(i) + ",{\"n\":" + std::to_string(i) + "});";
        auto found = all.find(call, at);
        ASSERT_NE(found, std::string::npos) << call;
        at = found + call.size();
    }
    EXPECT_NE(all.find("e(3,50);", at), std::string::npos);
}

}  // namespace
}  // namespace zorbel::shell::webkit
