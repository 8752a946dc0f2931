// The recorder's two background tasks on their own: the audio pump fed through its channels, and a
// session's status task fed through its status channel, both writing to a real (headless) page.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bytedance_peer.hpp"
#include "harness.hpp"
#include "plugins/recorder/plugin/listener.hpp"
#include "plugins/recorder/plugin/mode.hpp"
#include "plugins/recorder/plugin/pump.hpp"
#include "plugins/recorder/samples.hpp"

namespace zorbel::recorder::test {
namespace {

namespace rt = zorbel::runtime;

// Wraps a value in a shared async mutex, the form every piece of shared state passed to the pump
// and the status task takes, so the test and a running task lock the same value.
template <class T>
Guarded<T> cell(T value) {
    return std::make_shared<AsyncMutex<T>>(std::move(value));
}

// A page to write to: the listener slot holds a channel of a headless page.
struct Page {
    // Builds a test app with no plugins, takes its "main" headless page as the sink and opens a
    // test-side channel with id 42 on it; the listener slot then gets a channel with id 42 on the
    // same sink, so anything the tasks send to the listener can be read back with channel.next().
    Page() : app(std::vector<shell::Plugin>{}), sink(app.backend().page("main")), channel(sink, 42) {
        listener->channel.emplace(shell::ChannelKey{0, 42}, sink);
    }
    // Declared first because sink and channel are initialised from it, and members are initialised
    // in declaration order.
    shell::testing::TestApp app;
    std::shared_ptr<shell::HeadlessPage> sink;
    PageChannel channel;
    std::shared_ptr<ListenerSlot> listener = std::make_shared<ListenerSlot>();
};

// The pump on a runtime of its own, fed by the test in place of the capture and the control thread.
struct PumpRig {
    // Makes two bounded channels of kChannelCapacity, keeps both senders for the test, and hands
    // the receivers, each wrapped in a guarded cell, to a spawned coroutine that runs the pump and
    // fulfils ended once the pump returns.
    explicit PumpRig(std::string start_mode) : mode(cell(std::move(start_mode))) {
        auto [atx, arx] = rt::bounded<AudioBatch>(kChannelCapacity);
        auto [stx, srx] = rt::bounded<RecorderStatus>(kChannelCapacity);
        audio = std::move(atx);
        status = std::move(stx);
        // The task captures this, so the rig must stay alive until ended is set; the destructor
        // waits for exactly that.
        runtime.spawn([this, arx = cell(std::move(arx)), srx = cell(std::move(srx))]() -> Task<void> {
            co_await run_audio_pump(arx, srx, mode, config, page.listener, session);
            ended.set_value();
        });
    }
    ~PumpRig() {
        // Closing the channels ends the pump before its runtime goes.
        audio = {};
        status = {};
        // Waiting here, before any member is destroyed, keeps the pump from reaching into a rig
        // that is being torn down.
        ended.get_future().wait();
    }
    // Sends count batches of length equal samples, all tagged with one recording number;
    // blocking_send waits while the channel is full, so the test never runs far ahead of the pump.
    void batches(std::uint64_t recording, std::size_t count, std::size_t length, float value) {
        for (std::size_t i = 0; i < count; ++i)
            audio.blocking_send(AudioBatch{recording, std::vector<float>(length, value)});
    }

    // Declared before runtime, so it is destroyed after it and outlives anything the runtime still
    // runs.
    Page page;
    rt::Runtime runtime{"pump-test", 2};
    Guarded<std::string> mode;
    // 16000 samples per second and 100 ms blocks, so a block completes at 1600 samples (1600 /
    // 16000 * 1000 = 100).
    Guarded<std::optional<asr::AudioControlConfig>> config = cell(std::optional(asr::AudioControlConfig{16000, 100}));
    Guarded<std::optional<OpenSession>> session = cell(std::optional<OpenSession>());
    rt::Sender<AudioBatch> audio;
    rt::Sender<RecorderStatus> status;
    std::promise<void> ended;
};

// The exact text the page should receive for a volume event: compact JSON, with "data" sorted
// before "type".
std::string volume(unsigned level) { return R"({"data":{"volume":)" + std::to_string(level) + R"(},"type":"volume"})"; }

// block_complete compares samples / rate * 1000, computed in float, against the block duration.
// 1599 and 1600 samples fall on either side of 100 ms. In these rows a missing rate behaves like
// 16000. A rate of 0 gives an infinite duration for 1 sample and NaN for 0 samples, and only the
// infinite one counts as complete. A missing duration, or a missing config, never completes, even
// at 1 << 20 samples.
TEST(AudioPump, BlockTestIsMadeInSinglePrecision) {
    using Config = std::optional<asr::AudioControlConfig>;
    struct Row {
        Config config;
        std::size_t samples;
        bool complete;
    };
    const std::vector<Row> rows{
        {asr::AudioControlConfig{16000, 100}, 1599, false},
        {asr::AudioControlConfig{16000, 100}, 1600, true},
        // 4016 / 16000 * 1000 is 250.99998 in single precision.
        {asr::AudioControlConfig{16000, 251}, 4016, false},
        {asr::AudioControlConfig{16000, 251}, 4017, true},
        {asr::AudioControlConfig{std::nullopt, 100}, 1600, true},
        {asr::AudioControlConfig{std::nullopt, 100}, 1599, false},
        {asr::AudioControlConfig{8000, 100}, 800, true},
        {asr::AudioControlConfig{16000, 0}, 0, true},
        {asr::AudioControlConfig{0, 100}, 1, true},   // an infinite duration
        {asr::AudioControlConfig{0, 100}, 0, false},  // not a number
        {asr::AudioControlConfig{16000, std::nullopt}, 1u << 20, false},
        {std::nullopt, 1u << 20, false},
    };
    // SCOPED_TRACE labels each failure with the row's sample count, so a failing row can be found.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.samples);
        EXPECT_EQ(block_complete(row.config, row.samples), row.complete);
    }
}

// The level comes from the batch that completes a block, not from the whole block. The first block
// is 9 quiet batches plus a loud tenth (1600 samples), which gives 50. The second block is 9 loud
// batches plus one at 0.1, which gives 33. The third is 3 + 1 batches of 441 (1764 ≥ 1600
// samples), which gives 45 for the 0.5 batch.
TEST(AudioPump, AVolumeBlockReportsTheLevelOfTheBatchThatCompletedIt) {
    PumpRig rig("VOLUME");
    rig.batches(1, 9, 160, 0.001f);
    rig.batches(1, 1, 160, 1.0f);  // the tenth batch of 160 completes 100 ms
    rig.batches(1, 9, 160, 1.0f);
    rig.batches(1, 1, 160, 0.1f);
    rig.batches(1, 3, 441, 0.01f);
    rig.batches(1, 1, 441, 0.5f);  // 1764 samples: the fourth batch of 441 completes it
    EXPECT_EQ(rig.page.channel.next(), volume(50));
    EXPECT_EQ(rig.page.channel.next(), volume(33));
    EXPECT_EQ(rig.page.channel.next(), volume(45));
}

// Recording 1 leaves 800 samples buffered. Recording 2 then needs its own full 1600, reached by
// the tenth batch, whose level of 1.0 is the one reported.
TEST(AudioPump, ANewRecordingStartsWithAnEmptyBuffer) {
    PumpRig rig("VOLUME");
    rig.batches(1, 5, 160, 0.001f);  // half a block, then the recording ends
    rig.batches(2, 9, 160, 0.001f);
    rig.batches(2, 1, 160, 1.0f);
    // Had the earlier samples stayed, the fifth batch would have completed a silent block.
    EXPECT_EQ(rig.page.channel.next(), volume(50));
}

// A real session, serial 1, is placed in the slot before any audio arrives. In "ASR" mode a
// completed block is sent to the peer as one PCM16 message and nothing reaches the page. A stop
// status then closes the session's socket but leaves it in the slot.
TEST(AudioPump, AnASRBlockGoesWholeIntoTheSessionAndAStopClosesIt) {
    peers::ByteDancePeer peer;
    PumpRig rig("ASR");
    rt::Receiver<asr::WsStatus> events;
    // Runs on the pump's own runtime so the client and the slot lock belong to it; it returns the
    // connection error text, or an empty string on success.
    const std::string failure = rig.runtime.block_on([&]() -> Task<std::string> {
        asr::ASRConfig config{asr::ASRConfig::ByteDance{asr::ByteDanceToken{{"app", "token", "cluster"}}}};
        auto client = co_await asr::WsClient::connect(std::move(config), std::nullopt, sessions_at(peer.port()));
        if (!client) co_return client.error();
        // The status receiver is taken before the client moves into the session, so the test can
        // still watch the socket's events.
        events = client->ws_status_rx();
        OpenSession session{1, std::move(*client)};
        auto slot = co_await rig.session->lock();
        slot->emplace(std::move(session));
        co_return "";
    }());
    ASSERT_EQ(failure, "");

    OutputCapture output;
    std::vector<float> block;
    // 882 samples of recording 1; the switch to recording 2 discards them, so they never reach the
    // peer.
    rig.batches(1, 2, 441, 0.25f);  // dropped with its recording
    for (int i = 0; i < 4; ++i) {
        std::vector<float> batch(441);
        // A ramp from -0.5 up to just below 0.5, so the PCM comparison checks varied values rather
        // than one repeated sample.
        for (std::size_t k = 0; k < batch.size(); ++k) batch[k] = static_cast<float>(k) / 441.0f - 0.5f;
        block.insert(block.end(), batch.begin(), batch.end());
        rig.audio.blocking_send(AudioBatch{2, std::move(batch)});
    }
    // 4 × 441 = 1764 samples complete one block. The whole 1764 is sent, not the first 1600, and
    // the expected bytes are the PCM16 form of all of it.
    ASSERT_TRUE(peer.wait_for_audio(1));
    auto pcm = f32_to_pcm16(block);
    EXPECT_EQ(peer.sessions().at(0).audio.at(0), std::string(pcm.begin(), pcm.end()));
    // Nothing of an "ASR" block goes to the page.
    notify_listener(*rig.page.listener, "end", nullptr);
    EXPECT_EQ(rig.page.channel.next(), R"({"data":null,"type":"end"})");

    // Started, failed and stopped for recording 2. The socket's own events show only started and
    // then closed, so the failure reaches the console but does not close the session; the stop
    // does.
    rig.status.blocking_send(RecorderStatus::started(2));
    rig.status.blocking_send(RecorderStatus::failed("device gone", 2));
    rig.status.blocking_send(RecorderStatus::stopped(2));
    EXPECT_EQ(events.blocking_recv(), asr::WsStatus::started());
    EXPECT_EQ(events.blocking_recv(), asr::WsStatus::closed());  // the pump closed the session
    EXPECT_TRUE(rig.session->blocking_lock()->has_value()) << "the status task, not the pump, drops the session";
    EXPECT_TRUE(output.wait_for_line(OutputCapture::out, "Recording started."));
    EXPECT_TRUE(output.wait_for_line(OutputCapture::out, "Recording stopped."));
    EXPECT_TRUE(output.wait_for_line(OutputCapture::err, "Error: device gone"));
}

// The client is built from an empty config and never connected, so every send fails. 20 × 160 =
// 3200 samples make two blocks. Two identical logged errors show that the first failure did not
// stop the second block from being sent.
TEST(AudioPump, AFailedSendIsLoggedAndTheNextBlockIsSentAsUsual) {
    PumpRig rig("ASR");
    rig.session->blocking_lock()->emplace(OpenSession{1, asr::WsClient(asr::ASRConfig{})});
    OutputCapture output;
    rig.batches(1, 20, 160, 0.5f);
    EXPECT_TRUE(output.wait_for(OutputCapture::err,
                                [&](const std::string&) { return output.lines(OutputCapture::err).size() >= 2; }));
    for (const auto& line : output.lines(OutputCapture::err))
        EXPECT_EQ(line, "Error sending data via WebSocket: WebSocket write not initialized");
}

// What a session's status task does with each event, given what the slot holds when it comes.
TEST(SessionStatusTask, RelaysEachEventAndDropsOnlyItsOwnSession) {
    // own puts in serial 7, the serial the task is started with; newer puts in serial 8; empty
    // leaves the slot empty. mode_after and session_after are the expected slot state once the
    // task has ended.
    enum class Slot { own, newer, empty };
    struct Row {
        asr::WsStatus event;
        Slot slot;
        bool report_started;
        std::optional<std::string> message;
        std::string mode_after;
        std::optional<std::uint64_t> session_after;
    };
    const auto closed = asr::WsStatus::closed();
    const auto failed = asr::WsStatus::failed("read failed: \"reset\"");
    const std::string closed_text = R"({"data":{"websocket_state":"closed"},"type":"status"})";
    const std::string failed_text =
        R"({"data":{"error_msg":"read failed: \"reset\"","websocket_state":"Error"},"type":"status"})";
    // Closed or failed with the task's own session, or with an empty slot, empties the slot and
    // sets the mode back to "VOLUME". Started keeps both, and is sent to the page only when
    // report_started is set. report_started has no effect on the other events.
    const std::vector<Row> rows{
        {closed, Slot::own, false, closed_text, "VOLUME", std::nullopt},
        {failed, Slot::own, true, failed_text, "VOLUME", std::nullopt},
        {closed, Slot::empty, false, closed_text, "VOLUME", std::nullopt},
        // A late event of an earlier session leaves the newer one and its mode alone.
        {closed, Slot::newer, true, closed_text, "ASR", 8},
        {failed, Slot::newer, false, failed_text, "ASR", 8},
        {asr::WsStatus::started(), Slot::own, true, R"({"data":{"websocket_state":"started"},"type":"status"})", "ASR",
         7},
        {asr::WsStatus::started(), Slot::own, false, std::nullopt, "ASR", 7},
    };
    for (const auto& row : rows) {
        // Prints the event kind and the slot case as numbers, since the row has no name of its
        // own.
        SCOPED_TRACE(::testing::Message() << static_cast<int>(row.event.kind) << " " << static_cast<int>(row.slot));
        Page page;
        rt::Runtime runtime("status-test", 2);
        auto mode = cell(std::string("ASR"));
        auto slot = cell(std::optional<OpenSession>());
        if (row.slot != Slot::empty)
            slot->blocking_lock()->emplace(
                OpenSession{row.slot == Slot::own ? 7u : 8u, asr::WsClient(asr::ASRConfig{})});
        // Unbounded, so the single blocking_send below never waits on the task.
        auto [tx, rx] = rt::unbounded<asr::WsStatus>();
        std::promise<void> ended;
        OutputCapture output;
        // The task captures the loop's locals by reference; they stay valid because the iteration
        // waits for ended before they go out of scope.
        runtime.spawn([&, rx = std::move(rx)]() mutable -> Task<void> {
            co_await run_asr_status(7, std::move(rx), page.listener, slot, mode, row.report_started);
            ended.set_value();
        });
        tx.blocking_send(row.event);
        tx = {};  // no sender left: the task ends once it has handled the event
        ended.get_future().wait();

        // A last message of our own marks the end of what the task sent.
        notify_listener(*page.listener, "end", nullptr);
        // When a status message is expected, it must come before the end marker; otherwise the
        // marker is the first and only thing on the channel.
        if (row.message) {
            EXPECT_EQ(page.channel.next(), *row.message);
        }
        EXPECT_EQ(page.channel.next(), R"({"data":null,"type":"end"})");
        EXPECT_EQ(*mode->blocking_lock(), row.mode_after);
        auto held = slot->blocking_lock();
        // Compares the serial of whatever session the slot still holds, or nullopt for an empty
        // slot, with the expected one.
        EXPECT_EQ(held->has_value() ? std::optional((*held)->serial) : std::nullopt, row.session_after);
        std::vector<std::string> lines;
        // Closed and Error are always logged whatever the slot holds; Started is logged only when
        // report_started is set.
        if (row.event.kind == asr::WsStatus::Kind::Closed) lines = {"WebSocket Closed"};
        if (row.event.kind == asr::WsStatus::Kind::Error) lines = {"WebSocket Error: " + row.event.error};
        if (row.event.kind == asr::WsStatus::Kind::Started && row.report_started) lines = {"WebSocket Started"};
        EXPECT_EQ(output.lines(OutputCapture::out), lines);
    }
}

// The sink is closed before the event arrives, so relaying the closed status fails. That failure
// is logged to stderr with the channel's error text, and the slot is still emptied and the mode
// reset to "VOLUME".
TEST(SessionStatusTask, AMessageThePageCannotTakeIsLoggedAndTheResetStillHappens) {
    Page page;
    page.sink->close();
    rt::Runtime runtime("status-test", 2);
    auto mode = cell(std::string("ASR"));
    auto slot = cell(std::optional<OpenSession>(OpenSession{3, asr::WsClient(asr::ASRConfig{})}));
    auto [tx, rx] = rt::unbounded<asr::WsStatus>();
    std::promise<void> ended;
    OutputCapture output;
    runtime.spawn([&, rx = std::move(rx)]() mutable -> Task<void> {
        co_await run_asr_status(3, std::move(rx), page.listener, slot, mode, true);
        ended.set_value();
    });
    tx.blocking_send(asr::WsStatus::closed());
    tx = {};
    ended.get_future().wait();
    EXPECT_EQ(output.lines(OutputCapture::err),
              std::vector<std::string>{"发送数据失败: the page of this channel has gone away"});
    EXPECT_EQ(*mode->blocking_lock(), "VOLUME");
    EXPECT_FALSE(slot->blocking_lock()->has_value());
}

// Messages are dumped compactly with keys sorted by byte value at every level, so "A" comes before
// "z" and "a" before "b". Non-ASCII text stays as UTF-8 and the newline is escaped. The string
// holding byte 0xFF cannot be dumped: it is logged and nothing is sent, so the end notice directly
// follows the first message.
TEST(PageMessages, AreCompactWithSortedKeysAndAValueThatCannotBeWrittenIsOnlyLogged) {
    Page page;
    OutputCapture output;
    notify_listener(*page.listener, "data", Json::parse(R"({"z":{"b":1,"a":"é\n"},"A":[null,1.5]})"));
    notify_listener(*page.listener, "data", Json(std::string("\xff")));
    notify_listener(*page.listener, "end", nullptr);
    EXPECT_EQ(page.channel.next(), R"({"data":{"A":[null,1.5],"z":{"a":"é\n","b":1}},"type":"data"})");
    EXPECT_EQ(page.channel.next(), R"({"data":null,"type":"end"})");
    EXPECT_EQ(output.lines(OutputCapture::err),
              std::vector<std::string>{
                  "序列化数据失败: [json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF"});
}

}  // namespace
}  // namespace zorbel::recorder::test
