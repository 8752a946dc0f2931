/*
 * Checks the recorder's sample helpers against fixed inputs. volume_level maps a block's RMS, in
 * decibels, onto 0 to 100. f32_to_pcm16 turns floats into little-endian 16-bit bytes. i16_to_f32
 * and u16_to_f32 map integer samples onto floats, and mix_to_mono sums interleaved frames into a
 * vector the caller supplies.
 */
#include "plugins/recorder/samples.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace zorbel::recorder {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct LevelCase {
    const char* name;
    std::vector<float> samples;
    std::uint32_t level;
};

TEST(VolumeLevel, MapsRmsDecibelsOntoZeroToHundred) {
    // Expected levels follow (20·log10(rms) + 60) / 120 · 100, clamped to 0..100 and rounded. For
    // rms 0.1: -20 dB, and 40/120 gives 33.33, so 33. For rms 2.0: +6.02 dB, and 66.02/120 gives
    // 55.02. Any NaN gives 0 and any infinity gives 100.
    const std::vector<LevelCase> cases = {
        {"empty", {}, 0},
        {"silence", std::vector<float>(1600, 0.0f), 0},
        {"NaN anywhere", {0.5f, kNaN, 0.5f}, 0},
        {"infinity", {0.0f, kInf}, 100},
        {"negative infinity", {-kInf}, 100},
        {"full scale", std::vector<float>(160, 1.0f), 50},
        {"negative full scale", std::vector<float>(160, -1.0f), 50},
        {"-60 dB", std::vector<float>(160, 0.001f), 0},
        {"-20 dB, 33.33", std::vector<float>(160, 0.1f), 33},
        {"-6 dB, 44.98", std::vector<float>(160, 0.5f), 45},
        {"two summed full-scale channels, 55.02", std::vector<float>(160, 2.0f), 55},
        {"+60 dB", std::vector<float>(3, 1000.0f), 100},
        {"far above", {1e30f}, 100},
    };
    for (const auto& c : cases) EXPECT_EQ(volume_level(c.samples), c.level) << c.name;
}

TEST(VolumeLevel, SineOfAmplitudeOneIsThreeDecibelsDown) {
    std::vector<float> sine(1600);
    // 1600 samples of 1000 Hz at 16000 Hz hold exactly 100 periods. So the RMS is 1/√2, which is
    // -3.01 dB, and 56.99/120 gives 47.49.
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = std::sin(2.0f * 3.14159265f * 1000.0f * i / 16000.0f);
    EXPECT_EQ(volume_level(sine), 47u);  // 47.49
}

TEST(Pcm16, ScalesBy32767ClampsAndTruncates) {
    struct Case {
        std::vector<float> in;
        std::vector<std::uint8_t> out;
    };
    // 1.0 becomes 32767, bytes FF 7F, and -1.5 clamps to -32768, bytes 00 80. 0.5 gives 16383.5,
    // truncated to 16383 (FF 3F). -0.5 truncates toward zero to -16383 (01 C0).
    const std::vector<Case> cases = {
        {{1.0f, -1.0f, -1.5f, 0.5f, -0.5f, 0.00001f},
         {0xFF, 0x7F, 0x01, 0x80, 0x00, 0x80, 0xFF, 0x3F, 0x01, 0xC0, 0x00, 0x00}},
        {{2.0f}, {0xFF, 0x7F}},
        {{kNaN}, {0x00, 0x00}},
        {{kInf, -kInf}, {0xFF, 0x7F, 0x00, 0x80}},
        {{-32768.0f / 32767.0f}, {0x00, 0x80}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(f32_to_pcm16(c.in), c.out);
}

TEST(SampleConversion, SignedAndUnsignedSixteenBit) {
    EXPECT_FLOAT_EQ(i16_to_f32(-32768), -1.0000305f);
    EXPECT_EQ(i16_to_f32(32767), 1.0f);
    EXPECT_EQ(i16_to_f32(0), 0.0f);
    // Unsigned samples are centred: the midpoint is silence.
    EXPECT_EQ(u16_to_f32(32768), 0.0f);
    EXPECT_EQ(u16_to_f32(0), -1.0f);
    EXPECT_FLOAT_EQ(u16_to_f32(65535), 32767.0f / 32768.0f);
}

TEST(MixToMono, SumsEachFrameAndDropsAPartialOne) {
    std::vector<float> mono(7, 9.0f);
    const std::vector<float> stereo = {0.25f, 0.5f, -1.0f, 0.5f, 0.125f};
    // The output is resized to whole frames. Five stereo samples give two frames, 0.25+0.5 and
    // -1+0.5, and the lone 0.125 is dropped.
    mix_to_mono<float>(stereo, 2, mono);
    EXPECT_EQ(mono, (std::vector<float>{0.75f, -0.5f}));

    const std::vector<std::int16_t> quad = {32767, 32767, 0, 0, -32767, 0, 0, 0, 1, 2};
    mix_to_mono<std::int16_t>(quad, 4, mono);
    EXPECT_EQ(mono, (std::vector<float>{2.0f, -1.0f}));

    const std::vector<std::uint16_t> centred = {32768, 32768, 49152, 16384};
    mix_to_mono<std::uint16_t>(centred, 2, mono);
    EXPECT_EQ(mono, (std::vector<float>{0.0f, 0.0f}));

    mix_to_mono<float>(stereo, 0, mono);
    EXPECT_TRUE(mono.empty());
}

}  // namespace
}  // namespace zorbel::recorder
