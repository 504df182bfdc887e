#include "transforms/Spectrum.h"

#include <algorithm>
#include <limits>

#include "ops/Cpu.h"

#if TESSORAL_X86
#include <immintrin.h>
#endif

namespace tessoral::transforms {

SpectrumSteps::SpectrumSteps() {
    double step[kLevels + 1];
    for (int n = 1; n <= kLevels; ++n) step[n] = std::exp(n / SpectrumScale);
    int below = 0;  // steps lying below the bucket's start
    for (int b = 0; b < kBuckets; ++b) {
        const int mantissa = b & ((1 << kMantissaBits) - 1);
        const double start = std::ldexp(1.0 + mantissa / static_cast<double>(1 << kMantissaBits), b >> kMantissaBits);
        const double end = std::ldexp(1.0 + (mantissa + 1) / static_cast<double>(1 << kMantissaBits),
                                      b >> kMantissaBits);
        while (below < kLevels && step[below + 1] < start) ++below;
        base[b] = below;
        next[b] = below < kLevels ? step[below + 1] : std::numeric_limits<double>::infinity();
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (int n = std::max(1, below - 1); n <= std::min(kLevels, below + 2); ++n) {
            const double wl = step[n] * (1.0 - kWindow), wh = step[n] * (1.0 + kWindow);
            if (wh >= start && wl < end) {
                low = std::min(low, wl);
                high = std::max(high, wh);
            }
        }
        if (low > high) low = high = 0.0;  // no window here
        dangerLow[b] = low;
        dangerHigh[b] = high;
    }
}

const SpectrumSteps kSpectrumSteps;

namespace {

void LevelsExact(const double* squared, int count, int* levels) {
    for (int i = 0; i < count; ++i) levels[i] = SpectrumLevelExact(std::sqrt(squared[i]));
}

#if TESSORAL_X86
void LevelsBaseline(const double* squared, int count, int* levels) {
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        double m[2];
        _mm_storeu_pd(m, _mm_sqrt_pd(_mm_loadu_pd(squared + i)));
        levels[i] = SpectrumLevel(m[0]);
        levels[i + 1] = SpectrumLevel(m[1]);
    }
    for (; i < count; ++i) levels[i] = SpectrumLevel(std::sqrt(squared[i]));
}

__attribute__((target("avx2"))) void LevelsAvx2(const double* squared, int count, int* levels) {
    const SpectrumSteps& t = kSpectrumSteps;
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d limit = _mm256_set1_pd(SpectrumSteps::kLimit);
    const __m256i offset = _mm256_set1_epi64x(std::int64_t{1023} << SpectrumSteps::kMantissaBits);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d m = _mm256_sqrt_pd(_mm256_loadu_pd(squared + i));
        const __m256d s = _mm256_add_pd(m, one);
        if (_mm256_movemask_pd(_mm256_cmp_pd(s, limit, _CMP_LT_OQ)) != 0xF) {
            double lanes[4];
            _mm256_storeu_pd(lanes, m);
            for (int l = 0; l < 4; ++l) levels[i + l] = SpectrumLevel(lanes[l]);
            continue;
        }
        const __m256i bucket =
            _mm256_sub_epi64(_mm256_srli_epi64(_mm256_castpd_si256(s), 52 - SpectrumSteps::kMantissaBits), offset);
        const __m256d next = _mm256_i64gather_pd(t.next, bucket, 8);
        const __m256d low = _mm256_i64gather_pd(t.dangerLow, bucket, 8);
        const __m256d high = _mm256_i64gather_pd(t.dangerHigh, bucket, 8);
        const __m128i base = _mm256_i64gather_epi32(t.base, bucket, 4);
        const __m128i up = _mm_srli_epi32(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
                                              _mm256_castpd_si256(_mm256_cmp_pd(s, next, _CMP_GE_OQ)),
                                              _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6))),
                                          31);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i), _mm_add_epi32(base, up));
        const int danger = _mm256_movemask_pd(
            _mm256_and_pd(_mm256_cmp_pd(s, low, _CMP_GT_OQ), _mm256_cmp_pd(s, high, _CMP_LT_OQ)));
        if (danger != 0) [[unlikely]] {
            double lanes[4];
            _mm256_storeu_pd(lanes, m);
            for (int l = 0; l < 4; ++l) {
                if (danger & (1 << l)) levels[i + l] = SpectrumLevelExact(lanes[l]);
            }
        }
    }
    for (; i < count; ++i) levels[i] = SpectrumLevel(std::sqrt(squared[i]));
}
#else
void LevelsBaseline(const double* squared, int count, int* levels) {
    for (int i = 0; i < count; ++i) levels[i] = SpectrumLevel(std::sqrt(squared[i]));
}
#endif

}  // namespace

void SpectrumLevels(const double* squared, int count, int* levels) {
    switch (cpu::ActiveVectorForm()) {
    case cpu::VectorForm::Scalar:
        LevelsExact(squared, count, levels);
        break;
#if TESSORAL_X86
    case cpu::VectorForm::Avx2:
        LevelsAvx2(squared, count, levels);
        break;
#endif
    default:
        LevelsBaseline(squared, count, levels);
        break;
    }
}

}  // namespace tessoral::transforms
