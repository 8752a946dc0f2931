// The resampler's inner products: every output is the sum of 256 input samples times one filter.
// A portable form, and on x86-64 an AVX2+FMA form that is chosen at run time when the processor has
// both, so the build itself stays for any x86-64.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorbel::recorder::kernels {

inline constexpr std::size_t kFilterTaps = 256;
// Outputs per group of phase filters (see PhaseFilters).
inline constexpr std::size_t kPhaseGroup = 4;

// Filters for a ratio whose outputs fall on a cycle of `phases` fractions, stored in the order the
// outputs use them. Consecutive slots form groups of `group` outputs (the last group of the cycle may be
// shorter); within a group every filter is shifted by its output's distance `lead` from the group's
// first output and padded with zeros to `span` taps, so all outputs of a group read the same samples.
struct PhaseFilters {
    const float* taps;             // phases × span, 64-byte aligned
    const std::uint32_t* advance;  // samples from one output's first sample to the next one's
    const std::uint32_t* lead;     // samples from the group's first output to this one
    std::size_t phases;
    std::size_t group;
    std::size_t span;  // a multiple of 16, at least kFilterTaps + the largest lead
};

// Both functions fill y[0..count). Within one form, an output's sum is taken in the same order
// whichever group of outputs it was computed with, so the result does not depend on how the input
// was cut into chunks.
struct Kernels {
    // One filter for every output: y[i] = Σ_k x[i·stride + k] · h[k] (integer ratios).
    void (*shared)(const float* x, std::size_t stride, const float* h, std::size_t count, float* y);
    // Output i's own first sample is x_i (x_0 = x, x_{i+1} = x_i + advance[slot_i]) and it uses slot_i
    // (slot_0 = slot, slot_{i+1} = (slot_i + 1) mod phases): y[i] = Σ_{k<span} x_i[k - lead[slot_i]] ·
    // taps[slot_i·span + k]. Reads up to the largest lead samples before x.
    void (*phased)(const float* x, const PhaseFilters& filters, std::size_t slot, std::size_t count, float* y);
};

// Σ x[k]·h[k] for k < n (a multiple of 4), in four interleaved lanes added as (((0 + l0) + l1) + l2) + l3:
// the order in which the compiler's vectoriser added the resampler's first, portable form, written out so
// that every build (optimised or not, with sanitisers or not) gives the same bits.
inline float dot_four_lanes(const float* x, const float* h, std::size_t n) {
    float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::size_t k = 0; k < n; k += 4)
        for (std::size_t j = 0; j < 4; ++j) lane[j] += x[k + j] * h[k + j];
    return (((0.0f + lane[0]) + lane[1]) + lane[2]) + lane[3];
}

const Kernels& portable_kernels();
// The AVX2+FMA form, or nullptr when this processor (or this build's target) lacks it.
const Kernels* avx2_fma_kernels();

}  // namespace zorbel::recorder::kernels
