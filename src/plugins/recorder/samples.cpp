/*
 * Turns float blocks into a 0..100 volume level and into 16-bit little-endian PCM bytes. Both
 * clamp before casting and map NaN to 0, so any input gives a defined value.
 */
#include "plugins/recorder/samples.hpp"

#include <cmath>

namespace zorbel::recorder {

std::uint32_t volume_level(std::span<const float> samples) {
    float sum = -0.0f;
    for (float x : samples) sum += x * x;
    // Empty input divides -0.0 by zero, giving NaN, which passes both clamps and is caught below.
    // All-zero samples sum to +0.0 and give log10(0) = -infinity, which clamps to 0.
    const float mean = sum / static_cast<float>(samples.size());
    const float rms = std::sqrt(mean);
    float level = std::log10(rms) * 20.0f;
    // For example, an RMS of 1.0 is 0 dB, giving (0 + 60) / 120 × 100 = 50.
    level = (level + 60.0f) / 120.0f * 100.0f;
    if (level < 0.0f) level = 0.0f;
    if (level > 100.0f) level = 100.0f;
    level = std::round(level);
    // NaN has to be caught before the cast: converting it is undefined.
    if (std::isnan(level)) return 0;
    return static_cast<std::uint32_t>(level);
}

std::vector<std::uint8_t> f32_to_pcm16(std::span<const float> samples) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (float x : samples) {
        float v = x * 32767.0f;
        if (v < -32768.0f) v = -32768.0f;
        if (v > 32767.0f) v = 32767.0f;
        const std::int16_t pcm = std::isnan(v) ? std::int16_t{0} : static_cast<std::int16_t>(v);
        const auto bits = static_cast<std::uint16_t>(pcm);
        // Low byte first, so the output is little-endian whatever the host order.
        bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return bytes;
}

}  // namespace zorbel::recorder
