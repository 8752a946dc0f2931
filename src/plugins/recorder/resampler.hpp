// The recorders' band-limited sinc resampler for one channel and a fixed input chunk.
// Our own because its filter is fixed by the recorders' behaviour (256 taps, a cut-off relative to the
// lower Nyquist frequency, a 128-times oversampled squared Blackman-Harris sinc table with linear
// interpolation), which neither libsoxr nor libsamplerate lets one choose.
//
// When the ratio's outputs fall on few distinct phases (an integer ratio has one, 44100 -> 16000 has
// 160), the interpolation between table rows is done once per phase when the resampler is built; each
// output is then one inner product, run with AVX2+FMA where the processor has them. Other ratios
// interpolate per output. The paths give the same samples up to float rounding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/expected.hpp"

namespace zorbel::recorder {

namespace kernels {
struct Kernels;
}

struct ResamplerParams {
    std::uint32_t source_rate = 0;
    std::uint32_t target_rate = 0;
    std::size_t chunk = 0;  // input samples per process() call
    float cutoff = 0.95f;   // fraction of the Nyquist frequency of the lower rate
    // Ratios with at most this many distinct phases get one precomputed filter per phase (about 1 KiB
    // each); others interpolate between table rows for every output. 0 always interpolates.
    std::size_t max_phase_filters = 512;
    // Lets the inner products use AVX2 and FMA when the processor has them.
    bool vector_extensions = true;
};

class SincResampler {
public:
    static constexpr std::size_t kTaps = 256;
    static constexpr std::size_t kOversampling = 128;
    static constexpr std::uint32_t kMaxTargetRate = 96000;

    // Refuses rates of 0, target rates above 96000 Hz, an empty chunk and a cut-off outside (0, 1].
    static support::Expected<SincResampler, std::string> create(const ResamplerParams& params);

    const ResamplerParams& params() const { return params_; }
    double ratio() const { return static_cast<double>(params_.target_rate) / params_.source_rate; }
    // The most output samples one chunk can give.
    std::size_t max_output() const;
    // Output delay in input samples: an input impulse at n comes out at about (n + delay) × ratio.
    static constexpr std::size_t delay() { return kTaps / 2; }

    // Takes exactly params().chunk samples and appends the output samples that became due (about
    // chunk × ratio; the fractional position carries over to the next chunk). Allocates nothing when
    // `out` has room for max_output() more samples.
    void process(std::span<const float> in, std::vector<float>& out);

    // Changes the chunk length, keeping the filter, the history and the position: the output is the
    // same as if the earlier input had come in chunks of the new length.
    void set_chunk(std::size_t chunk);

    // Forgets the history and the position, as if newly built.
    void reset();

    // How many precomputed phase filters the outputs use; 0 when they interpolate between table rows.
    std::size_t phase_filters() const;

private:
    struct Table;
    SincResampler(const ResamplerParams& params, std::shared_ptr<const Table> table);
    static void build_phase_filters(Table& table, std::uint64_t source, std::uint64_t target);
    void process_phases(std::vector<float>& out);
    void process_interpolating(std::vector<float>& out);

    ResamplerParams params_;
    std::shared_ptr<const Table> table_;
    const kernels::Kernels* kernels_;
    std::vector<float> window_;  // older samples, kTaps samples of history, one chunk, zeros (resampler.cpp)
    // The next output's centre in window_ coordinates: integer part and a fraction counted in
    // 1/target_rate steps, so positions are exact and never drift.
    std::size_t position_ = 0;
    std::uint64_t fraction_ = 0;
    std::size_t step_ = 0;
    std::uint64_t step_fraction_ = 0;
    // With phase filters: the filter of the next output (filters are stored in the order outputs use them).
    std::size_t slot_ = 0;
};

}  // namespace zorbel::recorder
