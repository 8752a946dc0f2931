// How channel traffic becomes script.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "shell/backend/webkitgtk/channel_scripts.hpp"

namespace zorbel::shell::webkit {
namespace {

// Valid JSON is written out as it stands, with U+2028 kept in its escaped form. Anything else
// becomes a JSON string literal, so it arrives as text and is never run. An object holding a
// "__proto__" key goes through JSON.parse on a quoted copy.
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
    // Channel 3, indexes 0 to 49, each a small object. The third field, true only in the item
    // after the loop, marks the channel's end.
    for (std::uint64_t i = 0; i < 50; ++i) items.push_back({3, i, false, "{\"n\":" + std::to_string(i) + "}", {}, {}});
    items.push_back({3, 50, true, {}, {}, {}});
    // 200 is each script's size budget. Fifty calls of about twenty bytes cannot fit in one
    // script, so the batch must split.
    auto scripts = delivery_scripts(items, 200);
    ASSERT_GT(scripts.size(), 1u);
    std::string all;
    for (const auto& s : scripts) {
        // Each script wraps its calls in a function whose d and e are the page's deliver and end
        // hooks.
        EXPECT_TRUE(s.starts_with("(function(d,e){"));
        EXPECT_TRUE(s.ends_with("})(window.__ZORBEL_IPC__.__deliver,window.__ZORBEL_IPC__.__end);"));
        all += s;
    }
    // Each search starts where the previous call ended, so together the searches prove the calls
    // come in order and none was cut across two scripts.
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < 50; ++i) {
        auto call = "d(3," + std::to_string(i) + ",{\"n\":" + std::to_string(i) + "});";
        auto found = all.find(call, at);
        ASSERT_NE(found, std::string::npos) << call;
        at = found + call.size();
    }
    EXPECT_NE(all.find("e(3,50);", at), std::string::npos);
}

// Counts matches that do not overlap.
std::size_t occurrences(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The messages of one event to many listeners: the payload's text lands once in each script, however
// large it is, and an object is parsed for each listener.
TEST(DeliveryScriptsTest, ASharedValueIsWrittenOnceIntoEachScriptThatUsesIt) {
    const std::string big(3000, 'x');  // larger than a script's budget on its own
    // An object must be parsed again for every listener. A JSON string is immutable in the page,
    // so its literal is bound once and used directly.
    auto object = shared_value(R"({"big":")" + big + R"("})"), text = shared_value(R"("words")");
    ASSERT_TRUE(object && text);
    EXPECT_TRUE(object->parse_each);
    EXPECT_FALSE(text->parse_each);
    EXPECT_EQ(text->binding, R"("words")");
    std::vector<ChannelItem> items;
    for (std::uint32_t id = 1; id <= 40; ++id) {
        auto frame = shared_member_frame(R"({"event":"e","id":)" + std::to_string(id) + "}", "payload");
        ASSERT_TRUE(frame);
        // Odd ids share the object and even ids share the text, so every script uses both values.
        items.push_back({id, 0, false, frame->first, id % 2 ? object : text, frame->second});
    }
    // 40 calls of about 70 bytes fill three scripts of 1,000; neither value is what splits them.
    auto scripts = delivery_scripts(items, 1000);
    ASSERT_GT(scripts.size(), 1u);
    // About 70 bytes per call against a budget of 1,000 leaves three or four scripts.
    EXPECT_LE(scripts.size(), 4u);
    std::size_t calls = 0;
    for (const auto& script : scripts) {
        // Bindings do not cross scripts, so each script holds its own single copy of the large
        // text, however many of its calls use it.
        EXPECT_EQ(occurrences(script, big), 1u) << script;
        // One binding per shared value in each script, s0 and s1.
        EXPECT_EQ(occurrences(script, "var s"), 2u);
        calls += occurrences(script, "d(");
    }
    EXPECT_EQ(calls, 40u);
    // Odd ids get JSON.parse(s0) per call, so each listener gets a fresh object. Even ids reuse
    // the string s1 as it stands.
    EXPECT_NE(scripts[0].find(R"(d(1,0,{"event":"e","id":1,"payload":JSON.parse(s0)});)"), std::string::npos) << scripts[0];
    EXPECT_NE(scripts[0].find(R"(d(2,0,{"event":"e","id":2,"payload":s1});)"), std::string::npos) << scripts[0];
}

// shared_member_frame gives the object's text up to its closing brace plus the new key; its second
// part completes the item. "__proto__" is allowed as a value. It is refused as a key at any depth
// or as the added key, and so are arrays, unclosed objects and trailing script.
TEST(DeliveryScriptsTest, OnlyAnObjectWithoutAPrototypeKeyFramesASharedValue) {
    struct Case {
        std::string members, key;
        std::optional<std::string> before;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"event":"__proto__","id":1})", "payload", R"({"event":"__proto__","id":1,"payload":)"},
             {"{}", "payload", R"({"payload":)"},
             {R"( {"b":1, "a":2} )", "c", R"( {"b":1, "a":2,"c":)"},
             {R"({"__proto__":1})", "payload", std::nullopt},
             {R"({"a":{"__proto__":{}}})", "payload", std::nullopt},
             {R"({"a":1})", "__proto__", std::nullopt},
             {R"([1])", "payload", std::nullopt},
             {R"({"a":1)", "payload", std::nullopt},
             {R"({"a":1}); alert(1); ({)", "payload", std::nullopt},
         }) {
        auto frame = shared_member_frame(c.members, c.key);
        EXPECT_EQ(frame ? std::optional(frame->first) : std::nullopt, c.before) << c.members;
    }
    // Non-JSON text and an empty string give no shared value.
    EXPECT_FALSE(shared_value("1);alert(1);("));
    EXPECT_FALSE(shared_value(""));
}

}  // namespace
}  // namespace zorbel::shell::webkit
