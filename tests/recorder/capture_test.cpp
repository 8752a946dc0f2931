/*
 * Tests CaptureProcessor, which takes interleaved device buffers, sums each frame's channels to
 * mono, resamples through a resampler kept in a shared ResamplerSlot, and sends AudioBatch values
 * into a bounded channel, logging a line whenever it builds a resampler. Each test builds a
 * Capture, feeds on_samples directly, drains the channel without blocking, and compares the result
 * with a reference SincResampler or with hand-computed values. The exact text of
 * resampler_log_line is checked as well.
 */
#include "plugins/recorder/capture.hpp"

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/recorder/samples.hpp"
#include "signal.hpp"

namespace zorbel::recorder {
namespace {

namespace audio = platform::audio;

// Collects log lines through a sink that locks before appending, so lines may come from any
// thread.
struct Lines {
    std::mutex mutex;
    std::vector<std::string> lines;
    LogSink sink() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
    }
};

// One stream's processor on a recorder-wide slot, with the batches it sends.
struct Capture {
    // channel is declared before processor, so it is initialised first and channel.first is valid
    // when the processor takes it.
    Capture(std::shared_ptr<ResamplerSlot> slot, CaptureFormat format, const EnginePolicy& policy, Lines& lines,
            std::uint64_t recording = 1)
        : channel(runtime::bounded<AudioBatch>(kChannelCapacity)),
          processor(format, recording, policy, std::move(slot), channel.first, lines.sink()) {}

    // try_recv returns nothing once the channel is empty, so this collects exactly what was sent
    // so far, in send order.
    std::vector<AudioBatch> batches() {
        std::vector<AudioBatch> out;
        while (auto b = channel.second.try_recv()) out.push_back(std::move(*b));
        return out;
    }

    std::pair<runtime::Sender<AudioBatch>, runtime::Receiver<AudioBatch>> channel;
    CaptureProcessor processor;
};

template <class T>
audio::SampleView view(const std::vector<T>& v) {
    return audio::SampleView(std::span<const T>(v));
}

// The ratio is target over source: 16000/48000 prints as 0.3333333333333333 and 16000/16000 as 1.
// The microphone form appends the buffer length, and 384000 to 1 checks that a tiny ratio prints
// in fixed notation.
TEST(ResamplerLogLine, NamesRatesRatioAndForTheMicrophoneTheChunk) {
    EXPECT_EQ(resampler_log_line(48000, 16000, 480, false), "原采样：48000， 重采样：16000，采样比例0.3333333333333333");
    EXPECT_EQ(resampler_log_line(44100, 16000, 441, true),
              "原采样：44100， 重采样：16000，采样比例0.36281179138321995 , 目标长度441");
    EXPECT_EQ(resampler_log_line(16000, 16000, 160, false), "原采样：16000， 重采样：16000，采样比例1");
    EXPECT_EQ(resampler_log_line(384000, 1, 3840, false), "原采样：384000， 重采样：1，采样比例0.0000026041666666666666");
}

TEST(CaptureProcessor, MixesStereoPerFrameThenResamplesTheMonoSignal) {
    Lines lines;
    auto slot = std::make_shared<ResamplerSlot>();
    Capture capture(slot, {2, 48000, 16000}, EnginePolicy::microphone(), lines, 7);

    // Left and right carry different tones; the batch must be the resampled sum, not a resampled
    // interleaving.
    const auto left = testing::sine(1000.0, 48000, 4800, 0.5);
    // The reference is the per-frame sum fed through a fresh SincResampler in the same 480-sample
    // chunks. Ten buffers of 480 frames at a third of the rate should give ten batches of 160
    // samples.
    const auto right = testing::sine(3000.0, 48000, 4800, 0.25);
    std::vector<float> mono(4800);
    auto reference = *SincResampler::create({48000, 16000, 480, 0.96f});
    std::vector<float> expected;
    for (std::size_t buffer = 0; buffer < 10; ++buffer) {
        std::vector<float> interleaved;
        for (std::size_t i = buffer * 480; i < (buffer + 1) * 480; ++i) {
            interleaved.push_back(left[i]);
            interleaved.push_back(right[i]);
            mono[i] = left[i] + right[i];
        }
        capture.processor.on_samples(view(interleaved));
        reference.process(std::span(mono).subspan(buffer * 480, 480), expected);
    }

    std::vector<float> got;
    for (const auto& batch : capture.batches()) {
        EXPECT_EQ(batch.recording, 7u);
        EXPECT_EQ(batch.samples.size(), 160u);
        got.insert(got.end(), batch.samples.begin(), batch.samples.end());
    }
    EXPECT_EQ(got, expected);
    // One line, because one resampler was built for the single buffer length; the microphone
    // policy adds the length suffix.
    EXPECT_EQ(lines.lines, (std::vector<std::string>{"原采样：48000， 重采样：16000，采样比例0.3333333333333333 , 目标长度480"}));
}

TEST(CaptureProcessor, ConvertsEachDeviceFormat) {
    Lines lines;
    struct Case {
        const char* name;
        audio::SampleView samples;
        float expected;  // the steady mono value after resampling
    };
    // Per channel, -16384 as i16 is -16384/32767, about -0.5, so the mono sum is about -1.0. As
    // u16, 32768 is the midpoint (0), and 49152 is 16384 above it (0.5 each, 1.0 summed). In f32,
    // 0.125 times two channels gives 0.25.
    const std::vector<std::int16_t> i16(2 * 480, -16384);
    const std::vector<std::uint16_t> u16_silence(2 * 480, 32768);
    const std::vector<std::uint16_t> u16_high(2 * 480, 49152);
    const std::vector<float> f32(2 * 480, 0.125f);
    const Case cases[] = {
        {"i16", view(i16), 2.0f * -16384.0f / 32767.0f},
        {"u16 midpoint is silence", view(u16_silence), 0.0f},
        {"u16 three quarters", view(u16_high), 1.0f},
        {"f32", view(f32), 0.25f},
    };
    for (const auto& c : cases) {
        Capture capture(std::make_shared<ResamplerSlot>(), {2, 48000, 16000}, EnginePolicy::speaker(), lines);
        // Only the fourth batch is compared, past the resampler's start-up output, where the value
        // has settled.
        for (int i = 0; i < 4; ++i) capture.processor.on_samples(c.samples);
        const auto batches = capture.batches();
        ASSERT_EQ(batches.size(), 4u) << c.name;
        for (float v : batches.back().samples) ASSERT_NEAR(v, c.expected, 1e-5f) << c.name;
    }
}

// An empty buffer and a zero-channel format both contain no whole frame, so no batch is sent and
// no resampler is built, hence no log line.
TEST(CaptureProcessor, SendsNothingForBuffersWithoutAFrame) {
    Lines lines;
    const std::vector<float> empty;
    const std::vector<float> some(6, 0.5f);
    Capture stereo(std::make_shared<ResamplerSlot>(), {2, 48000, 16000}, EnginePolicy::speaker(), lines);
    stereo.processor.on_samples(view(empty));
    Capture no_channels(std::make_shared<ResamplerSlot>(), {0, 48000, 16000}, EnginePolicy::speaker(), lines);
    no_channels.processor.on_samples(view(some));
    EXPECT_TRUE(stereo.batches().empty());
    EXPECT_TRUE(no_channels.batches().empty());
    EXPECT_TRUE(lines.lines.empty());
}

TEST(CaptureProcessor, RebuildsTheResamplerOnlyWhenRatesOrLengthChange) {
    Lines lines;
    auto slot = std::make_shared<ResamplerSlot>();
    const auto tone = testing::sine(440.0, 48000, 480, 0.5);
    const std::vector<float> shorter(441, 0.5f);
    {
        Capture first(slot, {1, 48000, 16000}, EnginePolicy::speaker(), lines, 1);
        first.processor.on_samples(view(tone));
        first.processor.on_samples(view(tone));  // same length: nothing to log
        first.processor.on_samples(view(shorter));
    }
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[1], "原采样：48000， 重采样：16000，采样比例0.3333333333333333");

    // A new stream with the same rates and length reuses the resampler, without the old history: its
    // first batch equals a fresh resampler's.
    std::vector<float> fresh_output;
    // A fresh resampler with the second stream's rates and length gives the expected first batch
    // of a reset resampler.
    auto fresh = *SincResampler::create({48000, 16000, 441, 0.95f});
    fresh.process(shorter, fresh_output);
    Capture second(slot, {1, 48000, 16000}, EnginePolicy::speaker(), lines, 2);
    second.processor.on_samples(view(shorter));
    // Still two lines: the slot's resampler is reused, not rebuilt.
    EXPECT_EQ(lines.lines.size(), 2u);
    auto batches = second.batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].samples, fresh_output);

    // A new target rate takes effect with the next stream even at an unchanged buffer length.
    Capture third(slot, {1, 48000, 8000}, EnginePolicy::speaker(), lines, 3);
    // Same length but target 8000, so the slot rebuilds it and logs ratio 8000/48000.
    third.processor.on_samples(view(shorter));
    ASSERT_EQ(lines.lines.size(), 3u);
    EXPECT_EQ(lines.lines[2], "原采样：48000， 重采样：8000，采样比例0.16666666666666666");
}

}  // namespace
}  // namespace zorbel::recorder
