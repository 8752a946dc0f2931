// Both recorders capturing from the private PulseAudio daemon: the speaker twin records what is
// played into the default sink, the microphone twin the default source (fed by the sink "micsrc").
// Levels, block rate, speech into a loopback ByteDance peer, start failures and a device that goes.
#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bytedance_peer.hpp"
#include "harness.hpp"

namespace zorbel::recorder::test {
namespace {

// The sink whose sound reaches each twin.
std::string feed_sink(const Twin& twin) { return twin.microphone ? "micsrc" : "speakers"; }

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pulse_available()) GTEST_SKIP() << "no PulseAudio server (scripts/lib/services.sh starts one)";
    }

    void start(Recorders& recorders, const Twin& twin, OutputCapture& output, const std::string& mode = "VOLUME") {
        output.mark();
        auto reply = recorders.call(twin, "start_record_command");
        ASSERT_TRUE(reply.ok) << reply.value;
        EXPECT_EQ(reply.value, mode);
        EXPECT_TRUE(output.wait_for_line(OutputCapture::out, "Recording started."));
    }
    void stop(Recorders& recorders, const Twin& twin, OutputCapture& output) {
        output.mark();
        auto reply = recorders.call(twin, "stop_record_command", {{"isReset", false}});
        EXPECT_TRUE(reply.ok && reply.value.is_null()) << reply.value;
        EXPECT_TRUE(output.wait_for_line(OutputCapture::out, "Recording stopped."));
    }

    ScratchDir scratch;
};

TEST_F(CaptureTest, AStartRightAfterAStopFindsTheRecorderIdle) {
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin.name);
        Recorders recorders;
        for (int round = 1; round <= 10; ++round) {
            auto started = recorders.call(twin, "start_record_command");
            ASSERT_TRUE(started.ok) << "round " << round << ": " << started.value;
            EXPECT_EQ(started.value, "VOLUME");
            auto stopped = recorders.call(twin, "stop_record_command");
            ASSERT_TRUE(stopped.ok) << "round " << round << ": " << stopped.value;
            EXPECT_TRUE(stopped.value.is_null());
        }
        auto idle = recorders.call(twin, "stop_record_command");
        EXPECT_EQ(idle.value, "Custom error: No recording in progress");
    }
}

unsigned expected_level(double rms) {
    return static_cast<unsigned>(std::lround(std::clamp((20.0 * std::log10(rms) + 60.0) / 120.0 * 100.0, 0.0, 100.0)));
}

TEST_F(CaptureTest, AToneGivesItsLevelSilenceGivesZeroAndBlocksComeTenASecond) {
    const double amplitude = 0.25;
    ASSERT_TRUE(shell_output("sox -n -r 48000 -c 2 -b 16 " + scratch.path("tone.wav") + " synth 2.5 sine 1000 vol " +
                             std::to_string(amplitude)));
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin.name);
        Recorders recorders;
        auto channel = recorders.listen(twin);
        OutputCapture output;
        start(recorders, twin, output);
        // The start names the device's own format before it queues the stream.
        const auto lines = output.lines(OutputCapture::out);
        if (twin.microphone) {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0], "device:::Ok(\"Microphone\")");
            EXPECT_TRUE(lines[1].starts_with("Using config: Channels = 1, Sample Rate = 44100 Hz, Buffer Size = "))
                << lines[1];
        } else {
            ASSERT_GE(lines.size(), 1u);
            EXPECT_TRUE(lines[0].starts_with("Using config: Channels = 2, Sample Rate = 48000 Hz, Buffer Size = "))
                << lines[0];
        }

        // Nothing plays: every level is 0, and 100 ms blocks make about ten messages a second, counted
        // over two seconds from the first. Blocks that waited while this thread did not run (a loaded
        // machine) arrive at once and are taken before the count begins: they belong to earlier seconds.
        ASSERT_TRUE(next_of(channel, "volume"));
        while (next_of(channel, "volume", 0ms)) {
        }
        std::size_t count = 0;
        const auto until = std::chrono::steady_clock::now() + 2s;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left <= 0ms) break;
            auto message = next_of(channel, "volume", left);
            if (!message) break;
            EXPECT_EQ((*message)["data"], Json({{"volume", 0}}));
            ++count;
        }
        EXPECT_GE(count, 15u);
        EXPECT_LE(count, 25u);

        // The channels of a frame are summed, so a stereo tone counts twice.
        const unsigned level = expected_level((twin.microphone ? 1.0 : 2.0) * amplitude / std::sqrt(2.0));
        Playback tone(scratch.path("tone.wav"), feed_sink(twin));
        std::vector<unsigned> levels;
        for (int i = 0; i < 200 && levels.size() < 10; ++i) {
            auto message = next_of(channel, "volume");
            ASSERT_TRUE(message);
            const unsigned got = (*message)["data"]["volume"];
            if (got + 1 >= level || !levels.empty()) levels.push_back(got);  // from the tone's arrival on
        }
        ASSERT_EQ(levels.size(), 10u) << "the tone never arrived";
        std::sort(levels.begin(), levels.end());
        EXPECT_NEAR(levels[levels.size() / 2], level, 1);
        EXPECT_TRUE(tone.finish());
        stop(recorders, twin, output);
    }
}

// 10 ms windows of a signal: their RMS values.
std::vector<double> envelope(const std::vector<float>& x, unsigned rate) {
    const std::size_t window = rate / 100;
    std::vector<double> e(x.size() / window);
    for (std::size_t w = 0; w < e.size(); ++w) {
        double sum = 0;
        for (std::size_t i = 0; i < window; ++i) sum += double(x[w * window + i]) * x[w * window + i];
        e[w] = std::sqrt(sum / double(window));
    }
    return e;
}

// The part of a signal from the first to the last 10 ms window within 30 dB of the loudest.
std::vector<float> active_part(const std::vector<float>& x, unsigned rate) {
    const auto e = envelope(x, rate);
    if (e.empty()) return {};
    const double floor = *std::max_element(e.begin(), e.end()) * std::pow(10.0, -30.0 / 20.0);
    const auto first = std::find_if(e.begin(), e.end(), [&](double v) { return v > floor; }) - e.begin();
    const auto last = e.rend() - std::find_if(e.rbegin(), e.rend(), [&](double v) { return v > floor; });
    const std::size_t window = rate / 100;
    return {x.begin() + first * window, x.begin() + last * window};
}

// Normalised cross-correlation of `reference` against `captured` at the best lag: found coarsely on
// the envelopes, then sample by sample around it.
double best_correlation(const std::vector<float>& captured, const std::vector<float>& reference, unsigned rate) {
    auto correlate = [](const auto& a, const auto& b, std::size_t lag) {
        double ab = 0, aa = 0, bb = 0;
        for (std::size_t i = 0; i < b.size(); ++i) {
            ab += double(a[lag + i]) * b[i];
            aa += double(a[lag + i]) * a[lag + i];
            bb += double(b[i]) * b[i];
        }
        return aa == 0 || bb == 0 ? 0.0 : ab / std::sqrt(aa * bb);
    };
    if (reference.empty() || captured.size() < reference.size()) return 0.0;
    const auto ec = envelope(captured, rate), er = envelope(reference, rate);
    std::size_t coarse = 0;
    double best_envelope = -1;
    for (std::size_t lag = 0; lag + er.size() <= ec.size(); ++lag) {
        const double c = correlate(ec, er, lag);
        if (c > best_envelope) best_envelope = c, coarse = lag;
    }
    const std::size_t window = rate / 100, centre = coarse * window, reach = 3 * window;
    double best = -1;
    for (std::size_t lag = centre > reach ? centre - reach : 0;
         lag <= centre + reach && lag + reference.size() <= captured.size(); ++lag)
        best = std::max(best, correlate(captured, reference, lag));
    return best;
}

TEST_F(CaptureTest, SpeechReachesTheSessionAsPcmAtTheTargetRateRecordingAfterRecording) {
    const std::string speech = scratch.path("speech.wav"), play = scratch.path("play.wav");
    ASSERT_TRUE(shell_output("espeak-ng -w " + speech + " 'Every word of the interview'"));
    // Silence around the speech: the sink's start as playback begins must not fall into the words.
    ASSERT_TRUE(shell_output("sox " + speech + " " + play + " gain -n -10 pad 0.3 0.2"));
    peers::ByteDancePeer peer;
    std::size_t session = 0;
    for (const auto& twin : twins) {
        Recorders recorders(sessions_at(peer.port()));
        OutputCapture output;
        // The speaker records a second time at 8000 Hz.
        for (unsigned rate : twin.microphone ? std::vector<unsigned>{16000} : std::vector<unsigned>{16000, 8000}) {
            SCOPED_TRACE(twin.name + " at " + std::to_string(rate));
            ASSERT_TRUE(shell_output("sox " + play + " -r " + std::to_string(rate) + " -c 1 -b 16 -e signed-integer " +
                                     scratch.path("reference.raw")));
            // Only the speech: the capture holds no more of the file's silent ends than the session got.
            const auto reference = active_part(read_raw_pcm16(scratch.path("reference.raw")), rate);
            auto configured = recorders.call(twin, "set_audio_control_command",
                                             {{"asrToken", bytedance_token()}, {"audioControlConfig", {rate, 100}}});
            ASSERT_EQ(configured.value, true);
            // A listener of its own per recording: the earlier session's last "closed" can't end this one.
            auto channel = recorders.listen(twin);
            start(recorders, twin, output);
            ASSERT_EQ(recorders.call(twin, "change_mode_command", {{"mode", "asr"}}).value, true);
            {
                Playback playback(play, feed_sink(twin));
                EXPECT_TRUE(playback.finish());
            }
            std::this_thread::sleep_for(300ms);  // the tail of the speech, through the device's latency
            stop(recorders, twin, output);

            // The session's results arrive as "data" messages; the stop closes the session.
            std::vector<std::string> results;
            for (;;) {
                auto message = next_message(channel);
                ASSERT_TRUE(message) << "no \"closed\" status after the stop";
                if ((*message)["type"] == "status" && (*message)["data"]["websocket_state"] == "closed") break;
                if ((*message)["type"] == "data") results.push_back((*message)["data"].dump());
            }
            const auto sessions = peer.sessions();
            ASSERT_EQ(sessions.size(), session + 1);
            const auto& blocks = sessions[session++].audio;
            ASSERT_FALSE(blocks.empty());
            std::string pcm;
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                // 100 ms at the target rate, give or take the batch that completed the block.
                EXPECT_GE(blocks[i].size() / 2, rate / 10) << "block " << i;
                EXPECT_LE(blocks[i].size() / 2, rate / 10 + rate / 50) << "block " << i;
                pcm += blocks[i];
            }
            for (std::size_t n = 1; n <= std::min<std::size_t>(3, blocks.size()); ++n) {
                const std::string text = "\"" + peers::ByteDancePeer::result_text(n) + "\"";
                EXPECT_TRUE(std::any_of(results.begin(), results.end(), [&](const std::string& r) {
                    return r.find(text) != std::string::npos;
                })) << text;
            }
            const auto captured = pcm16_samples(pcm);
            EXPECT_GE(best_correlation(captured, reference, rate), 0.9);
            const double heard = active_part(captured, rate).size() / double(rate);
            const double spoken = reference.size() / double(rate);
            EXPECT_NEAR(heard / spoken, 1.0, 0.02) << heard << " s heard of " << spoken << " s";

            for (int i = 0; i < 500 && recorders.session_open(twin); ++i) std::this_thread::sleep_for(10ms);
            EXPECT_EQ(recorders.mode(twin), "VOLUME");
        }
    }
}

TEST_F(CaptureTest, AStartThatCannotRunIsTheReplyOnBothTwins) {
    // A device whose samples are 32-bit integers: the stream can't be built for it.
    PulseModule odd("module-null-sink sink_name=oddformat format=s32le rate=48000 channels=2");
    ASSERT_TRUE(odd.loaded());
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin.name);
        Recorders recorders;
        OutputCapture output;
        {
            DefaultDevice device(twin.microphone, twin.microphone ? "oddformat.monitor" : "oddformat");
            auto reply = recorders.call(twin, "start_record_command");
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.value, "Custom error: Unsupported sample format");
            EXPECT_TRUE(output.wait_for_line(OutputCapture::err, "Error: Unsupported sample format"));
            EXPECT_EQ(recorders.call(twin, "stop_record_command").value, "Custom error: No recording in progress");
        }
        // On a usable device: the start replies the mode, a second start is refused, and so is a
        // stop once the first has been carried out.
        ASSERT_TRUE(recorders.call(twin, "change_mode_command", {{"mode", "listen"}}).ok);
        start(recorders, twin, output, "LISTEN");
        output.mark();
        auto again = recorders.call(twin, "start_record_command", {{"ignored", true}});
        EXPECT_FALSE(again.ok);
        EXPECT_EQ(again.value, "Custom error: Recording is already in progress");
        EXPECT_TRUE(output.lines(OutputCapture::out).empty())
            << "a refused start wrote " << output.lines(OutputCapture::out)[0];
        stop(recorders, twin, output);
        EXPECT_EQ(recorders.call(twin, "stop_record_command").value, "Custom error: No recording in progress");
    }
}

TEST_F(CaptureTest, ADeviceThatGoesMidCaptureGivesAnErrorStatusAndStopStillWorks) {
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin.name);
        PulseModule device(twin.microphone ? "module-null-sink sink_name=unplugged rate=44100 channels=1"
                                           : "module-null-sink sink_name=unplugged rate=48000 channels=2");
        ASSERT_TRUE(device.loaded());
        Recorders recorders;
        auto channel = recorders.listen(twin);
        OutputCapture output;
        {
            DefaultDevice chosen(twin.microphone, twin.microphone ? "unplugged.monitor" : "unplugged");
            start(recorders, twin, output);
        }
        ASSERT_TRUE(next_of(channel, "volume")) << "no capture before the device went";
        output.mark();
        ASSERT_TRUE(device.unload());
        EXPECT_TRUE(output.wait_for(OutputCapture::err, [](const std::string& l) { return l.starts_with("Error: "); }));
        stop(recorders, twin, output);
        // The recorder is whole again: the next start takes today's default device.
        start(recorders, twin, output);
        stop(recorders, twin, output);
    }
}

}  // namespace
}  // namespace zorbel::recorder::test
