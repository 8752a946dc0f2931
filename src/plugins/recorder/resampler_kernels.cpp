#include "plugins/recorder/resampler_kernels.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZORBEL_HAS_AVX2_FORM 1
#endif

namespace zorbel::recorder::kernels {

namespace {

void shared_portable(const float* x, std::size_t stride, const float* h, std::size_t count, float* y) {
    for (std::size_t i = 0; i < count; ++i) y[i] = dot_four_lanes(x + i * stride, h, kFilterTaps);
}

void phased_portable(const float* x, const PhaseFilters& f, std::size_t slot, std::size_t count, float* y) {
    for (std::size_t i = 0; i < count; ++i) {
        y[i] = dot_four_lanes(x - f.lead[slot], f.taps + slot * f.span, f.span);
        x += f.advance[slot];
        slot = slot + 1 == f.phases ? 0 : slot + 1;
    }
}

constexpr Kernels kPortable{shared_portable, phased_portable};

#ifdef ZORBEL_HAS_AVX2_FORM
// Everything up to the matching pop is compiled for AVX2+FMA and only ever called after the
// processor said it has both.
#pragma GCC push_options
#pragma GCC target("avx2,fma")

// Each output keeps two running sums of eight lanes (taps 16j..16j+7 and 16j+8..16j+15): eight
// independent chains for a group of four outputs hide the latency of the fused multiply-adds. The
// lanes are then added in one fixed order.
inline float horizontal_sum(__m256 even, __m256 odd) {
    const __m256 s = _mm256_add_ps(even, odd);
    __m128 v = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    v = _mm_add_ps(v, _mm_movehl_ps(v, v));
    v = _mm_add_ss(v, _mm_movehdup_ps(v));
    return _mm_cvtss_f32(v);
}

// N outputs at once: output j's samples start at samples(j) and its filter at taps(j). Outputs that
// share a filter (integer ratios) or their samples (a group of phase filters) load each shared block
// once for all of them.
template <int N, class Samples, class Taps>
inline void dot_group(std::size_t span, Samples samples, Taps taps, float* y) {
    __m256 even[N], odd[N];
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) even[j] = odd[j] = _mm256_setzero_ps();
    for (std::size_t k = 0; k < span; k += 16) {
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j) {
            even[j] = _mm256_fmadd_ps(_mm256_loadu_ps(samples(j) + k), _mm256_load_ps(taps(j) + k), even[j]);
            odd[j] = _mm256_fmadd_ps(_mm256_loadu_ps(samples(j) + k + 8), _mm256_load_ps(taps(j) + k + 8), odd[j]);
        }
    }
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) y[j] = horizontal_sum(even[j], odd[j]);
}

template <int N>
inline void shared_group(const float* x, std::size_t stride, const float* h, float* y) {
    dot_group<N>(kFilterTaps, [=](int j) { return x + j * stride; }, [=](int) { return h; }, y);
}

template <int N>
inline void phased_group(const float* x, const float* h, std::size_t span, float* y) {
    dot_group<N>(span, [=](int) { return x; }, [=](int j) { return h + j * span; }, y);
}

constexpr int kGroup = static_cast<int>(kPhaseGroup);

void shared_avx2(const float* x, std::size_t stride, const float* h, std::size_t count, float* y) {
    std::size_t i = 0;
    for (; i + kGroup <= count; i += kGroup) shared_group<kGroup>(x + i * stride, stride, h, y + i);
    for (; i < count; ++i) shared_group<1>(x + i * stride, stride, h, y + i);
}

// Whole groups where the cycle and the count allow; the outputs before the first whole group (a chunk
// may start inside one) and after the last go one by one, with the same sums.
void phased_avx2(const float* x, const PhaseFilters& f, std::size_t slot, std::size_t count, float* y) {
    std::size_t i = 0;
    while (i < count) {
        if (f.group == kPhaseGroup && slot % kPhaseGroup == 0 && slot + kPhaseGroup <= f.phases && count - i >= kPhaseGroup) {
            phased_group<kGroup>(x, f.taps + slot * f.span, f.span, y + i);
            for (int j = 0; j < kGroup; ++j) x += f.advance[slot + j];
            slot = slot + kPhaseGroup == f.phases ? 0 : slot + kPhaseGroup;
            i += kPhaseGroup;
        } else {
            phased_group<1>(x - f.lead[slot], f.taps + slot * f.span, f.span, y + i);
            x += f.advance[slot];
            slot = slot + 1 == f.phases ? 0 : slot + 1;
            ++i;
        }
    }
}

#pragma GCC pop_options

constexpr Kernels kAvx2Fma{shared_avx2, phased_avx2};
#endif

}  // namespace

const Kernels& portable_kernels() { return kPortable; }

const Kernels* avx2_fma_kernels() {
#ifdef ZORBEL_HAS_AVX2_FORM
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return available ? &kAvx2Fma : nullptr;
#else
    return nullptr;
#endif
}

}  // namespace zorbel::recorder::kernels
