/*
 * Tests SincResampler's contract. They check which rate pairs create accepts, and that output
 * counts track target/source across chunks. A tone must come through at over 100 dB SNR, and tones
 * above the target's Nyquist frequency must fall below -120 dB. Output must not depend on chunking
 * or on history wiped by reset, the phase-filter and vector paths must match the interpolating
 * path, and no chunk may exceed max_output(). make and run are shared helpers: make fails the test
 * on a creation error, and run feeds whole chunks only.
 */
#include "plugins/recorder/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "signal.hpp"

namespace zorbel::recorder {
namespace {

using testing::sine;

SincResampler make(std::uint32_t source, std::uint32_t target, std::size_t chunk, float cutoff = 0.95f,
                   std::size_t max_phase_filters = ResamplerParams{}.max_phase_filters, bool vector_extensions = true) {
    auto r = SincResampler::create({source, target, chunk, cutoff, max_phase_filters, vector_extensions});
    // The error text is read only when creation failed.
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return std::move(*r);
}

// Feeds `in` in chunks of the resampler's length (the tail that fills no chunk is left out).
std::vector<float> run(SincResampler& r, std::span<const float> in, std::vector<std::size_t>* per_chunk = nullptr) {
    std::vector<float> out;
    const std::size_t chunk = r.params().chunk;
    // Only whole chunks are fed: 1000 samples at chunk 480 give two calls, and the last 40 samples
    // are dropped.
    for (std::size_t i = 0; i + chunk <= in.size(); i += chunk) {
        const auto before = out.size();
        r.process(in.subspan(i, chunk), out);
        // Records how many samples each call appended, for the per-chunk bounds.
        if (per_chunk) per_chunk->push_back(out.size() - before);
    }
    return out;
}

TEST(SincResampler, RefusesRatesItCannotReach) {
    struct Case {
        std::uint32_t source, target;
        std::size_t chunk;
        bool ok;
    };
    // A target up to twice the source is accepted (96000 passes, 96001 does not), as is a target
    // of 1; a zero rate or zero chunk is refused.
    const Case cases[] = {
        {48000, 16000, 480, true}, {48000, 96000, 480, true}, {48000, 1, 480, true},
        {48000, 0, 480, false},    {48000, 96001, 480, false}, {0, 16000, 480, false},
        {48000, 16000, 0, false},
    };
    for (const auto& c : cases) {
        auto r = SincResampler::create({c.source, c.target, c.chunk, 0.95f});
        EXPECT_EQ(static_cast<bool>(r), c.ok) << c.source << " -> " << c.target << " chunk " << c.chunk;
    }
}

TEST(SincResampler, KeepsItsFractionalPositionAcrossChunks) {
    struct Case {
        std::uint32_t source, target;
        std::size_t chunk;
    };
    const Case cases[] = {{48000, 16000, 480}, {44100, 16000, 441}, {44100, 8000, 441},
                          {16000, 48000, 160}, {48000, 44100, 960}, {22050, 16000, 7}};
    for (const auto& c : cases) {
        auto r = make(c.source, c.target, c.chunk);
        const std::size_t chunks = 300;
        std::vector<float> in(c.chunk * chunks, 0.25f);
        std::vector<std::size_t> per_chunk;
        const auto out = run(r, in, &per_chunk);
        // Total count must be within one of exact: 441 × 300 = 132300 inputs at 44100→16000 give
        // 48000.
        const double exact = static_cast<double>(in.size()) * c.target / c.source;
        EXPECT_LE(std::fabs(static_cast<double>(out.size()) - exact), 1.0) << c.source << " -> " << c.target;
        // Each chunk may stray one past floor/ceil of its share: 441 samples at 44100→16000 give
        // exactly 160, so 159..161; 7 samples at 22050→16000 give about 5.08, so 4..7.
        const double per = static_cast<double>(c.chunk) * c.target / c.source;
        for (auto n : per_chunk) {
            EXPECT_GE(static_cast<double>(n), std::floor(per) - 1.0);
            EXPECT_LE(static_cast<double>(n), std::ceil(per) + 1.0);
        }
        // For 22050→16000 at chunk 7, per truncates to 5, so max_output() must be at most 8.
        EXPECT_LE(r.max_output(), static_cast<std::size_t>(per) + 3);
        // A constant passes at unit gain once the filter has filled.
        for (std::size_t i = out.size() / 2; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.25f, 1e-6f) << i;
    }
}

TEST(SincResampler, ReproducesATone) {
    struct Case {
        std::uint32_t source, target;
        std::size_t chunk;
        double frequency;
    };
    const Case cases[] = {{48000, 16000, 480, 1000.0}, {44100, 16000, 441, 1000.0}, {48000, 16000, 480, 6000.0},
                          {16000, 48000, 160, 1000.0}, {48000, 8000, 480, 440.0}};
    for (const auto& c : cases) {
        auto r = make(c.source, c.target, c.chunk);
        // c.source * 2 samples, i.e. two seconds at the source rate.
        const auto in = sine(c.frequency, c.source, c.source * 2, 0.5);
        const auto out = run(r, in);
        // Output k stands for input time k / target - delay / source.
        const double delay = static_cast<double>(SincResampler::delay()) / c.source;
        double err = 0.0, sig = 0.0;
        // The first quarter is skipped so the filter's start-up does not count as error.
        for (std::size_t k = out.size() / 4; k < out.size(); ++k) {
            const double t = static_cast<double>(k) / c.target - delay;
            const double ideal = 0.5 * std::sin(2.0 * std::numbers::pi * c.frequency * t);
            err += (out[k] - ideal) * (out[k] - ideal);
            sig += ideal * ideal;
        }
        // Signal-to-error ratio in dB: an error energy 1e-10 of the signal's gives 100 dB.
        const double snr = 10.0 * std::log10(sig / err);
        // Float rounding is the only error left in the passband.
        EXPECT_GT(snr, 100.0) << c.source << " -> " << c.target << " at " << c.frequency;
    }
}

TEST(SincResampler, RejectsWhatWouldAlias) {
    // Everything above the target's Nyquist frequency would fold back into the band.
    for (double f : {9000.0, 10000.0, 12000.0, 20000.0}) {
        // 48000→16000 has its Nyquist frequency at 8000 Hz, below every tone here.
        auto r = make(48000, 16000, 480);
        const auto out = run(r, sine(f, 48000, 96000, 1.0));
        // sqrt(0.5) is the RMS of a unit sine, so level is in dB relative to the input, over the
        // last three quarters.
        const double level = 20.0 * std::log10(testing::rms(std::span(out).subspan(out.size() / 4)) / std::sqrt(0.5));
        EXPECT_LT(level, -120.0) << f << " Hz";
    }
}

TEST(SincResampler, OutputDoesNotDependOnHowInputIsChunked) {
    // One filter for all outputs, and a cycle of phase filters whose groups a chunk may start inside.
    struct Case {
        std::uint32_t source, target;
        std::size_t first_chunk, chunk;
    };
    // Neither 441 nor 479 is a multiple of the chunk it replaces, and 441 is no multiple of 3, so
    // chunk edges fall inside output groups.
    for (const Case c : {Case{48000, 16000, 480, 441}, Case{44100, 16000, 441, 479}}) {
        const auto in = sine(1234.5, c.source, c.source, 0.7);
        auto whole = make(c.source, c.target, c.chunk);
        auto expected = run(whole, in);

        auto rechunked = make(c.source, c.target, c.first_chunk);
        std::vector<float> out;
        std::size_t offset = 0;
        for (int i = 0; i < 20; ++i, offset += c.first_chunk)
            rechunked.process(std::span(in).subspan(offset, c.first_chunk), out);
        // The switch happens mid-stream, after 20 chunks of first_chunk, so set_chunk must keep
        // history and position.
        rechunked.set_chunk(c.chunk);
        for (; offset + c.chunk <= in.size(); offset += c.chunk) rechunked.process(std::span(in).subspan(offset, c.chunk), out);

        const auto n = std::min(out.size(), expected.size());
        // One second of input at a 16000 target gives about 16000 outputs; bit-exact equality is
        // required.
        ASSERT_GT(n, 15000u);
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], expected[i]) << c.source << " -> " << c.target << " at " << i;
    }
}

TEST(SincResampler, ResetForgetsHistory) {
    const auto in = sine(1000.0, 48000, 4800, 0.9);
    auto fresh = make(48000, 16000, 480);
    const auto expected = run(fresh, in);

    auto used = make(48000, 16000, 480);
    // 4923 samples run as ten 480-sample chunks; the 123-sample tail is dropped.
    run(used, sine(300.0, 48000, 4800 + 123, 0.9));  // leaves history and a position behind
    used.reset();
    EXPECT_EQ(run(used, in), expected);
}

// Rate pairs the tests and the recorders use, with the number of distinct phases of each ratio.
struct RatePair {
    std::uint32_t source, target;
    std::size_t chunk;
    float cutoff;
    std::size_t phases;
};
// phases is the target of the reduced ratio: 44100:16000 is 441:160, giving 160; 48000:16000 is
// 3:1, giving 1; 16000:48000 is 1:3, giving 3.
const RatePair kRatePairs[] = {
    {48000, 16000, 480, 0.95f, 1},   {48000, 16000, 441, 0.96f, 1},  {44100, 16000, 441, 0.95f, 160},
    {44100, 16000, 441, 0.96f, 160}, {44100, 8000, 441, 0.95f, 80},  {48000, 8000, 480, 0.95f, 1},
    {96000, 16000, 960, 0.95f, 1},   {16000, 48000, 160, 0.95f, 3},  {48000, 44100, 960, 0.95f, 147},
    {22050, 16000, 7, 0.95f, 320},   {48000, 96000, 480, 0.96f, 2},  {48000, 1, 480, 0.95f, 1},
};

// Tones across the band (some above the lower Nyquist frequency) and a little noise.
std::vector<float> test_signal(std::uint32_t rate, std::size_t count) {
    std::vector<float> x(count);
    // A fixed seed and fixed LCG constants make the noise the same on every run.
    std::uint32_t noise = 99;
    for (std::size_t i = 0; i < count; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / rate;
        // 9500 Hz lies above the 8000 Hz Nyquist frequency of the 16000 targets; noise >> 8 / 2^24
        // lies in [0, 1), so the noise spans ±0.025.
        x[i] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 440.0 * t) +
                                  0.3 * std::sin(2.0 * std::numbers::pi * 3100.0 * t + 1.0) +
                                  0.1 * std::sin(2.0 * std::numbers::pi * 9500.0 * t) +
                                  0.05 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5));
    }
    return x;
}

// Precomputed phase filters and the vector inner products give the samples of the interpolating
// scalar path (each output blended from two table rows), the resampler's only path before them, up to
// float rounding: within 1e-6 of the signal's peak, through a chunk-length change, with and without
// AVX2+FMA.
TEST(SincResampler, PhaseFiltersGiveTheInterpolatingPathsSamples) {
    for (const auto& c : kRatePairs) {
        const auto in = test_signal(c.source, c.source / 2 + 3 * c.chunk);
        // half rounds down to whole chunks: 48000 at chunk 480 gives 25440 samples, and half is
        // 12480.
        const std::size_t half = in.size() / 2 / c.chunk * c.chunk;
        // Adding 13 makes the second phase's chunk edges fall out of step with the first's.
        const std::size_t other_chunk = c.chunk + 13;
        auto feed = [&](SincResampler& r) {
            std::vector<float> out;
            std::size_t i = 0;
            for (; i + c.chunk <= half; i += c.chunk) r.process(std::span(in).subspan(i, c.chunk), out);
            r.set_chunk(other_chunk);
            for (; i + other_chunk <= in.size(); i += other_chunk) r.process(std::span(in).subspan(i, other_chunk), out);
            return out;
        };
        // A phase-filter limit of 0 forces the interpolating path, which phase_filters() == 0
        // confirms.
        auto reference = make(c.source, c.target, c.chunk, c.cutoff, 0);
        ASSERT_EQ(reference.phase_filters(), 0u);
        const auto expected = feed(reference);
        ASSERT_FALSE(expected.empty());
        float peak = 0.0f;
        for (float v : expected) peak = std::max(peak, std::fabs(v));

        for (bool vector_extensions : {true, false}) {
            auto fast = make(c.source, c.target, c.chunk, c.cutoff, ResamplerParams{}.max_phase_filters, vector_extensions);
            EXPECT_EQ(fast.phase_filters(), c.phases) << c.source << " -> " << c.target;
            const auto got = feed(fast);
            ASSERT_EQ(got.size(), expected.size()) << c.source << " -> " << c.target;
            float worst = 0.0f;
            for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - expected[i]));
            // The tolerance scales with the output's peak, floored at 1e-3 so a near-silent output
            // does not demand an exact match.
            EXPECT_LE(worst, 1e-6f * std::max(peak, 1e-3f))
                << c.source << " -> " << c.target << " chunk " << c.chunk << " cut-off " << c.cutoff
                << (vector_extensions ? " with" : " without") << " vector extensions";
        }
    }
}

// The capture callback reserves max_output() per batch: no path may write more than that per chunk.
TEST(SincResampler, NeverGivesMoreThanMaxOutputPerChunk) {
    for (const auto& c : kRatePairs) {
        // Both the interpolating path (0) and the default phase-filter path are checked.
        for (std::size_t max_phase_filters : {std::size_t{0}, ResamplerParams{}.max_phase_filters}) {
            auto r = make(c.source, c.target, c.chunk, c.cutoff, max_phase_filters);
            const auto in = test_signal(c.source, c.chunk);
            std::vector<float> out;
            // 200 calls carry the fractional position through many chunk starts.
            for (int i = 0; i < 200; ++i) {
                out.clear();
                // Reserving max_output() and then comparing data() shows that process never
                // outgrew the reservation.
                out.reserve(r.max_output());
                const auto* data = out.data();
                r.process(in, out);
                ASSERT_LE(out.size(), r.max_output()) << c.source << " -> " << c.target;
                ASSERT_EQ(out.data(), data) << c.source << " -> " << c.target << ": the output was reallocated";
            }
        }
    }
}

}  // namespace
}  // namespace zorbel::recorder
