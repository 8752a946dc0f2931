#include "plugins/recorder/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <numeric>

#include "plugins/recorder/resampler_kernels.hpp"

namespace zorbel::recorder {

// Polyphase layout: phase p (0..kOversampling) holds the kTaps coefficients for an output that lies
// p/kOversampling of an input sample past a tap, so one output reads two contiguous rows. With phase
// filters only those are kept: the rows blended once for each fraction the ratio lands on, in the order
// the outputs visit them so that the inner products stream through memory (kernels::PhaseFilters).
struct SincResampler::Table {
    struct AlignedDelete {
        void operator()(float* p) const { ::operator delete[](p, std::align_val_t{64}); }
    };

    std::vector<float> rows;
    std::unique_ptr<float[], AlignedDelete> taps;
    std::vector<std::uint32_t> advance;
    std::vector<std::uint32_t> lead;
    kernels::PhaseFilters filters{};  // phases == 0: interpolate between rows

    const float* row(std::size_t phase) const { return rows.data() + phase * kTaps; }
};

namespace {

constexpr std::size_t kHalf = SincResampler::kTaps / 2;
static_assert(SincResampler::kTaps == kernels::kFilterTaps);
// The window holds kLeadRoom older samples before the kTaps of history, then the chunk, then kTailRoom
// zeros. A group of phase filters may start at an output of the previous chunk and reads a zero-padded
// span past its own taps: the room on both sides keeps those reads inside the window. A ratio whose
// groups would reach further than kLeadRoom uses no groups.
constexpr std::size_t kLeadRoom = 32;
constexpr std::size_t kTailRoom = kLeadRoom + 16;
constexpr std::size_t kHistory = kLeadRoom + SincResampler::kTaps;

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
    const std::uint64_t target = params.target_rate;
    const std::uint64_t phases = target / std::gcd<std::uint64_t>(params.source_rate, target);
    if (phases <= params.max_phase_filters) build_phase_filters(*table, params.source_rate, params.target_rate);
    return SincResampler(params, std::move(table));
}

// Output n lies (n × source mod target) / target of an input sample past a tap: the fractions repeat
// after target / gcd(source, target) outputs. Each slot gets the blend of the two rows around its
// fraction, the same blend the interpolating path applies to the two inner products.
void SincResampler::build_phase_filters(Table& table, std::uint64_t source, std::uint64_t target) {
    const std::size_t phases = static_cast<std::size_t>(target / std::gcd(source, target));
    const std::uint64_t step = source / target;
    const std::uint64_t step_fraction = source % target;
    table.advance.resize(phases);
    std::uint64_t fraction = 0;
    for (std::size_t slot = 0; slot < phases; ++slot) {
        fraction += step_fraction;
        const bool carry = fraction >= target;
        if (carry) fraction -= target;
        table.advance[slot] = static_cast<std::uint32_t>(step + (carry ? 1 : 0));
    }

    constexpr std::size_t group = kernels::kPhaseGroup;
    table.lead.assign(phases, 0);
    std::size_t widest = 0;
    for (std::size_t slot = 0; slot < phases; ++slot) {
        if (slot % group != 0) table.lead[slot] = table.lead[slot - 1] + table.advance[slot - 1];
        widest = std::max<std::size_t>(widest, table.lead[slot]);
    }
    auto& f = table.filters;
    f.phases = phases;
    f.group = group;
    if (widest > kLeadRoom) {  // outputs too far apart to share samples: one by one
        table.lead.assign(phases, 0);
        widest = 0;
        f.group = 1;
    }
    f.span = (kTaps + widest + 15) / 16 * 16;
    table.taps.reset(static_cast<float*>(::operator new[](phases * f.span * sizeof(float), std::align_val_t{64})));
    std::fill_n(table.taps.get(), phases * f.span, 0.0f);

    fraction = 0;
    for (std::size_t slot = 0; slot < phases; ++slot) {
        const std::uint64_t scaled = fraction * kOversampling;
        const std::size_t phase = static_cast<std::size_t>(scaled / target);
        const float blend = static_cast<float>(scaled % target) / static_cast<float>(target);
        const float* c0 = table.row(phase);
        float* h = table.taps.get() + slot * f.span + table.lead[slot];
        if (blend == 0.0f) {
            std::copy_n(c0, kTaps, h);
        } else {
            const float* c1 = table.row(phase + 1);
            for (std::size_t k = 0; k < kTaps; ++k)
                h[k] = static_cast<float>(c0[k] + static_cast<double>(blend) * (static_cast<double>(c1[k]) - c0[k]));
        }
        fraction = (fraction + step_fraction) % target;
    }
    f.taps = table.taps.get();
    f.advance = table.advance.data();
    f.lead = table.lead.data();
    table.rows = {};  // the rows are not read again
}

SincResampler::SincResampler(const ResamplerParams& params, std::shared_ptr<const Table> table)
    : params_(params),
      table_(std::move(table)),
      kernels_(params.vector_extensions && kernels::avx2_fma_kernels() ? kernels::avx2_fma_kernels()
                                                                       : &kernels::portable_kernels()),
      window_(kHistory + params.chunk + kTailRoom, 0.0f),
      position_(kLeadRoom + kHalf),
      step_(params.source_rate / params.target_rate),
      step_fraction_(params.source_rate % params.target_rate) {}

std::size_t SincResampler::max_output() const {
    return static_cast<std::size_t>(std::ceil(static_cast<double>(params_.chunk) * ratio())) + 2;
}

void SincResampler::process(std::span<const float> in, std::vector<float>& out) {
    const std::size_t chunk = params_.chunk;
    const std::size_t n = std::min(in.size(), chunk);
    const std::size_t end = kHistory + chunk;
    std::copy_n(in.begin(), n, window_.begin() + kHistory);
    std::fill(window_.begin() + static_cast<std::ptrdiff_t>(kHistory + n), window_.begin() + static_cast<std::ptrdiff_t>(end),
              0.0f);

    if (table_->filters.phases != 0) process_phases(out);
    else process_interpolating(out);

    position_ -= chunk;
    std::copy(window_.begin() + static_cast<std::ptrdiff_t>(chunk), window_.begin() + static_cast<std::ptrdiff_t>(end),
              window_.begin());
}

// Output n of this chunk is centred at position_ + floor((fraction_ + n × source) / target); the
// outputs due are those centred before `last`, so their count is known before any is computed.
void SincResampler::process_phases(std::vector<float>& out) {
    const std::uint64_t source = params_.source_rate;
    const std::uint64_t target = params_.target_rate;
    const std::size_t last = kHistory + params_.chunk - kHalf;
    if (position_ >= last) return;
    const auto count = static_cast<std::size_t>(((last - position_) * target - fraction_ + source - 1) / source);
    const std::size_t first = out.size();
    out.resize(first + count);
    const auto& filters = table_->filters;
    const float* x = window_.data() + (position_ - (kHalf - 1));
    if (filters.phases == 1)
        kernels_->shared(x, step_, filters.taps, count, out.data() + first);
    else
        kernels_->phased(x, filters, slot_, count, out.data() + first);
    slot_ = (slot_ + count) % filters.phases;
    const std::uint64_t moved = fraction_ + count * source;
    position_ += static_cast<std::size_t>(moved / target);
    fraction_ = moved % target;
}

// The path for ratios with too many phases to precompute: two inner products per output, blended.
void SincResampler::process_interpolating(std::vector<float>& out) {
    const std::uint64_t target = params_.target_rate;
    const std::size_t end = kHistory + params_.chunk;
    while (position_ + kHalf < end) {
        const float* x = window_.data() + (position_ - (kHalf - 1));
        const std::uint64_t scaled = fraction_ * kOversampling;
        const std::size_t phase = static_cast<std::size_t>(scaled / target);
        const float blend = static_cast<float>(scaled % target) / static_cast<float>(target);
        const float* c0 = table_->row(phase);
        const float* c1 = table_->row(phase + 1);
        const float acc0 = kernels::dot_four_lanes(x, c0, kTaps);
        if (blend == 0.0f) {  // on a table point, as every output of an integer ratio is
            out.push_back(acc0);
        } else {
            const float acc1 = kernels::dot_four_lanes(x, c1, kTaps);
            out.push_back(acc0 + blend * (acc1 - acc0));
        }

        position_ += step_;
        fraction_ += step_fraction_;
        if (fraction_ >= target) {
            fraction_ -= target;
            ++position_;
        }
    }
}

void SincResampler::set_chunk(std::size_t chunk) {
    if (chunk == 0 || chunk == params_.chunk) return;
    params_.chunk = chunk;
    window_.resize(kHistory + chunk + kTailRoom);
    std::fill(window_.end() - kTailRoom, window_.end(), 0.0f);
}

void SincResampler::reset() {
    std::fill(window_.begin(), window_.end(), 0.0f);
    position_ = kLeadRoom + kHalf;
    fraction_ = 0;
    slot_ = 0;
}

std::size_t SincResampler::phase_filters() const { return table_->filters.phases; }

}  // namespace zorbel::recorder
