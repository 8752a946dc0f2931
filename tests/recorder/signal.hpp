// Signal measurements shared by the recorder tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace zorbel::recorder::testing {

inline std::vector<float> sine(double frequency, double rate, std::size_t count, double amplitude = 1.0,
                               double phase = 0.0) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate + phase));
    return out;
}

inline double rms(std::span<const float> x) {
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / x.size());
}

// Amplitude of the `frequency` component, fitted by least squares (a single-bin Fourier transform).
inline double tone_amplitude(std::span<const float> x, double frequency, double rate) {
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * frequency * i / rate;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
    }
    return x.empty() ? 0.0 : 2.0 * std::hypot(re, im) / x.size();
}

// Frequency from the number of rising zero crossings.
inline double crossing_frequency(std::span<const float> x, double rate) {
    std::size_t first = 0, last = 0, count = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            if (count == 0) first = i;
            last = i;
            ++count;
        }
    }
    return count < 2 ? 0.0 : (count - 1) * rate / static_cast<double>(last - first);
}

// First and one past the last sample whose magnitude reaches `threshold`.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
};
inline Span active_span(std::span<const float> x, float threshold) {
    Span s;
    bool found = false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) >= threshold) {
            if (!found) s.begin = i;
            s.end = i + 1;
            found = true;
        }
    }
    return s;
}

}  // namespace zorbel::recorder::testing
