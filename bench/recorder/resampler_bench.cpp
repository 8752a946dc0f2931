// Speed and quality of the recorders' resampler beside libsoxr (very high quality, passband 0.95) and
// libsamplerate (best sinc), and the real-time factor of the whole capture path.
//
// Speed ("ours/resample/..." beside "peer:<name>/resample/...", paired by scripts/bench): "s_per_output",
// seconds per output sample (lower is better; "44n" is 44 ns). Quality, from one run each: "snr_1k_db"
// (a 1 kHz tone against the best-fitting sine), "ripple_db" (spread of the gain of tones up to 7 kHz),
// "attenuation_db" (the weakest rejection of tones from 9 to 12 kHz, which would alias).
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include "plugins/recorder/capture.hpp"
#include "plugins/recorder/resampler.hpp"
#include "signal.hpp"

namespace {

using namespace zorbel::recorder;
namespace signal = zorbel::recorder::testing;

// One resampler behind a common face: a chunk in, what came out appended.
class Engine {
public:
    virtual ~Engine() = default;
    virtual void process(std::span<const float> in, std::vector<float>& out) = 0;
};

class Ours final : public Engine {
public:
    Ours(std::uint32_t from, std::uint32_t to, std::size_t chunk)
        : r_(*SincResampler::create({from, to, chunk, 0.95f})) {}
    void process(std::span<const float> in, std::vector<float>& out) override { r_.process(in, out); }

private:
    SincResampler r_;
};

class Soxr final : public Engine {
public:
    Soxr(std::uint32_t from, std::uint32_t to, std::size_t chunk) {
        auto quality = soxr_quality_spec(SOXR_VHQ, 0);
        quality.passband_end = 0.95;
        auto io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_error_t error = nullptr;
        s_ = soxr_create(from, to, 1, &error, &io, &quality, nullptr);
        buffer_.resize(chunk * to / from + 64);
    }
    ~Soxr() override { soxr_delete(s_); }
    void process(std::span<const float> in, std::vector<float>& out) override {
        std::size_t used = 0, made = 0;
        soxr_process(s_, in.data(), in.size(), &used, buffer_.data(), buffer_.size(), &made);
        out.insert(out.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(made));
    }

private:
    soxr_t s_ = nullptr;
    std::vector<float> buffer_;
};

class SampleRate final : public Engine {
public:
    SampleRate(std::uint32_t from, std::uint32_t to, std::size_t chunk) : ratio_(static_cast<double>(to) / from) {
        int error = 0;
        s_ = src_new(SRC_SINC_BEST_QUALITY, 1, &error);
        buffer_.resize(chunk * to / from + 64);
    }
    ~SampleRate() override { src_delete(s_); }
    void process(std::span<const float> in, std::vector<float>& out) override {
        SRC_DATA d{};
        d.data_in = in.data();
        d.input_frames = static_cast<long>(in.size());
        d.data_out = buffer_.data();
        d.output_frames = static_cast<long>(buffer_.size());
        d.src_ratio = ratio_;
        src_process(s_, &d);
        out.insert(out.end(), buffer_.begin(), buffer_.begin() + d.output_frames_gen);
    }

private:
    SRC_STATE* s_ = nullptr;
    double ratio_;
    std::vector<float> buffer_;
};

using Factory = std::function<std::unique_ptr<Engine>(std::uint32_t, std::uint32_t, std::size_t)>;
template <class E>
Factory factory() {
    return [](std::uint32_t from, std::uint32_t to, std::size_t chunk) { return std::make_unique<E>(from, to, chunk); };
}

std::vector<float> resample(const Factory& make, std::uint32_t from, std::uint32_t to, std::size_t chunk,
                            std::span<const float> in) {
    auto engine = make(from, to, chunk);
    std::vector<float> out;
    for (std::size_t i = 0; i + chunk <= in.size(); i += chunk) engine->process(in.subspan(i, chunk), out);
    return out;
}

// The steady part of the output, the filters' start-up left out: a whole number of 10 ms at 16 kHz,
// so every tone at a multiple of 100 Hz fills it with whole periods.
std::span<const float> steady(const std::vector<float>& out) {
    return std::span(out).subspan(out.size() / 4, out.size() / 2 / 160 * 160);
}

void speed(benchmark::State& state, Factory make, std::uint32_t from, std::uint32_t to, std::size_t chunk) {
    auto engine = make(from, to, chunk);
    const auto in = signal::sine(997.0, from, chunk * 100, 0.5);
    std::vector<float> out;
    out.reserve(chunk * 4);
    std::size_t offset = 0, produced = 0;
    for (auto _ : state) {
        out.clear();
        engine->process(std::span(in).subspan(offset, chunk), out);
        produced += out.size();
        offset = (offset + chunk) % in.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["s_per_output"] =
        benchmark::Counter(static_cast<double>(produced), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void quality(benchmark::State& state, Factory make, std::uint32_t from, std::uint32_t to) {
    const std::size_t chunk = from / 100;
    const double amplitude = 0.5;
    double snr = 0.0, ripple = 0.0, attenuation = 0.0;
    for (auto _ : state) {
        // SNR of a 1 kHz tone: the residual after fitting the best sine (any delay, any gain).
        {
            const auto out = resample(make, from, to, chunk, signal::sine(1000.0, from, from * 2, amplitude));
            const auto s = steady(out);
            double re = 0.0, im = 0.0;  // whole periods: the single-bin transform is the least-squares fit
            for (std::size_t i = 0; i < s.size(); ++i) {
                const double w = 2.0 * std::numbers::pi * 1000.0 * i / to;
                re += s[i] * std::cos(w);
                im += s[i] * std::sin(w);
            }
            re *= 2.0 / s.size();
            im *= 2.0 / s.size();
            double noise = 0.0, sig = 0.0;
            for (std::size_t i = 0; i < s.size(); ++i) {
                const double w = 2.0 * std::numbers::pi * 1000.0 * i / to;
                const double fit = re * std::cos(w) + im * std::sin(w);
                noise += (s[i] - fit) * (s[i] - fit);
                sig += fit * fit;
            }
            snr = 10.0 * std::log10(sig / noise);
        }
        double lowest = 1e9, highest = -1e9;
        for (double f = 100.0; f <= 7000.0; f += 100.0) {
            const auto out = resample(make, from, to, chunk, signal::sine(f, from, from / 2, amplitude));
            const double gain = 20.0 * std::log10(signal::tone_amplitude(steady(out), f, to) / amplitude);
            lowest = std::min(lowest, gain);
            highest = std::max(highest, gain);
        }
        ripple = highest - lowest;
        double worst = -1e9;
        for (double f = 9000.0; f <= 12000.0; f += 250.0) {
            const auto out = resample(make, from, to, chunk, signal::sine(f, from, from / 2, amplitude));
            worst = std::max(worst, 20.0 * std::log10(signal::rms(steady(out)) * std::sqrt(2.0) / amplitude + 1e-30));
        }
        attenuation = -worst;
    }
    state.counters["snr_1k_db"] = snr;
    state.counters["ripple_db"] = ripple;
    state.counters["attenuation_db"] = attenuation;
}

// Convert, mix and resample 10 ms buffers of stereo 16-bit audio, as a stream delivers them.
void capture_path(benchmark::State& state, std::uint32_t from, std::size_t channels) {
    auto channel = zorbel::runtime::bounded<AudioBatch>(kChannelCapacity);
    const std::size_t frames = from / 100;
    CaptureProcessor processor({channels, from, 16000}, 1, EnginePolicy::speaker(), std::make_shared<ResamplerSlot>(),
                               channel.first, [](std::string_view) {});
    std::vector<std::int16_t> buffer(frames * channels);
    const auto tone = signal::sine(440.0, from, frames, 0.3);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::int16_t>(tone[i / channels] * 32767);
    const zorbel::platform::audio::SampleView view{std::span<const std::int16_t>(buffer)};
    std::size_t buffers = 0;
    for (auto _ : state) {
        processor.on_samples(view);
        benchmark::DoNotOptimize(channel.second.try_recv());
        ++buffers;
    }
    // Seconds of work per second of audio ("800u" is 0.0008).
    state.counters["real_time_factor"] =
        benchmark::Counter(static_cast<double>(buffers) * 0.01, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Candidate {
    const char* name;
    const char* role;  // scripts/bench pairs "ours/..." with "peer:<name>/..."
    Factory make;
};
const Candidate kCandidates[] = {{"ours", "ours", factory<Ours>()},
                                 {"soxr_vhq", "peer:soxr_vhq", factory<Soxr>()},
                                 {"libsamplerate_best", "peer:libsamplerate_best", factory<SampleRate>()}};

const bool registered = [] {
    struct Case {
        std::uint32_t from, to;
        std::size_t chunk;
    };
    for (const auto& c : kCandidates) {
        for (Case k : {Case{48000, 16000, 480}, Case{48000, 16000, 960}, Case{44100, 16000, 441},
                       Case{48000, 8000, 480}, Case{96000, 16000, 960}}) {
            const auto name = std::string(c.role) + "/resample/" + std::to_string(k.from) + "->" +
                              std::to_string(k.to) + "/chunk:" + std::to_string(k.chunk);
            benchmark::RegisterBenchmark(name.c_str(), speed, c.make, k.from, k.to, k.chunk);
        }
    }
    for (const auto& c : kCandidates) {
        for (std::uint32_t from : {48000u, 44100u}) {
            const auto name = std::string("quality/") + c.name + "/" + std::to_string(from) + "->16000";
            benchmark::RegisterBenchmark(name.c_str(), quality, c.make, from, 16000u)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("capture_path/stereo_i16/48000->16000", capture_path, 48000u, std::size_t{2});
    benchmark::RegisterBenchmark("capture_path/mono_i16/44100->16000", capture_path, 44100u, std::size_t{1});
    return true;
}();

}  // namespace
