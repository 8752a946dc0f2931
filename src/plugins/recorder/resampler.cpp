#include "plugins/recorder/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zorbel::recorder {

// Polyphase layout: phase p (0..kOversampling) holds the kTaps coefficients for an output that lies
// p/kOversampling of an input sample past a tap, so one output reads two contiguous rows.
struct SincResampler::Table {
    std::vector<float> rows;
    const float* row(std::size_t phase) const { return rows.data() + phase * kTaps; }
};

namespace {

constexpr std::size_t kHalf = SincResampler::kTaps / 2;

double blackman_harris(double x) {  // x in [0, 1] across the window
    constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
    constexpr double two_pi = 2.0 * std::numbers::pi;
    return a0 - a1 * std::cos(two_pi * x) + a2 * std::cos(2.0 * two_pi * x) - a3 * std::cos(3.0 * two_pi * x);
}

// Each row is scaled to a sum of 1, so a constant input comes out unchanged at every phase.
std::vector<float> build_rows(double cutoff) {
    constexpr std::size_t taps = SincResampler::kTaps;
    constexpr std::size_t phases = SincResampler::kOversampling + 1;
    std::vector<float> rows(phases * taps);
    std::vector<double> row(taps);
    for (std::size_t p = 0; p < phases; ++p) {
        const double offset = static_cast<double>(p) / SincResampler::kOversampling;
        double sum = 0.0;
        for (std::size_t k = 0; k < taps; ++k) {
            const double u = static_cast<double>(kHalf - 1) + offset - static_cast<double>(k);
            const double arg = std::numbers::pi * cutoff * u;
            const double sinc = arg == 0.0 ? 1.0 : std::sin(arg) / arg;
            const double w = blackman_harris((u + static_cast<double>(kHalf)) / static_cast<double>(taps));
            row[k] = cutoff * sinc * w * w;
            sum += row[k];
        }
        for (std::size_t k = 0; k < taps; ++k) rows[p * taps + k] = static_cast<float>(row[k] / sum);
    }
    return rows;
}

}  // namespace

support::Expected<SincResampler, std::string> SincResampler::create(const ResamplerParams& params) {
    if (params.source_rate == 0 || params.target_rate == 0 || params.target_rate > kMaxTargetRate)
        return support::unexpected("Cannot resample from " + std::to_string(params.source_rate) + " Hz to " +
                                   std::to_string(params.target_rate) + " Hz");
    if (params.chunk == 0) return support::unexpected(std::string("Cannot resample chunks of 0 samples"));
    if (!(params.cutoff > 0.0f && params.cutoff <= 1.0f))
        return support::unexpected(std::string("Resampler cut-off must lie in (0, 1]"));
    const double ratio = static_cast<double>(params.target_rate) / params.source_rate;
    auto table = std::make_shared<Table>();
    table->rows = build_rows(static_cast<double>(params.cutoff) * std::min(1.0, ratio));
    return SincResampler(params, std::move(table));
}

SincResampler::SincResampler(const ResamplerParams& params, std::shared_ptr<const Table> table)
    : params_(params),
      table_(std::move(table)),
      window_(kTaps + params.chunk, 0.0f),
      position_(kHalf),
      step_(params.source_rate / params.target_rate),
      step_fraction_(params.source_rate % params.target_rate) {}

std::size_t SincResampler::max_output() const {
    return static_cast<std::size_t>(std::ceil(static_cast<double>(params_.chunk) * ratio())) + 2;
}

void SincResampler::process(std::span<const float> in, std::vector<float>& out) {
    const std::size_t chunk = params_.chunk;
    const std::size_t n = std::min(in.size(), chunk);
    std::copy_n(in.begin(), n, window_.begin() + kTaps);
    std::fill(window_.begin() + static_cast<std::ptrdiff_t>(kTaps + n), window_.end(), 0.0f);

    const std::uint64_t target = params_.target_rate;
    const std::size_t end = kTaps + chunk;
    while (position_ + kHalf < end) {
        const float* x = window_.data() + (position_ - (kHalf - 1));
        const std::uint64_t scaled = fraction_ * kOversampling;
        const std::size_t phase = static_cast<std::size_t>(scaled / target);
        const float blend = static_cast<float>(scaled % target) / static_cast<float>(target);
        const float* c0 = table_->row(phase);
        const float* c1 = table_->row(phase + 1);
        float acc0 = 0.0f;
        float acc1 = 0.0f;
        if (blend == 0.0f) {  // on a table point, as every output of an integer ratio is
#pragma omp simd reduction(+ : acc0)
            for (std::size_t k = 0; k < kTaps; ++k) acc0 += x[k] * c0[k];
            out.push_back(acc0);
        } else {
#pragma omp simd reduction(+ : acc0, acc1)
            for (std::size_t k = 0; k < kTaps; ++k) {
                acc0 += x[k] * c0[k];
                acc1 += x[k] * c1[k];
            }
            out.push_back(acc0 + blend * (acc1 - acc0));
        }

        position_ += step_;
        fraction_ += step_fraction_;
        if (fraction_ >= target) {
            fraction_ -= target;
            ++position_;
        }
    }
    position_ -= chunk;
    std::copy(window_.begin() + static_cast<std::ptrdiff_t>(chunk), window_.begin() + static_cast<std::ptrdiff_t>(end),
              window_.begin());
}

void SincResampler::set_chunk(std::size_t chunk) {
    if (chunk == 0 || chunk == params_.chunk) return;
    params_.chunk = chunk;
    window_.resize(kTaps + chunk);
}

void SincResampler::reset() {
    std::fill(window_.begin(), window_.end(), 0.0f);
    position_ = kHalf;
    fraction_ = 0;
}

}  // namespace zorbel::recorder
