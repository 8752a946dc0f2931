// Sample helpers of the recorders: device samples to float, frames to mono, and the two block
// conversions of the audio pump (volume level, 16-bit PCM).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zorbel::recorder {

// Signed 16-bit: -32768 becomes -1.0000305, just below -1.
inline float i16_to_f32(std::int16_t sample) { return static_cast<float>(sample) / 32767.0f; }
// Unsigned 16-bit is centred on 32768, so silence stays 0.
inline float u16_to_f32(std::uint16_t sample) { return (static_cast<float>(sample) - 32768.0f) / 32768.0f; }
inline float to_f32(std::int16_t sample) { return i16_to_f32(sample); }
inline float to_f32(std::uint16_t sample) { return u16_to_f32(sample); }
inline float to_f32(float sample) { return sample; }

// Replaces `mono` with one value per whole frame of `interleaved`: the frame's channels converted to
// float and summed in order from -0.0, without dividing. A trailing partial frame is dropped.
// `mono` keeps its capacity, so a steady buffer length allocates nothing.
template <class Sample>
void mix_to_mono(std::span<const Sample> interleaved, std::size_t channels, std::vector<float>& mono) {
    const std::size_t frames = channels == 0 ? 0 : interleaved.size() / channels;
    mono.resize(frames);
    const Sample* in = interleaved.data();
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = -0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += to_f32(*in++);
        mono[f] = sum;
    }
}

// 0..100: the RMS in decibels relative to 1.0, mapped so that -60 dB gives 0 and +60 dB gives 100,
// 1.2 dB a step, in single precision. Empty input and NaN give 0; an infinity gives 100.
std::uint32_t volume_level(std::span<const float> samples);

// 16-bit signed little-endian PCM at a scale of 32767, clamped, truncated toward zero; NaN gives 0.
std::vector<std::uint8_t> f32_to_pcm16(std::span<const float> samples);

}  // namespace zorbel::recorder
