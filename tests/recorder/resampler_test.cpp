#include "plugins/recorder/resampler.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "signal.hpp"

namespace zorbel::recorder {
namespace {

using testing::sine;

SincResampler make(std::uint32_t source, std::uint32_t target, std::size_t chunk, float cutoff = 0.95f) {
    auto r = SincResampler::create({source, target, chunk, cutoff});
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return std::move(*r);
}

// Feeds `in` in chunks of the resampler's length (the tail that fills no chunk is left out).
std::vector<float> run(SincResampler& r, std::span<const float> in, std::vector<std::size_t>* per_chunk = nullptr) {
    std::vector<float> out;
    const std::size_t chunk = r.params().chunk;
    for (std::size_t i = 0; i + chunk <= in.size(); i += chunk) {
        const auto before = out.size();
        r.process(in.subspan(i, chunk), out);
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
        const double exact = static_cast<double>(in.size()) * c.target / c.source;
        EXPECT_LE(std::fabs(static_cast<double>(out.size()) - exact), 1.0) << c.source << " -> " << c.target;
        const double per = static_cast<double>(c.chunk) * c.target / c.source;
        for (auto n : per_chunk) {
            EXPECT_GE(static_cast<double>(n), std::floor(per) - 1.0);
            EXPECT_LE(static_cast<double>(n), std::ceil(per) + 1.0);
        }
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
        const auto in = sine(c.frequency, c.source, c.source * 2, 0.5);
        const auto out = run(r, in);
        // Output k stands for input time k / target - delay / source.
        const double delay = static_cast<double>(SincResampler::delay()) / c.source;
        double err = 0.0, sig = 0.0;
        for (std::size_t k = out.size() / 4; k < out.size(); ++k) {
            const double t = static_cast<double>(k) / c.target - delay;
            const double ideal = 0.5 * std::sin(2.0 * std::numbers::pi * c.frequency * t);
            err += (out[k] - ideal) * (out[k] - ideal);
            sig += ideal * ideal;
        }
        const double snr = 10.0 * std::log10(sig / err);
        // Float rounding is the only error left in the passband.
        EXPECT_GT(snr, 100.0) << c.source << " -> " << c.target << " at " << c.frequency;
    }
}

TEST(SincResampler, RejectsWhatWouldAlias) {
    // Everything above the target's Nyquist frequency would fold back into the band.
    for (double f : {9000.0, 10000.0, 12000.0, 20000.0}) {
        auto r = make(48000, 16000, 480);
        const auto out = run(r, sine(f, 48000, 96000, 1.0));
        const double level = 20.0 * std::log10(testing::rms(std::span(out).subspan(out.size() / 4)) / std::sqrt(0.5));
        EXPECT_LT(level, -120.0) << f << " Hz";
    }
}

TEST(SincResampler, OutputDoesNotDependOnHowInputIsChunked) {
    const auto in = sine(1234.5, 48000, 48000, 0.7);
    auto whole = make(48000, 16000, 441);
    auto expected = run(whole, in);

    auto rechunked = make(48000, 16000, 480);
    std::vector<float> out;
    std::size_t offset = 0;
    for (int i = 0; i < 20; ++i, offset += 480) rechunked.process(std::span(in).subspan(offset, 480), out);
    rechunked.set_chunk(441);
    for (; offset + 441 <= in.size(); offset += 441) rechunked.process(std::span(in).subspan(offset, 441), out);

    const auto n = std::min(out.size(), expected.size());
    ASSERT_GT(n, 15000u);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], expected[i]) << i;
}

TEST(SincResampler, ResetForgetsHistory) {
    const auto in = sine(1000.0, 48000, 4800, 0.9);
    auto fresh = make(48000, 16000, 480);
    const auto expected = run(fresh, in);

    auto used = make(48000, 16000, 480);
    run(used, sine(300.0, 48000, 4800 + 123, 0.9));  // leaves history and a position behind
    used.reset();
    EXPECT_EQ(run(used, in), expected);
}

}  // namespace
}  // namespace zorbel::recorder
