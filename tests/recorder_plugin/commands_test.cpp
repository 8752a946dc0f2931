// The six commands of both recorder plugins as a page calls them, without an audio device: replies,
// error texts, argument refusals, log lines, the mode switch with and without a speech session, the
// session's status messages and the one listener.
#include <algorithm>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "ws_peer.hpp"

namespace zorbel::recorder::test {
namespace {

using peers::PeerConnection;
using peers::WsPeer;

// Both twins with a provider configuration that points at a scripted loopback peer.
class SessionTest : public ::testing::Test {
protected:

    // Stores the provider token with only resolve_audio_block in the object form, so the target
    // rate is left absent. An ASSERT here returns from this helper only, not from the calling
    // test.
    void configure(const Twin& twin, const Json& token) {
        auto reply = recorders.call(twin, "set_audio_control_command",
                                    {{"asrToken", token}, {"audioControlConfig", {{"resolve_audio_block", 100}}}});
        ASSERT_TRUE(reply.ok) << reply.value;
    }
    // Switches to "ASR" and takes the connection the switch opened.
    PeerConnection open_session(const Twin& twin) {
        auto reply = recorders.call(twin, "change_mode_command", {{"mode", "ASR"}});
        EXPECT_TRUE(reply.ok && reply.value == true) << reply.value;
        auto connection = peer.accept();
        // A helper that returns a value can't use ASSERT_*, so a connection that never reaches the
        // peer is reported by throwing, which gtest records as a failure of the test.
        if (!connection) throw std::runtime_error("no connection reached the peer");
        return *connection;
    }

    // Declared before recorders because members are built in declaration order. The peer's port
    // therefore exists when sessions_at reads it, and recorders is destroyed before the peer.
    WsPeer peer;
    Recorders recorders{sessions_at(peer.port())};
};

// Command names are matched exactly. A capital letter, a dropped or added suffix, a lower-case
// registerListener and the empty name all get the shell's "not found" reply.
TEST(RecorderCommands, NamesOutsideTheSixAreLeftToTheShell) {
    Recorders recorders;
    for (const auto& twin : twins) {
        for (std::string name : {"Start_record_command", "start_record", "start_record_commands", "registerlistener",
                                 "trigger_channel", ""}) {
            SCOPED_TRACE(twin.name + " " + name);
            auto reply = recorders.call(twin, name);
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.value, "Command " + name + " not found");
        }
    }
}

TEST(RecorderCommands, ArgumentsThatCannotBeReadRefuseTheCallAndChangeNothing) {
    Recorders recorders;
    // A handler in the accepted `__CHANNEL__:ID` form, so rows that use it fail only on the other
    // key.
    const std::string ch = "__CHANNEL__:7";
    struct Row {
        std::string command;
        Json args;
        std::string error;
    };
    // Each row breaks one argument, and the expected text names the key and the reason. For
    // example, a one-element audioControlConfig array is short of the two it needs (rate and
    // block). A three-element one is too long, and -1 is not a u32.
    const std::vector<Row> rows{
        {"registerListener",
         {{"handler", ch}},
         "invalid args `event` for command `registerListener`: command registerListener missing required key event"},
        {"registerListener",
         {{"event", 5}, {"handler", ch}},
         "invalid args `event` for command `registerListener`: invalid type: integer `5`, expected a string"},
        {"registerListener",
         {{"event", "x"}},
         "invalid args `handler` for command `registerListener`: command registerListener missing required key "
         "handler"},
        {"registerListener",
         {{"event", "x"}, {"handler", "channel 7"}},
         "invalid args `handler` for command `registerListener`: invalid channel value `channel 7`, expected a "
         "string in the `__CHANNEL__:ID` format"},
        {"removeListener", Json::object(),
         "invalid args `event` for command `removeListener`: command removeListener missing required key event"},
        {"removeListener",
         {{"event", nullptr}},
         "invalid args `event` for command `removeListener`: invalid type: null, expected a string"},
        {"stop_record_command",
         {{"isReset", "yes"}},
         "invalid args `isReset` for command `stop_record_command`: invalid type: string \"yes\", expected a boolean"},
        {"change_mode_command", Json::object(),
         "invalid args `mode` for command `change_mode_command`: command change_mode_command missing required key "
         "mode"},
        {"change_mode_command",
         {{"mode", Json::array({"ASR"})}},
         "invalid args `mode` for command `change_mode_command`: invalid type: sequence, expected a string"},
        {"set_audio_control_command",
         {{"asrToken", nullptr}},
         "invalid args `audioControlConfig` for command `set_audio_control_command`: command set_audio_control_command "
         "missing required key audioControlConfig"},
        {"set_audio_control_command",
         {{"audioControlConfig", nullptr}},
         "invalid args `audioControlConfig` for command `set_audio_control_command`: invalid type: null, expected "
         "struct AudioControlConfig"},
        {"set_audio_control_command",
         {{"audioControlConfig", {16000}}},
         "invalid args `audioControlConfig` for command `set_audio_control_command`: invalid length 1, expected "
         "struct AudioControlConfig with 2 elements"},
        {"set_audio_control_command",
         {{"audioControlConfig", {16000, 100, 1}}},
         "invalid args `audioControlConfig` for command `set_audio_control_command`: invalid length 3, expected "
         "fewer elements in array"},
        {"set_audio_control_command",
         {{"audioControlConfig", {{"resolve_audio_block", -1}}}},
         "invalid args `audioControlConfig` for command `set_audio_control_command`: invalid value: integer `-1`, "
         "expected u32"},
        // "asrToken" is read first, so its failure wins over a missing "audioControlConfig".
        {"set_audio_control_command",
         {{"asrToken", {{"type", "whisper"}, {"token", Json::object()}}}},
         "invalid args `asrToken` for command `set_audio_control_command`: unknown variant `whisper`, expected one "
         "of `baidu`, `bytedance`, `tencent`"},
        {"set_audio_control_command",
         {{"asrToken", "bytedance"}, {"audioControlConfig", {{"resolve_audio_block", 100}}}},
         "invalid args `asrToken` for command `set_audio_control_command`: invalid type: string \"bytedance\", "
         "expected internally tagged enum ASRConfig"},
    };
    for (const auto& twin : twins) {
        for (const auto& row : rows) {
            SCOPED_TRACE(twin.name + " " + row.command + " " + row.args.dump());
            std::vector<std::string> written;
            Reply reply;
            {
                OutputCapture output;
                reply = recorders.call(twin, row.command, row.args);
                written = output.lines(OutputCapture::out);
            }
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.value, row.error);
            EXPECT_TRUE(written.empty()) << "a refused call ran its body";
        }
        // After all sixteen refusals the twin still holds what it started with: mode VOLUME, a
        // 16000 Hz target with 100 ms blocks, and no provider.
        EXPECT_EQ(recorders.mode(twin), "VOLUME");
        // The optional config is copied out of the lock guard, which is released at the end of
        // this statement. The ASSERT below comes before the first dereference.
        auto config = *recorders.state(twin).audio_control_config->blocking_lock();
        ASSERT_TRUE(config);
        EXPECT_EQ(config->target_sample_rate, 16000u);
        EXPECT_EQ(config->resolve_audio_block, 100u);
        EXPECT_FALSE(recorders.state(twin).asr_config->blocking_lock()->has_value());
    }
}

// Stop with no recording always fails with the same text, yet isReset true still puts the mode
// back to VOLUME. Absent, null and false leave LISTEN, extra keys are ignored, and nothing is
// written to either stream.
TEST(RecorderCommands, StopWithoutARecordingFailsButIsResetStillResetsTheMode) {
    Recorders recorders;
    struct Row {
        Json args;
        std::string mode_after;
    };
    const std::vector<Row> rows{
        {Json::object(), "LISTEN"},
        {{{"isReset", nullptr}}, "LISTEN"},
        {{{"isReset", false}}, "LISTEN"},
        {{{"isReset", true}}, "VOLUME"},
        {{{"isReset", true}, {"unused", 1}}, "VOLUME"},
    };
    for (const auto& twin : twins) {
        for (const auto& row : rows) {
            SCOPED_TRACE(twin.name + " " + row.args.dump());
            // Each row starts from LISTEN; the lower-case "listen" is stored upper-cased.
            ASSERT_TRUE(recorders.call(twin, "change_mode_command", {{"mode", "listen"}}).ok);
            OutputCapture output;
            auto reply = recorders.call(twin, "stop_record_command", row.args);
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.value, "Custom error: No recording in progress");
            EXPECT_EQ(recorders.mode(twin), row.mode_after);
            EXPECT_TRUE(output.lines(OutputCapture::out).empty());
            EXPECT_TRUE(output.lines(OutputCapture::err).empty());
        }
    }
}

// Three configurations are refused: a missing block in the object form, a rate of 0, and a rate of
// 96001 in the array form, all outside 1 to 96000 or incomplete. The microphone first logs what it
// received, with the token masked, and then the failure. The speaker logs only the failure.
TEST(RecorderCommands, AudioControlStoresWhatItGetsAndRefusesWhatCannotBeUsed) {
    Recorders recorders;
    const Json token = bytedance_token("top-secret");
    struct Row {
        Json args;
        std::string reply;  // "true" or the error text
        std::vector<std::string> microphone_lines;
        std::vector<std::string> speaker_lines;
    };
    // The microphone's log of the first row's token shows its token field as <redacted>, so the
    // value itself never reaches the output.
    const std::string masked_token =
        "Some(ByteDance { token: ByteDanceToken { app: AppConfig { appid: \"zorbel-test\", token: <redacted>, "
        "cluster: \"volcengine_streaming_common\" }, user: None, audio: Some(AudioConfig { format: Some(\"raw\"), "
        "rate: Some(16000), bits: Some(16), channel: Some(1), language: None }), request: None } })";
    const std::vector<Row> rows{
        {{{"audioControlConfig", {{"target_sample_rate", 16000}}}, {"asrToken", token}},
         "Custom error: Invalid audio_control_config: resolve_audio_block is None",
         {"asr_token" + masked_token +
              ", audio_control_configAudioControlConfig { target_sample_rate: Some(16000), resolve_audio_block: None }",
          "Invalid audio_control_config: resolve_audio_block is NoneAudioControlConfig { target_sample_rate: "
          "Some(16000), resolve_audio_block: None }"},
         {"Invalid audio_control_config: resolve_audio_block is NoneAudioControlConfig { target_sample_rate: "
          "Some(16000), resolve_audio_block: None }"}},
        {{{"audioControlConfig", {{"target_sample_rate", 0}, {"resolve_audio_block", 100}}}},
         "Custom error: Invalid audio_control_config: target_sample_rate must be from 1 to 96000",
         {"asr_tokenNone, audio_control_configAudioControlConfig { target_sample_rate: Some(0), resolve_audio_block: "
          "Some(100) }",
          "Invalid audio_control_config: target_sample_rate must be from 1 to 96000AudioControlConfig { "
          "target_sample_rate: Some(0), resolve_audio_block: Some(100) }"},
         {"Invalid audio_control_config: target_sample_rate must be from 1 to 96000AudioControlConfig { "
          "target_sample_rate: Some(0), resolve_audio_block: Some(100) }"}},
        {{{"audioControlConfig", {96001, 100}}},
         "Custom error: Invalid audio_control_config: target_sample_rate must be from 1 to 96000",
         {"asr_tokenNone, audio_control_configAudioControlConfig { target_sample_rate: Some(96001), "
          "resolve_audio_block: Some(100) }",
          "Invalid audio_control_config: target_sample_rate must be from 1 to 96000AudioControlConfig { "
          "target_sample_rate: Some(96001), resolve_audio_block: Some(100) }"},
         {"Invalid audio_control_config: target_sample_rate must be from 1 to 96000AudioControlConfig { "
          "target_sample_rate: Some(96001), resolve_audio_block: Some(100) }"}},
    };
    for (const auto& twin : twins) {
        for (const auto& row : rows) {
            SCOPED_TRACE(twin.name + " " + row.args.dump());
            OutputCapture output;
            auto reply = recorders.call(twin, "set_audio_control_command", row.args);
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.value, row.reply);
            EXPECT_EQ(output.lines(OutputCapture::out), twin.microphone ? row.microphone_lines : row.speaker_lines);
        }
        // Nothing of a refused call was stored.
        EXPECT_FALSE(recorders.state(twin).asr_config->blocking_lock()->has_value());
        EXPECT_EQ((*recorders.state(twin).audio_control_config->blocking_lock())->resolve_audio_block, 100u);
    }

    // Reads the recorder's own target settings rather than the stored config, by running a
    // coroutine on the twin's runtime that locks the recorder. nullopt means no target is set, and
    // any target is expected to be mono with no buffer size.
    auto target_rate = [&](const Twin& twin) -> std::optional<std::uint32_t> {
        auto& state = recorders.state(twin);
        auto settings =
            state.runtime->block_on([](RecorderState& s) -> Task<std::optional<platform::audio::StreamSettings>> {
                auto handle = co_await s.recorder->lock();
                co_return co_await handle->target_settings();
            }(state));
        if (!settings) return std::nullopt;
        EXPECT_EQ(settings->channels, 1);
        EXPECT_FALSE(settings->buffer_frames);
        return settings->sample_rate;
    };
    // Accepted calls run in order on the same state. A rate of 96000 with a block of 0 both pass,
    // and the array form {1, 250} sets rate 1. A null rate with a null token then clears the
    // stored rate, but it leaves the recorder's target at 1 and keeps the first call's provider.
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin.name);
        auto& state = recorders.state(twin);
        // The edges of the range, the array form and a rate-less call after a rate.
        for (auto [args, rate, block, stored_rate] :
             std::vector<std::tuple<Json, std::optional<std::uint32_t>, std::uint32_t, std::optional<std::uint32_t>>>{
                 {{{"asrToken", token},
                   {"audioControlConfig", {{"target_sample_rate", 96000}, {"resolve_audio_block", 0}}}},
                  96000u,
                  0u,
                  96000u},
                 {{{"audioControlConfig", {1, 250}}}, 1u, 250u, 1u},
                 {{{"audioControlConfig", {nullptr, 100}}, {"asrToken", nullptr}}, std::nullopt, 100u, 1u},
             }) {
            OutputCapture output;
            auto reply = recorders.call(twin, "set_audio_control_command", args);
            EXPECT_TRUE(reply.ok && reply.value == true) << reply.value;
            auto config = *state.audio_control_config->blocking_lock();
            EXPECT_EQ(config->target_sample_rate, rate);
            EXPECT_EQ(config->resolve_audio_block, block);
            EXPECT_EQ(target_rate(twin), stored_rate);
            // The provider configuration of the first call survives calls that bring none.
            EXPECT_TRUE(state.asr_config->blocking_lock()->has_value());
            // The microphone logs one line per accepted call and the speaker none. No line may
            // contain the token text.
            EXPECT_EQ(output.lines(OutputCapture::out).size(), twin.microphone ? 1u : 0u);
            for (const auto& line : output.lines(OutputCapture::out))
                EXPECT_EQ(line.find("top-secret"), std::string::npos);
        }
    }
}

// Rows run in order over both twins, so each expected mode follows from the row before. Modes are
// stored upper-cased, so "Straße" becomes "STRASSE", and any text, even empty, is accepted.
TEST(RecorderCommands, ModeSwitchWithoutAProviderFollowsEachTwinsOrder) {
    Recorders recorders;
    struct Row {
        std::string mode;
        bool reply;
        std::string speaker_mode, microphone_mode;  // afterwards
    };
    const std::vector<Row> rows{
        {"volume", true, "VOLUME", "VOLUME"},
        {"Straße", true, "STRASSE", "STRASSE"},
        {"", true, "", ""},
        // No provider configuration: the speaker keeps its mode, the microphone keeps "ASR".
        {"asr", false, "", "ASR"},
        // Asked again with nothing behind it, the microphone tries again instead of answering true.
        {"ASR", false, "", "ASR"},
        {"aSr", false, "", "ASR"},
        {"VOLUME", true, "VOLUME", "VOLUME"},
    };
    // Without a provider the "asr" rows answer false. The speaker keeps the empty mode of the row
    // before, while the microphone stores "ASR" anyway. No session opens and nothing is written.
    for (const auto& row : rows) {
        for (const auto& twin : twins) {
            SCOPED_TRACE(twin.name + " " + row.mode);
            OutputCapture output;
            auto reply = recorders.call(twin, "change_mode_command", {{"mode", row.mode}});
            ASSERT_TRUE(reply.ok) << reply.value;
            EXPECT_EQ(reply.value, row.reply);
            EXPECT_EQ(recorders.mode(twin), twin.microphone ? row.microphone_mode : row.speaker_mode);
            EXPECT_FALSE(recorders.session_open(twin));
            EXPECT_TRUE(output.lines(OutputCapture::out).empty());
        }
    }
}

// The listener is registered before the switch so it catches the microphone's "started" status.
// The speaker never sends "started", which the end of each round checks through its log.
TEST_F(SessionTest, ASessionRelaysResultsAndStatusAndItsEndPutsTheRecorderBackToVolume) {
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin.name);
        auto channel = recorders.listen(twin);
        configure(twin, bytedance_token());
        OutputCapture output;
        auto connection = open_session(twin);
        EXPECT_EQ(recorders.mode(twin), "ASR");
        EXPECT_TRUE(recorders.session_open(twin));
        // The exact header text is expected, including the semicolon after Bearer.
        EXPECT_EQ(connection.request().header("Authorization"), "Bearer; s3cr3t-access-token");

        if (twin.microphone) {
            EXPECT_EQ(channel.next(), R"({"data":{"websocket_state":"started"},"type":"status"})");
            EXPECT_TRUE(output.wait_for_line(OutputCapture::out, "WebSocket Started"));
        }
        // Results reach the page as they are, objects with their keys in byte order.
        ASSERT_TRUE(connection.send_text(R"({"text":"hello","code":1000,"Z":[3,"é"]})"));
        ASSERT_TRUE(connection.send_text(R"("plain")"));
        ASSERT_TRUE(connection.send_text("null"));
        // Keys are reordered by byte value, so "Z" (0x5A) comes before the lower-case "code" and
        // "text". Non-object results such as a string or null are relayed as the data value too.
        EXPECT_EQ(channel.next(), R"({"data":{"Z":[3,"é"],"code":1000,"text":"hello"},"type":"data"})");
        EXPECT_EQ(channel.next(), R"({"data":"plain","type":"data"})");
        EXPECT_EQ(channel.next(), R"({"data":null,"type":"data"})");

        // A second "ASR" while the session is open: the speaker refuses, the microphone is already there.
        auto again = recorders.call(twin, "change_mode_command", {{"mode", "ASR"}});
        EXPECT_EQ(again.value, twin.microphone);

        ASSERT_TRUE(connection.close());
        EXPECT_EQ(channel.next(), R"({"data":{"websocket_state":"closed"},"type":"status"})");
        EXPECT_TRUE(output.wait_for_line(OutputCapture::out, "WebSocket Closed"));
        // The reset follows the message; wait for it through the mode.
        for (int i = 0; i < 500 && recorders.session_open(twin); ++i) std::this_thread::sleep_for(10ms);
        // The loop above polls every 10 ms for up to 5 s (500 rounds), because the reset to VOLUME
        // happens after the closed message.
        EXPECT_FALSE(recorders.session_open(twin));
        EXPECT_EQ(recorders.mode(twin), "VOLUME");
        if (!twin.microphone) {
            const auto lines = output.lines(OutputCapture::out);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "WebSocket Started"), 0);
        }
    }
}

// A token with a line feed makes the switch fail with the header error on each of two tries. The
// microphone is left in ASR and the speaker in VOLUME, with no session and nothing written to
// either stream.
TEST_F(SessionTest, AFailedConnectionIsTheReplyAndLeavesEachTwinsMode) {
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin.name);
        auto channel = recorders.listen(twin);
        // A line feed can't go into the authorization header: the connection fails before dialling.
        configure(twin, bytedance_token("bad\ntoken"));
        OutputCapture output;
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto reply = recorders.call(twin, "change_mode_command", {{"mode", "ASR"}});
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.value, "Custom error: failed to parse header value");
            EXPECT_EQ(recorders.mode(twin), twin.microphone ? "ASR" : "VOLUME");
            EXPECT_FALSE(recorders.session_open(twin));
        }
        EXPECT_TRUE(output.lines(OutputCapture::out).empty());
        EXPECT_TRUE(output.lines(OutputCapture::err).empty());

        // With a usable configuration the microphone, still in "ASR", opens the session it lacks.
        configure(twin, bytedance_token());
        // open_session expects true here. The microphone, still in ASR, now connects, and the
        // speaker switches as it would from VOLUME.
        auto connection = open_session(twin);
        EXPECT_TRUE(recorders.session_open(twin));
        if (twin.microphone) {
            EXPECT_EQ(channel.next(), R"({"data":{"websocket_state":"started"},"type":"status"})");
        }
        // A failure of the connection: "Error" with its text, then "closed".
        connection.reset();
        auto failed = next_message(channel);
        ASSERT_TRUE(failed);
        EXPECT_EQ((*failed)["type"], "status");
        EXPECT_EQ((*failed)["data"]["websocket_state"], "Error");
        ASSERT_TRUE((*failed)["data"]["error_msg"].is_string());
        // An error status carries exactly two keys, the state and error_msg, and the same message
        // is logged after "WebSocket Error: ". A closed status follows, then the mode returns to
        // VOLUME.
        EXPECT_EQ((*failed)["data"].size(), 2u);
        EXPECT_TRUE(output.wait_for_line(OutputCapture::out,
                                         "WebSocket Error: " + (*failed)["data"]["error_msg"].get<std::string>()));
        EXPECT_EQ(channel.next(), R"({"data":{"websocket_state":"closed"},"type":"status"})");
        for (int i = 0; i < 500 && recorders.session_open(twin); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(recorders.mode(twin), "VOLUME");
    }
}

// Switching to volume answers true and leaves the session running. A later ASR answers false on
// both twins: the microphone stores ASR, while the speaker stays in VOLUME.
TEST_F(SessionTest, VolumeLeavesTheSessionOpenAndASRThenFindsIt) {
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin.name);
        configure(twin, bytedance_token());
        auto connection = open_session(twin);
        auto volume = recorders.call(twin, "change_mode_command", {{"mode", "volume"}});
        EXPECT_EQ(volume.value, true);
        EXPECT_TRUE(recorders.session_open(twin));
        // The session is still there: false, and only the microphone writes "ASR" first.
        auto asr = recorders.call(twin, "change_mode_command", {{"mode", "ASR"}});
        EXPECT_EQ(asr.value, false);
        EXPECT_EQ(recorders.mode(twin), twin.microphone ? "ASR" : "VOLUME");
        // The expected connection counts differ between twins: the microphone's refused ASR is
        // expected to leave the peer with one more TCP connection than the speaker's.
        EXPECT_EQ(peer.tcp_connections(), twin.microphone ? 2u : 1u);
        connection.close();
        // Closing the first connection ends the session, after which both twins return to VOLUME.
        for (int i = 0; i < 500 && recorders.session_open(twin); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(recorders.mode(twin), "VOLUME");
    }
}

// The microphone has a single listener slot. The speaker's listener and each replaced or removed
// microphone listener must end with nothing left to read.
TEST_F(SessionTest, TheOneListenerGetsWhatArrivesWhileItIsRegistered) {
    const Twin& twin = microphone_twin;
    auto other = recorders.listen(speaker_twin);
    configure(twin, bytedance_token());
    auto first = recorders.listen(twin);
    auto connection = open_session(twin);
    EXPECT_EQ(first.next(), R"({"data":{"websocket_state":"started"},"type":"status"})");
    // result sends a numbered JSON object from the peer, and data builds the exact message a
    // registered listener should get for it.
    auto result = [&](int n) { ASSERT_TRUE(connection.send_text("{\"n\":" + std::to_string(n) + "}")); };
    auto data = [](int n) { return "{\"data\":{\"n\":" + std::to_string(n) + "},\"type\":\"data\"}"; };

    result(1);
    EXPECT_EQ(first.next(), data(1));
    // Refused registrations leave the listener in place.
    EXPECT_FALSE(recorders.call(twin, "registerListener", {{"handler", recorders.app().page_channel().arg()}}).ok);
    EXPECT_FALSE(recorders.call(twin, "registerListener", {{"event", "x"}}).ok);
    result(2);
    EXPECT_EQ(first.next(), data(2));

    // A second registration replaces the first, which is ended and gets nothing more.
    auto second = recorders.listen(twin);
    // Registering a second listener ends the first, so result 3 reaches only the second.
    EXPECT_EQ(first.ended(), 3u);
    result(3);
    EXPECT_EQ(second.next(), data(3));

    // Removal with any event text empties the slot; what arrives meanwhile is dropped.
    auto removed = recorders.call(twin, "removeListener", {{"event", "not the registered one"}});
    // The event text is not compared, so even a wrong one clears the slot. Result 4, sent while no
    // listener is registered, is dropped.
    EXPECT_TRUE(removed.ok && removed.value.is_null());
    EXPECT_EQ(second.ended(), 1u);
    result(4);
    // Nothing tells the test when the session has handled a dropped result: give it time to arrive
    // before the next listener comes, or that listener could be the one that gets it.
    std::this_thread::sleep_for(300ms);
    // Removing again with an empty event on an already empty slot still succeeds with null.
    auto again = recorders.call(twin, "removeListener", {{"event", ""}});
    EXPECT_TRUE(again.ok && again.value.is_null());
    auto third = recorders.listen(twin);
    result(5);
    // The third listener's first message is result 5, which shows that result 4 was not held back
    // for it.
    EXPECT_EQ(third.next(), data(5));

    // Messages of the microphone never reached the speaker's listener.
    EXPECT_EQ(other.next(0ms), std::nullopt);
    // The replaced first listener received none of results 3 to 5, and the speaker's listener got
    // nothing from the microphone.
    EXPECT_EQ(first.next(0ms), std::nullopt);
    connection.close();
}

}  // namespace
}  // namespace zorbel::recorder::test
