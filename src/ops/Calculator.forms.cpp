// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's vector form: the limited results (CalcMaps.h) in loops
// the compiler turns into whole vectors of the form's width.
#include "ops/CalcMaps.h"

namespace tessoral::calc::TESSORAL_FORM {

void Combine(const Rows& rows, int op) { LimitedRowsOf(rows, op); }
void Stretch(const Rows& rows, int op, int from, std::uint32_t scale) { StretchRowsOf(rows, op, from, scale); }
void Extremes(const Rows& rows, int op, int* range) { ExtremesRowsOf(rows, op, range); }
void Rescale(const Rows& rows, int op, const std::int32_t* level, int lo) { RescaleRowsOf(rows, op, level, lo); }

#if defined(__AVX2__)
namespace {

// 32 results a step: the bytes widened in place to 16-bit lanes, the exact
// result and n = result - from in them, n paired with 1 against m and bias,
// and everything narrowed back in the order it was widened.
template <int Op>
void StretchNarrowOf(const Rows& rows, const Narrow& s) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i from = _mm256_set1_epi16(static_cast<short>(s.from));
    const __m256i mb = _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(s.bias) << 16) | static_cast<unsigned>(s.m)));
    const __m128i shift = _mm_cvtsi32_si128(s.shift);
    const auto exact = [](__m256i x, __m256i y) {
        if constexpr (Op == kAdd || Op == kAverage) {
            return _mm256_add_epi16(x, y);
        } else if constexpr (Op == kSubtract || Op == kDifference) {
            return _mm256_sub_epi16(x, y);
        } else {
            return _mm256_mullo_epi16(x, y);
        }
    };
    const auto levels = [&](__m256i n) {
        const __m256i lo = _mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(n, one), mb), shift);
        const __m256i hi = _mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(n, one), mb), shift);
        return _mm256_packs_epi32(lo, hi);
    };
    for (std::size_t r = 0; r < rows.height; ++r) {
        std::uint8_t* a = rows.a + r * rows.strideA;
        const std::uint8_t* b = rows.b + r * rows.strideB;
        std::size_t j = 0;
        for (; j + 32 <= rows.width; j += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + j));
            const __m256i nl = _mm256_sub_epi16(exact(_mm256_unpacklo_epi8(x, zero), _mm256_unpacklo_epi8(y, zero)), from);
            const __m256i nh = _mm256_sub_epi16(exact(_mm256_unpackhi_epi8(x, zero), _mm256_unpackhi_epi8(y, zero)), from);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + j), _mm256_packus_epi16(levels(nl), levels(nh)));
        }
        NarrowRun<Op>(a + j, b + j, rows.width - j, s);
    }
}

}  // namespace
#endif

bool StretchNarrow(const Rows& rows, int op, const Narrow& s) {
#if defined(__AVX2__)
    switch (op) {
    case kAdd: StretchNarrowOf<kAdd>(rows, s); return true;
    case kAverage: StretchNarrowOf<kAverage>(rows, s); return true;
    case kSubtract: StretchNarrowOf<kSubtract>(rows, s); return true;
    case kDifference: StretchNarrowOf<kDifference>(rows, s); return true;
    case kMultiply: StretchNarrowOf<kMultiply>(rows, s); return true;
    default: return false;
    }
#else
    (void)rows, (void)op, (void)s;
    return false;
#endif
}

}  // namespace tessoral::calc::TESSORAL_FORM
