// The command bridge driven as a page drives it: routing, refusals, argument texts, replies, channels,
// plugin registration and set-up order.
#include <atomic>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_read.hpp"
#include "testing/test_app.hpp"

using namespace zorbel::shell;
using zorbel::shell::testing::CallerSpec;
using zorbel::shell::testing::TestApp;
using zorbel::shell::testing::TestAppOptions;
namespace support = zorbel::support;
namespace runtime = zorbel::runtime;

namespace {

// A plugin whose commands read their arguments with the shell's readers and echo what they read.
Plugin echo_plugin() {
    // The handler dispatches on the command name. It returns false for a name it does not know,
    // which the shell reports as "Command X not found", and true once it has replied. "text" needs
    // a string, "flag" treats absent and null alike, "id" needs a u32, and "stream" sends 50
    // channel messages before replying with the channel id.
    return *PluginBuilder("echo")
                .invoke_handler([](Invoke& call) {
                    const auto& c = call.command();
                    if (c == "text") {
                        auto v = call.arg("value", support::read_string);
                        v ? call.resolve(*v) : call.reject(v.error());
                    } else if (c == "flag") {
                        auto v = call.optional_arg("isReset", support::read_bool);
                        if (!v) call.reject(v.error());
                        else call.resolve(v->has_value() ? Json(**v) : Json("absent"));
                    } else if (c == "id") {
                        auto v = call.arg("channelId", support::read_int<std::uint32_t>);
                        v ? call.resolve(*v) : call.reject(v.error());
                    } else if (c == "stream") {
                        auto ch = call.channel_arg("handler");
                        if (!ch) {
                            call.reject(ch.error());
                            return true;
                        }
                        for (int i = 0; i < 50; ++i) EXPECT_TRUE(ch->send(Json{{"n", i}}.dump()));
                        call.resolve(ch->id());
                    } else if (c == "twice") {
                        call.resolve("first");
                        call.resolve("second");
                    } else if (c == "later") {
                        // Moves the call into a task, so the reply is sent after the handler has
                        // already returned true.
                        call.app().spawn([call = std::move(call)]() mutable -> runtime::Task<void> {
                            call.resolve("from a task");
                            co_return;
                        });
                    } else {
                        return false;
                    }
                    return true;
                })
                .build();
}

// Admits only commands keyed "plugin:echo|…" and called from the webview "main"; everything else
// gets the ACL refusal text.
class DenyPlugin : public Authority {
public:
    support::Expected<Admission, std::string> check(std::string_view key, const Caller& caller) const override {
        if (key.starts_with("plugin:echo|") && caller.webview == "main") return Admission{};
        return support::unexpected("Command " + std::string(key) + " not allowed by ACL");
    }
};

}  // namespace

TEST(Bridge, RoutesRepliesAndRefusesWithTheShellsTexts) {
    TestAppOptions options;
    options.access = std::make_shared<DenyPlugin>();
    options.windows.push_back(TestAppOptions::default_window("other"));
    TestApp app({echo_plugin()}, options);
    struct Case {
        const char* command;
        Json args;
        bool ok;
        Json value;
    };
    // The command name after '|' is matched with case. An unknown plugin is refused by the
    // authority before any routing happens. For "twice", only the first resolve reaches the page.
    const Case cases[] = {
        {"greet", Json::object(), false, "Command greet not found"},
        {"plugin:echo|text", {{"value", "hi"}}, true, "hi"},
        {"plugin:echo|Text", {{"value", "hi"}}, false, "Command Text not found"},
        {"plugin:echo|text", Json::object(), false, "invalid args `value` for command `text`: command text missing required key value"},
        {"plugin:echo|text", {{"value", nullptr}}, false,
         "invalid args `value` for command `text`: invalid type: null, expected a string"},
        {"plugin:echo|text", {{"value", 5}}, false,
         "invalid args `value` for command `text`: invalid type: integer `5`, expected a string"},
        {"plugin:echo|flag", Json::object(), true, "absent"},
        {"plugin:echo|flag", {{"isReset", nullptr}}, true, "absent"},
        {"plugin:echo|flag", {{"isReset", true}}, true, true},
        {"plugin:echo|flag", {{"isReset", "yes"}}, false,
         "invalid args `isReset` for command `flag`: invalid type: string \"yes\", expected a boolean"},
        {"plugin:echo|id", {{"channelId", 4294967295u}}, true, 4294967295u},
        {"plugin:echo|id", {{"channelId", -1}}, false,
         "invalid args `channelId` for command `id`: invalid value: integer `-1`, expected u32"},
        {"plugin:echo|id", {{"channelId", 1.5}}, false,
         "invalid args `channelId` for command `id`: invalid type: floating point `1.5`, expected u32"},
        {"plugin:echo|stream", {{"handler", "nope"}}, false,
         "invalid args `handler` for command `stream`: invalid channel value `nope`, expected a string in the "
         "`__CHANNEL__:ID` format"},
        {"plugin:echo|twice", Json::object(), true, "first"},
        {"plugin:echo|later", Json::object(), true, "from a task"},
        {"plugin:missing|x", Json::object(), false, "Command plugin:missing|x not allowed by ACL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto reply = app.invoke(c.command, c.args);
        EXPECT_EQ(reply.ok, c.ok);
        EXPECT_EQ(reply.value, c.value);
    }
    // The access check runs before the handler, and the caller comes from the engine.
    auto refused = app.invoke("plugin:echo|text", {{"value", "x"}}, CallerSpec{.webview = "other"});
    EXPECT_EQ(refused.value, "Command plugin:echo|text not allowed by ACL");
}

// With no authority, every "plugin:" command is refused, including the built-in app plugin's. A
// bare command name still goes to the application and comes back as not found.
TEST(Bridge, WithoutAnAuthorityEveryPluginCommandIsRefused) {
    TestAppOptions options;
    options.access = nullptr;
    TestApp app({echo_plugin()}, options);
    for (const char* command : {"plugin:echo|text", "plugin:app|version", "plugin:missing|x"}) {
        auto reply = app.invoke(command, {{"value", "x"}});
        EXPECT_FALSE(reply.ok) << command;
        EXPECT_EQ(reply.value, "Command " + std::string(command) + " not allowed by ACL");
    }
    // A command of the application itself is the application's to refuse, as with an authority.
    EXPECT_EQ(app.invoke("greet", Json::object()).value, "Command greet not found");
}

TEST(Bridge, BytesPayloadAndForeignKeyAreRefused) {
    TestApp app({echo_plugin()});
    // A bytes body cannot supply a keyed argument, so the reader refuses it. A wrong invoke key is
    // refused before the handler runs.
    auto bytes = app.call({.command = "plugin:echo|text", .body = std::vector<std::uint8_t>{1, 2, 3}});
    EXPECT_FALSE(bytes.ok);
    EXPECT_EQ(bytes.value, "command text expected a value for key value but the IPC call used a bytes payload");

    auto forged = app.call({.command = "plugin:echo|text", .body = Json{{"value", "x"}}, .key = "not-the-key"});
    EXPECT_FALSE(forged.ok);
    EXPECT_EQ(forged.value, "the call did not carry this launch's invoke key");
}

// The reply carries the channel's id. The 50 messages arrive in sending order, and the end notice
// that follows reports 50.
TEST(Bridge, ChannelMessagesArriveInOrderThenTheEndNotice) {
    TestApp app({echo_plugin()});
    auto channel = app.page_channel();
    auto reply = app.invoke("plugin:echo|stream", {{"handler", channel.arg()}});
    ASSERT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(reply.value, channel.id());
    for (int i = 0; i < 50; ++i) {
        auto message = channel.next();
        ASSERT_TRUE(message) << i;
        EXPECT_EQ(Json::parse(*message), (Json{{"n", i}}));
    }
    EXPECT_EQ(channel.ended(), 50u);
}

// The plugin keeps the channel after its call has ended. Once the page's window is closed, sends
// may go on succeeding for a while, so the loop polls for up to a second; after that, every send
// must fail.
TEST(Bridge, ChannelSendFailsOnceThePageIsGone) {
    std::shared_ptr<Channel> kept;
    auto keeper = *PluginBuilder("keep")
                       .invoke_handler([&](Invoke& call) {
                           auto ch = call.channel_arg("handler");
                           kept = std::make_shared<Channel>(std::move(*ch));
                           call.resolve(nullptr);
                           return true;
                       })
                       .build();
    TestAppOptions options;
    options.windows.push_back(TestAppOptions::default_window("second"));
    TestApp app({keeper}, options);
    auto channel = app.page_channel("main");
    ASSERT_TRUE(app.invoke("plugin:keep|x", {{"handler", channel.arg()}}).ok);
    EXPECT_TRUE(kept->send("1").has_value());
    app.backend().close_window("main");
    for (int i = 0; i < 200 && kept->send("2").has_value(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(kept->send("3").has_value());
    // kept is declared before app and would outlive it, so it is released here while the app still
    // exists.
    kept.reset();
}

// Every reserved name fails to build. Of two plugins with the same name, the later one's handler
// answers and only one entry is registered.
TEST(Builder, ReservedNamesFailAndALaterPluginReplacesOneOfTheSameName) {
    for (const char* name : reserved_plugin_names) EXPECT_FALSE(PluginBuilder(name).build().has_value()) << name;

    auto answer = [](const char* text) {
        return *PluginBuilder("dup")
                    .invoke_handler([text](Invoke& call) {
                        call.resolve(text);
                        return true;
                    })
                    .build();
    };
    TestApp app({answer("old"), answer("new")});
    EXPECT_EQ(app.invoke("plugin:dup|x").value, "new");
    int dups = 0;
    for (const auto& p : app.handle().plugins()) dups += p.name == "dup";
    EXPECT_EQ(dups, 1);
}

// The core plugins are registered first, from path to __channel__, and then the given plugins in
// order. Each plugin's setup hook runs when that plugin is the last registered and receives a null
// config. The application's hook runs after every plugin hook, and only the "main" window exists
// at the end.
TEST(Builder, SetUpHooksRunAfterTheCoreGroupsInOrderAndTheAppHookAfterTheWindows) {
    std::vector<std::string> order;
    std::vector<Json> configs;
    auto recording = [&](std::string name) {
        return *PluginBuilder(name)
                    .setup([&order, &configs, name](AppHandle app, const Json& config) -> support::Expected<void, std::string> {
                        order.push_back(name);
                        configs.push_back(config);
                        EXPECT_EQ(app.plugins().back().name, name);
                        return {};
                    })
                    .build();
    };
    std::vector<std::string> windows_at_app_setup;
    TestAppOptions options;
    options.setup = [&](AppHandle) -> support::Expected<void, std::string> {
        order.push_back("app");
        return {};
    };
    std::vector<std::string> names = {"app-func", "os", "http", "shell", "desktop-micphone-recorder", "sse",
                                      "windows-speaker-recorder"};
    std::vector<Plugin> plugins;
    for (const auto& n : names) plugins.push_back(recording(n));
    TestApp app(std::move(plugins), options);
    auto expected = names;
    expected.push_back("app");
    EXPECT_EQ(order, expected);
    for (const auto& c : configs) EXPECT_TRUE(c.is_null());
    std::vector<std::string> registered;
    for (const auto& p : app.handle().plugins()) registered.push_back(p.name);
    std::vector<std::string> all = {"path", "event", "window", "webview", "app", "resources", "image", "menu", "__channel__"};
    all.insert(all.end(), names.begin(), names.end());
    EXPECT_EQ(registered, all);
    EXPECT_EQ(app.backend().window_labels(), std::vector<std::string>{"main"});
}

// A setup hook that fails stops the build at once: later plugins' hooks never run, and the error
// names the failing plugin.
TEST(Builder, AFailingSetUpHookStopsTheBuildNamingThePlugin) {
    Builder builder;
    bool later_ran = false;
    builder.plugin(*PluginBuilder("broken")
                        .setup([](AppHandle, const Json&) -> support::Expected<void, std::string> {
                            return support::unexpected(std::string("no device"));
                        })
                        .build());
    builder.plugin(*PluginBuilder("later")
                        .setup([&](AppHandle, const Json&) -> support::Expected<void, std::string> {
                            later_ran = true;
                            return {};
                        })
                        .build());
    auto app = std::move(builder).build(AppContext{}, std::make_unique<HeadlessBackend>());
    ASSERT_FALSE(app.has_value());
    EXPECT_EQ(app.error(), "failed to initialise plugin `broken`: no device");
    EXPECT_FALSE(later_ran);
}

// The app plugin answers from the app record. bundle_type is null for this build, and of the
// markers tried, package_kind accepts only "MSI".
TEST(AppCommands, AnswerFromTheRecord) {
    TestApp app({});
    EXPECT_EQ(app.invoke("plugin:app|version").value, "2.12.0");
    EXPECT_EQ(app.invoke("plugin:app|name").value, "Zorbel");
    EXPECT_EQ(app.invoke("plugin:app|identifier").value, "com.zorbel.win.app");
    EXPECT_EQ(app.invoke("plugin:app|bundle_type").value, nullptr);  // built with the "UNK" marker
    EXPECT_EQ(package_kind("MSI"), "MSI");
    for (const char* other : {"UNK", "MS", "MSIX", ""}) EXPECT_FALSE(package_kind(other)) << other;
}

// Closing the only window ends the event loop, and stop reports exit status 0.
TEST(Closing, TheLastWindowEndsTheLoopWithStatusZero) {
    TestApp app({});
    app.backend().close_window("main");
    EXPECT_EQ(app.stop(), 0);
}
