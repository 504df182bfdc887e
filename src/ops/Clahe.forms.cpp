// SPDX-License-Identifier: GPL-3.0-or-later
// Clahe's row mapping in vectors: eight pixels at a time (AVX2) or four
// (SSE2), each reading its four tables' levels in one word (loaded one by
// one: faster than a gather on the processors measured), weighted with the
// same single-precision operations in the same order as the plain loop, and
// rounded by the conversion in the processor's rounding mode (to nearest,
// halves to even), as the plain loop rounds. Elsewhere, and for the last
// pixels of a row, pixel by pixel.
#include "ops/ClaheForms.h"
#include "parallel/Vectors.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tessoral::clahe {
namespace {

TESSORAL_OPS_INLINE void MixFrom(const Row& row, std::size_t x) {
    for (; x < row.width; ++x) {
        const std::uint32_t w = row.packed[row.column[x] + row.pixels[x]];
        const auto l11 = static_cast<float>(w & 0xFF);
        const auto l12 = static_cast<float>(w >> 8 & 0xFF);
        const auto l21 = static_cast<float>(w >> 16 & 0xFF);
        const auto l22 = static_cast<float>(w >> 24);
        const float top = l11 * row.toLeft[x] + l12 * row.toRight[x];
        const float bottom = l21 * row.toLeft[x] + l22 * row.toRight[x];
#if defined(__SSE2__)
        const int level = _mm_cvtss_si32(_mm_set_ss(top * row.up + bottom * row.down));
#else
        const int level = static_cast<int>(__builtin_lrintf(top * row.up + bottom * row.down));
#endif
        row.pixels[x] = static_cast<std::uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
    }
}

}  // namespace
}  // namespace tessoral::clahe

namespace tessoral::clahe::TESSORAL_FORM {

void MixRow(const Row& row) {
    std::size_t x = 0;
#if defined(__AVX2__)
    const __m256i low = _mm256_set1_epi32(0xFF);
    const __m256 up = _mm256_set1_ps(row.up);
    const __m256 down = _mm256_set1_ps(row.down);
    const std::uint32_t* const packed = row.packed;
    for (; x + 8 <= row.width; x += 8) {
        const std::uint8_t* const p = row.pixels + x;
        const std::uint32_t* const c = row.column + x;
        const auto word = [&](int m) { return static_cast<int>(packed[c[m] + p[m]]); };
        const __m256i w = _mm256_setr_epi32(word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7));
        const __m256 l11 = _mm256_cvtepi32_ps(_mm256_and_si256(w, low));
        const __m256 l12 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 8), low));
        const __m256 l21 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 16), low));
        const __m256 l22 = _mm256_cvtepi32_ps(_mm256_srli_epi32(w, 24));
        const __m256 a = _mm256_loadu_ps(row.toRight + x);
        const __m256 a1 = _mm256_loadu_ps(row.toLeft + x);
        const __m256 top = _mm256_add_ps(_mm256_mul_ps(l11, a1), _mm256_mul_ps(l12, a));
        const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(l21, a1), _mm256_mul_ps(l22, a));
        const __m256i level = _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(top, up), _mm256_mul_ps(bottom, down)));
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(level), _mm256_extracti128_si256(level, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row.pixels + x), _mm_packus_epi16(words, words));
    }
#elif defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128 up = _mm_set1_ps(row.up);
    const __m128 down = _mm_set1_ps(row.down);
    const std::uint32_t* const packed = row.packed;
    for (; x + 4 <= row.width; x += 4) {
        const std::uint8_t* const p = row.pixels + x;
        const std::uint32_t* const c = row.column + x;
        const auto word = [&](int m) { return static_cast<int>(packed[c[m] + p[m]]); };
        const __m128i w = _mm_setr_epi32(word(0), word(1), word(2), word(3));
        const __m128 l11 = _mm_cvtepi32_ps(_mm_and_si128(w, low));
        const __m128 l12 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(w, 8), low));
        const __m128 l21 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(w, 16), low));
        const __m128 l22 = _mm_cvtepi32_ps(_mm_srli_epi32(w, 24));
        const __m128 a = _mm_loadu_ps(row.toRight + x);
        const __m128 a1 = _mm_loadu_ps(row.toLeft + x);
        const __m128 top = _mm_add_ps(_mm_mul_ps(l11, a1), _mm_mul_ps(l12, a));
        const __m128 bottom = _mm_add_ps(_mm_mul_ps(l21, a1), _mm_mul_ps(l22, a));
        const __m128i level = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(top, up), _mm_mul_ps(bottom, down)));
        const __m128i words = _mm_packs_epi32(level, level);
        const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        __builtin_memcpy(row.pixels + x, &bytes, 4);
    }
#endif
    MixFrom(row, x);
}

}  // namespace tessoral::clahe::TESSORAL_FORM
