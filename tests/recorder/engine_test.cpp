// The recorder engine on a real PulseAudio daemon: sounds played into a sink come back through the
// loopback or the microphone path as mono batches at the target rate.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/audio/pulse.hpp"
#include "plugins/recorder/recorder.hpp"
#include "plugins/recorder/samples.hpp"
#include "pulse_fixture.hpp"
#include "runtime/runtime.hpp"
#include "signal.hpp"

namespace zorbel::recorder {
namespace {

using namespace std::chrono_literals;
using testing::Drain;
using testing::LogLines;
using testing::NullSink;
using Kind = RecorderStatus::Kind;

// A recorder with its audio and status channels drained on threads of their own.
class Recorder {
public:
    // audio_probe_ keeps a second receiver on the audio channel, so queued_batches can read its
    // size even while the drain is set not to take batches. Both receivers are handed out before
    // spawn_recorder, so consumers exist before the engine sends anything.
    Recorder(const EnginePolicy& policy, platform::audio::PulseOptions options, bool drain_audio = true) {
        auto audio = runtime::bounded<AudioBatch>(kChannelCapacity);
        auto status = runtime::bounded<RecorderStatus>(kChannelCapacity);
        audio_probe_ = audio.second;
        audio_.emplace(std::move(audio.second), drain_audio);
        status_.emplace(std::move(status.second));
        handle_.emplace(spawn_recorder(std::move(audio.first), std::move(status.first),
                                       {policy, platform::audio::make_pulse_host(std::move(options)), log.sink()}));
    }

    // The finished future is taken before handle_ is reset, since it comes from the handle. The
    // drain is then opened so a capture blocked on a full audio channel can finish its send. Both
    // channels closed shows the control thread dropped its senders.
    ~Recorder() {
        auto finished = handle_->finished();
        handle_.reset();  // closes the command channel: the control thread drops its stream and ends
        audio_->set_open(true);
        EXPECT_EQ(finished.wait_for(10s), std::future_status::ready) << "control thread did not end";
        EXPECT_TRUE(audio_->closed());
        EXPECT_TRUE(status_->closed());
    }

    // block_on runs the handle's command on the test runtime and returns its result; wait bounds
    // how long start waits for the control thread's outcome.
    CommandResult start(std::chrono::milliseconds wait = kStartOutcomeWait) {
        return runtime_.block_on(handle_->start(wait));
    }
    CommandResult stop() { return runtime_.block_on(handle_->stop()); }
    void set_target_rate(std::uint32_t rate) {
        runtime_.block_on(handle_->set_target_settings({1, rate, std::nullopt}));
    }
    bool recording() const { return handle_->recording(); }
    RecorderHandle& handle() { return *handle_; }
    runtime::Runtime& runtime() { return runtime_; }

    Drain<AudioBatch>& audio() { return *audio_; }
    std::size_t queued_batches() const { return audio_probe_.size(); }

    std::vector<RecorderStatus> statuses() const { return status_->items(); }
    // Counts are cumulative over the recorder's life, so the second recording waits for a count of
    // 2.
    bool wait_status(Kind kind, std::size_t count = 1, std::chrono::milliseconds timeout = 10s) {
        return status_->wait_until(
            [&](const auto& all) {
                return static_cast<std::size_t>(std::count_if(all.begin(), all.end(),
                                                              [&](const auto& s) { return s.kind == kind; })) >= count;
            },
            timeout);
    }
    // Waits until `n` more batches than now have arrived.
    bool wait_batches(std::size_t n) {
        // The target is fixed from the count before waiting, so batches that arrive meanwhile
        // count toward it.
        const auto target = audio_->count() + n;
        return audio_->wait_until([&](const auto& all) { return all.size() >= target; });
    }
    // Concatenates one recording's batches in arrival order. Recordings are numbered from 1, one
    // per start, as the expected statuses show.
    std::vector<float> samples(std::uint64_t recording) const {
        std::vector<float> out;
        for (const auto& b : audio_->items())
            if (b.recording == recording) out.insert(out.end(), b.samples.begin(), b.samples.end());
        return out;
    }
    std::vector<std::size_t> batch_sizes(std::uint64_t recording) const {
        std::vector<std::size_t> out;
        for (const auto& b : audio_->items())
            if (b.recording == recording) out.push_back(b.samples.size());
        return out;
    }

    LogLines log;

private:
    // Members are destroyed in reverse order, so handle_ goes first and runtime_ last.
    runtime::Runtime runtime_{"recorder-test", 2};
    runtime::Receiver<AudioBatch> audio_probe_;
    std::optional<Drain<AudioBatch>> audio_;
    std::optional<Drain<RecorderStatus>> status_;
    std::optional<RecorderHandle> handle_;
};

class RecorderEngine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::pulse_available()) GTEST_SKIP() << "no PulseAudio daemon at $PULSE_SERVER";
    }

    // A sox-made sine tone file.
    std::string tone(std::uint32_t rate, unsigned channels, double frequency, double seconds, double amplitude,
                     const std::string& encoding = "-b 16 -e signed-integer") {
        // files_ gives each call a new file name, so tones within a test do not overwrite each
        // other. 2>&1 puts sox's errors in out for the failure message.
        const auto file = dir_.path("tone" + std::to_string(files_++) + ".wav");
        auto made = testing::run_command("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " " +
                                         encoding + " '" + file + "' synth " + std::to_string(seconds) + " sine " +
                                         std::to_string(frequency) + " vol " + std::to_string(amplitude) + " 2>&1");
        EXPECT_EQ(made.status, 0) << made.out;
        return file;
    }

    testing::TempDir dir_;
    int files_ = 0;
};

// What a played tone looks like in the captured mono signal.
struct ToneCheck {
    double seconds;
    double frequency;
    double amplitude;  // after the channels are summed
};

// The log lines, with those of the capture thread (the resampler lines) taken out, as they may fall
// anywhere after the stream started.
std::pair<std::vector<std::string>, std::vector<std::string>> split_resampler_lines(const std::vector<std::string>& all) {
    std::pair<std::vector<std::string>, std::vector<std::string>> split;
    // Resampler lines are recognised by their fixed prefix.
    for (const auto& line : all) (line.starts_with("原采样：") ? split.second : split.first).push_back(line);
    return split;
}

void expect_tone(const std::vector<float>& captured, std::uint32_t rate, const ToneCheck& tone) {
    // The tone is found where the signal exceeds half its amplitude. One second at 16000 Hz must
    // give 16000 samples, give or take 320.
    const auto active = testing::active_span(captured, static_cast<float>(tone.amplitude / 2));
    const double expected = tone.seconds * rate;
    EXPECT_NEAR(static_cast<double>(active.size()), expected, expected * 0.02) << "tone duration in samples";
    // At least half a second of tone is needed for the slices below.
    ASSERT_GT(active.size(), rate / 2);
    // The middle half, away from both edges.
    const auto middle = std::span(captured).subspan(active.begin + active.size() / 4, active.size() / 2);
    EXPECT_NEAR(testing::rms(middle), tone.amplitude / std::sqrt(2.0), tone.amplitude * 0.01);
    EXPECT_NEAR(testing::crossing_frequency(middle, rate), tone.frequency, tone.frequency * 0.005);
    // One 100 ms block of the tone, and one of the silence before it.
    const std::size_t block = rate / 10;
    // The level formula maps the RMS in dB onto steps of 1.2 dB above -60 dB. For amplitude 1.0:
    // 20·log10(0.7071) = -3.01, and (56.99)/1.2 = 47.49, which rounds to 47.
    EXPECT_EQ(volume_level(middle.subspan(0, block)),
              static_cast<std::uint32_t>(std::lround((20.0 * std::log10(tone.amplitude / std::sqrt(2.0)) + 60.0) / 1.2)));
    ASSERT_GT(active.begin, block);
    // The silence block ends 100 samples before the detected onset, keeping the tone's leading
    // edge out of it.
    EXPECT_EQ(volume_level(std::span(captured).subspan(active.begin - block, block - 100)), 0u);
}

// The tone is played at 0.5 on both channels, which the mono sum doubles to 1.0. Twenty batches
// are awaited first so the stream is running before playback.
TEST_F(RecorderEngine, LoopbackCapturesThePlaybackDeviceAtTheTargetRate) {
    NullSink sink(48000, 2);
    Recorder recorder(EnginePolicy::speaker(), {.sink = sink.name()});

    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.wait_status(Kind::Started));
    EXPECT_TRUE(recorder.recording());
    ASSERT_TRUE(recorder.wait_batches(20));
    testing::play(sink.name(), tone(48000, 2, 1000, 1.0, 0.5));
    ASSERT_TRUE(recorder.wait_batches(30));
    ASSERT_TRUE(recorder.stop());
    ASSERT_TRUE(recorder.wait_status(Kind::Stopped));
    EXPECT_FALSE(recorder.recording());

    for (auto n : recorder.batch_sizes(1)) ASSERT_EQ(n, 160u);  // 480 frames of 10 ms at a third of the rate
    expect_tone(recorder.samples(1), 16000, {1.0, 1000, 1.0});
    const auto [lines, resampler_lines] = split_resampler_lines(recorder.log.lines());
    EXPECT_EQ(lines, (std::vector<std::string>{"Using config: Channels = 2, Sample Rate = 48000 Hz, Buffer Size = Unknown",
                                               "input_sample_rate: 48000 ", "channels: 2 ",
                                               "Audio stream started playing", "Audio stream paused"}));
    EXPECT_EQ(resampler_lines, (std::vector<std::string>{"原采样：48000， 重采样：16000，采样比例0.3333333333333333"}));

    // A second recording at a new target rate takes it at once.
    recorder.log.clear();
    // The log was cleared first so only the second recording's lines are checked. The new rate
    // gives 480/6 = 80 samples per batch.
    recorder.set_target_rate(8000);
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.wait_status(Kind::Started, 2));
    ASSERT_TRUE(recorder.wait_batches(20));
    testing::play(sink.name(), tone(48000, 2, 1000, 1.0, 0.5));
    ASSERT_TRUE(recorder.wait_batches(30));
    ASSERT_TRUE(recorder.stop());
    ASSERT_TRUE(recorder.wait_status(Kind::Stopped, 2));

    for (auto n : recorder.batch_sizes(2)) ASSERT_EQ(n, 80u);
    expect_tone(recorder.samples(2), 8000, {1.0, 1000, 1.0});
    EXPECT_EQ(split_resampler_lines(recorder.log.lines()).second,
              (std::vector<std::string>{"原采样：48000， 重采样：8000，采样比例0.16666666666666666"}));
    // Each start gets the next recording id, and each is paired with its own stop.
    EXPECT_EQ(recorder.statuses(), (std::vector<RecorderStatus>{RecorderStatus::started(1), RecorderStatus::stopped(1),
                                                                RecorderStatus::started(2), RecorderStatus::stopped(2)}));
}

TEST_F(RecorderEngine, MicrophoneCapturesTheCaptureDeviceInFloat) {
    // A mono float null sink at 44100 Hz named TestMic serves as the microphone through its
    // monitor source. With one channel there is no summing, so the captured amplitude stays 0.5.
    NullSink mic(44100, 1, "float32le", "TestMic");
    Recorder recorder(EnginePolicy::microphone(), {.source = mic.monitor()});

    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.wait_batches(20));
    testing::play(mic.name(), tone(44100, 1, 1000, 1.0, 0.5, "-e floating-point -b 32"));
    ASSERT_TRUE(recorder.wait_batches(30));
    ASSERT_TRUE(recorder.stop());
    ASSERT_TRUE(recorder.wait_status(Kind::Stopped));

    for (auto n : recorder.batch_sizes(1)) ASSERT_EQ(n, 160u);  // 441 frames, 10 ms
    expect_tone(recorder.samples(1), 16000, {1.0, 1000, 0.5});
    const auto [lines, resampler_lines] = split_resampler_lines(recorder.log.lines());
    // Only the microphone policy logs the chosen device first.
    EXPECT_EQ(lines, (std::vector<std::string>{"device:::Ok(\"Monitor of TestMic\")",
                                               "Using config: Channels = 1, Sample Rate = 44100 Hz, Buffer Size = Unknown",
                                               "input_sample_rate: 44100 ", "channels: 1 ",
                                               "Audio stream started playing", "Audio stream paused"}));
    EXPECT_EQ(resampler_lines,
              (std::vector<std::string>{"原采样：44100， 重采样：16000，采样比例0.36281179138321995 , 目标长度441"}));
}

TEST_F(RecorderEngine, DefaultDevicesAreThePlaybackDeviceAndTheMicrophone) {
    auto sink = testing::run_command("pactl get-default-sink");
    auto source = testing::run_command("pactl get-default-source");
    // Runs only against the daemon whose default sink and source carry these names.
    if (sink.out != "speakers\n" || source.out != "microphone\n")
        GTEST_SKIP() << "the daemon is not the one of scripts/lib/services.sh";

    Recorder speaker(EnginePolicy::speaker(), {});
    Recorder microphone(EnginePolicy::microphone(), {});
    ASSERT_TRUE(speaker.start());
    ASSERT_TRUE(microphone.start());
    ASSERT_TRUE(speaker.wait_batches(20));
    ASSERT_TRUE(microphone.wait_batches(20));
    {
        testing::Playback to_speakers("speakers", tone(48000, 2, 1000, 1.0, 0.5));
        testing::Playback to_microphone("micsrc", tone(44100, 1, 700, 1.0, 0.5));
    }
    ASSERT_TRUE(speaker.wait_batches(30));
    ASSERT_TRUE(microphone.wait_batches(30));
    ASSERT_TRUE(speaker.stop());
    ASSERT_TRUE(microphone.stop());

    EXPECT_TRUE(speaker.log.contains("Using config: Channels = 2, Sample Rate = 48000 Hz, Buffer Size = Unknown"));
    EXPECT_TRUE(microphone.log.contains("device:::Ok(\"Microphone\")"));
    EXPECT_TRUE(microphone.log.contains("Using config: Channels = 1, Sample Rate = 44100 Hz, Buffer Size = Unknown"));
    // Other tests may play into the shared devices too, so only look for each tone where it belongs.
    auto amplitude = [](const std::vector<float>& captured, double frequency, float threshold) {
        // Returns 0 when under half a second is active. Otherwise it skips 2000 samples past the
        // onset and measures 8000 samples at the given frequency.
        const auto active = testing::active_span(captured, threshold);
        if (active.size() < 8000) return 0.0;
        return testing::tone_amplitude(std::span(captured).subspan(active.begin + 2000, 8000), frequency, 16000);
    };
    EXPECT_NEAR(amplitude(speaker.samples(1), 1000, 0.5f), 1.0, 0.1);
    EXPECT_NEAR(amplitude(microphone.samples(1), 700, 0.25f), 0.5, 0.05);
}

TEST_F(RecorderEngine, RefusesWhatItCannotCapture) {
    struct Case {
        const char* format;
        std::optional<std::uint32_t> target_rate;
        const char* error;
    };
    // Every case is tried twice, to show a refused start leaves nothing behind: each failure's
    // Error status carries the attempt number as its recording id, and stop still finds no
    // recording.
    const Case cases[] = {
        {"s32le", std::nullopt, "Unsupported sample format"},
        {"s16le", 0, "Unsupported target sample rate: 0"},
        {"s16le", 96001, "Unsupported target sample rate: 96001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        NullSink sink(48000, 2, c.format);
        Recorder recorder(EnginePolicy::speaker(), {.sink = sink.name()});
        if (c.target_rate) recorder.set_target_rate(*c.target_rate);
        for (std::uint64_t attempt = 1; attempt <= 2; ++attempt) {
            auto started = recorder.start();
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error(), c.error);
            ASSERT_TRUE(recorder.wait_status(Kind::Error, attempt));
            EXPECT_EQ(recorder.statuses().back(), RecorderStatus::failed(c.error, attempt));
            EXPECT_FALSE(recorder.recording());
            auto stopped = recorder.stop();
            ASSERT_FALSE(stopped);
            EXPECT_EQ(stopped.error(), "No recording in progress");
        }
        // The rate and channel lines show the device was queried before the refusal.
        EXPECT_EQ(recorder.log.lines().at(1), "input_sample_rate: 48000 ");
        EXPECT_EQ(recorder.log.lines().at(2), "channels: 2 ");
        EXPECT_FALSE(recorder.log.contains("Audio stream started playing"));
    }
}

TEST_F(RecorderEngine, DeviceRemovedMidCaptureReportsAnErrorAndStopStillWorks) {
    std::optional<NullSink> sink(std::in_place, 48000, 2);
    Recorder recorder(EnginePolicy::speaker(), {.sink = sink->name()});
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.wait_batches(5));

    // Unloading the sink removes the device under the running stream.
    sink->unload();
    ASSERT_TRUE(recorder.wait_status(Kind::Error));
    EXPECT_EQ(recorder.statuses().back(), RecorderStatus::failed("The audio device is no longer available", 1));
    // An error alone does not end the recording; the control thread waits for a stop.
    EXPECT_TRUE(recorder.recording());  // until a stop arrives

    ASSERT_TRUE(recorder.stop());
    ASSERT_TRUE(recorder.wait_status(Kind::Stopped));
    EXPECT_FALSE(recorder.recording());
    EXPECT_TRUE(recorder.log.contains("Audio stream paused"));

    auto again = recorder.start();
    ASSERT_FALSE(again);
    // With the sink gone, the next start fails on the device lookup.
    EXPECT_EQ(again.error(), "Failed to get default input device");
}

TEST_F(RecorderEngine, FullAudioChannelHoldsCaptureBackWithoutLosingAudioOrBlockingStop) {
    NullSink sink(48000, 2);
    Recorder recorder(EnginePolicy::speaker(), {.sink = sink.name()}, /*drain_audio=*/false);
    // Polls every 10 ms, up to 500 times (about 5 s).
    auto wait_queued = [&](std::size_t n) {
        for (int i = 0; i < 500 && recorder.queued_batches() < n; ++i) std::this_thread::sleep_for(10ms);
        return recorder.queued_batches() >= n;
    };
    // Full means exactly the channel capacity and nothing beyond it.
    auto wait_full = [&] { return wait_queued(kChannelCapacity) && recorder.queued_batches() == kChannelCapacity; };

    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(wait_queued(20));
    {
        // 2 s of tone while nobody takes batches for the first second and more: the capture waits and
        // the server buffers, so nothing is lost once batches are taken again.
        testing::Playback playing(sink.name(), tone(48000, 2, 1000, 2.0, 0.5));
        ASSERT_TRUE(wait_full());
        // The count must still be the capacity after 300 ms, showing capture waits instead of
        // dropping or overfilling.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(recorder.queued_batches(), kChannelCapacity);
        // Taking batches again lets the held-back audio through; the whole 2 s tone must then be
        // intact.
        recorder.audio().set_open(true);
    }
    ASSERT_TRUE(recorder.wait_batches(40));
    expect_tone(recorder.samples(1), 16000, {2.0, 1000, 1.0});

    // A stop goes through while the capture thread waits on a full channel.
    recorder.audio().set_open(false);
    // The channel fills again so the stop below arrives while capture is blocked on a send.
    ASSERT_TRUE(wait_full());
    ASSERT_TRUE(recorder.stop());
    ASSERT_TRUE(recorder.wait_status(Kind::Stopped));
    EXPECT_FALSE(recorder.recording());
    recorder.audio().set_open(true);

    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.wait_status(Kind::Started, 2));
    ASSERT_TRUE(recorder.stop());
}

TEST_F(RecorderEngine, AnswersEachStartAsTheControlThreadCarriedItOut) {
    NullSink sink(48000, 2);
    Recorder recorder(EnginePolicy::speaker(), {.sink = sink.name()});

    // A stop with nothing recording is refused before anything is logged.
    auto idle = recorder.stop();
    ASSERT_FALSE(idle);
    EXPECT_EQ(idle.error(), "No recording in progress");
    EXPECT_TRUE(recorder.log.lines().empty());

    // Two starts that both pass the check: the control thread runs one and refuses the other.
    std::promise<CommandResult> first, second;
    // Both starts run on the runtime at once. Exactly one may succeed, and the other gets the busy
    // error.
    auto start_into = [&](std::promise<CommandResult>& p) -> runtime::Task<void> {
        p.set_value(co_await recorder.handle().start());
    };
    recorder.runtime().spawn(start_into(first));
    recorder.runtime().spawn(start_into(second));
    auto a = first.get_future().get();
    auto b = second.get_future().get();
    ASSERT_NE(static_cast<bool>(a), static_cast<bool>(b));
    EXPECT_EQ((a ? b : a).error(), "Recording is already in progress");
    ASSERT_TRUE(recorder.wait_status(Kind::Started));

    const auto lines_before = recorder.log.lines().size();
    auto busy = recorder.start();
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), "Recording is already in progress");
    EXPECT_EQ(recorder.log.lines().size(), lines_before);  // refused before any device query
    ASSERT_TRUE(recorder.stop());
    ASSERT_TRUE(recorder.wait_status(Kind::Stopped));

    // A start whose requester stopped waiting before the control thread took it up never runs.
    for (std::size_t round = 2; round <= 4; ++round) {
        // A 0 ms wait either times out, in which case the control thread must never run that
        // start, or succeeds. The patient start then succeeds exactly when the hasty one did not.
        // Two statuses per round, alternating Started and Stopped, show a timed-out start never
        // produced a Started. Rounds count from 2 because the first start and stop happened above.
        auto hasty = recorder.start(0ms);
        if (!hasty) {
            EXPECT_EQ(hasty.error(), kStartTimedOut);
        }
        auto patient = recorder.start();
        ASSERT_NE(static_cast<bool>(hasty), static_cast<bool>(patient)) << (patient ? "" : patient.error());
        ASSERT_TRUE(recorder.stop());
        ASSERT_TRUE(recorder.wait_status(Kind::Stopped, round));
        ASSERT_EQ(recorder.statuses().size(), 2 * round);
        for (std::size_t i = 0; i < recorder.statuses().size(); ++i)
            EXPECT_EQ(recorder.statuses()[i].kind, i % 2 == 0 ? Kind::Started : Kind::Stopped);
    }
}

TEST_F(RecorderEngine, RapidStartsAndStopsNeverHang) {
    NullSink sink(48000, 2);
    Recorder recorder(EnginePolicy::speaker(), {.sink = sink.name()});
    // Twenty-five back-to-back rounds, each waiting for its cumulative Stopped count.
    for (std::size_t round = 1; round <= 25; ++round) {
        ASSERT_TRUE(recorder.start()) << round;
        ASSERT_TRUE(recorder.stop()) << round;
        ASSERT_TRUE(recorder.wait_status(Kind::Stopped, round)) << round;
    }
}

TEST_F(RecorderEngine, SpeechThroughTheLoopbackMatchesAReferenceResampling) {
    NullSink sink(48000, 2);
    Recorder recorder(EnginePolicy::speaker(), {.sink = sink.name()});
    const auto speech = dir_.path("speech.wav");
    auto spoken = testing::run_command("espeak-ng -w '" + speech +
                                       "' 'The quick brown fox jumps over the lazy dog, twice in a row.' 2>&1");
    ASSERT_EQ(spoken.status, 0) << spoken.out;
    // The reference is the spoken file resampled by sox to the capture's 16000 Hz.
    const auto reference = testing::read_with_sox(speech, 16000);

    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.wait_batches(20));
    testing::play(sink.name(), speech);
    ASSERT_TRUE(recorder.wait_batches(30));
    ASSERT_TRUE(recorder.stop());
    const auto captured = recorder.samples(1);

    auto peak = [](std::span<const float> x) {
        float p = 0.0f;
        for (float v : x) p = std::max(p, std::fabs(v));
        return p;
    };
    // Active regions start where the signal exceeds 5% of its own peak. Their lengths must agree
    // within 2%.
    const auto ref_span = testing::active_span(reference, peak(reference) * 0.05f);
    const auto cap_span = testing::active_span(captured, peak(captured) * 0.05f);
    EXPECT_NEAR(static_cast<double>(cap_span.size()), static_cast<double>(ref_span.size()), ref_span.size() * 0.02);

    // Best normalised cross-correlation near the lag at which the speech begins.
    const auto ref = std::span(reference).subspan(ref_span.begin, ref_span.size());
    // Tries every lag within 200 samples of the captured onset and skips any where the reference
    // would run past the capture's end.
    const long base = static_cast<long>(cap_span.begin);
    double best = 0.0;
    for (long lag = base - 200; lag <= base + 200; ++lag) {
        if (lag < 0 || static_cast<std::size_t>(lag) + ref.size() > captured.size()) continue;
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            const double x = ref[i], y = captured[static_cast<std::size_t>(lag) + i];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        // Normalised correlation xy/√(xx·yy) is 1.0 for signals of identical shape regardless of
        // scale, so 0.9 allows for resampling differences but not for distortion.
        best = std::max(best, xy / std::sqrt(xx * yy));
    }
    EXPECT_GE(best, 0.9);
}

}  // namespace
}  // namespace zorbel::recorder
