// SPDX-License-Identifier: GPL-3.0-or-later
// The vector form of bilinear and bicubic scaling's loops (ResizeKernels.h):
// the blends of whole rows become whole vectors of the form's width, the
// taps along a row gathers where the form has them.
#include "ops/ResizeKernels.h"

namespace tessoral::resize::TESSORAL_FORM {

bool LevelPairs(const std::uint8_t* r0, const std::uint8_t* r1, int wy0, int wy1, const PairPlan& plan,
                std::size_t width, std::uint8_t* out) {
#if defined(__AVX2__)
    // Sixteen outputs a step: four groups of four, each group's taps of both
    // rows shuffled into 16-bit lanes and summed in pairs along x, then the
    // two rows' sums weighted and added in 32 bits.
    const std::size_t steps = plan.groups / 4;
    const __m256i wa = _mm256_set1_epi32(wy0);
    const __m256i wb = _mm256_set1_epi32(wy1);
    const __m256i half = _mm256_set1_epi32(kHalf);
    const auto eight = [&](std::size_t g) {
        const int b0 = plan.base[g], b1 = plan.base[g + 1];
        const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan.mask + 16 * g));
        const __m256i pair = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan.pair + 8 * g));
        const __m256i s0 = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(r0 + b1),
                                               reinterpret_cast<const __m128i*>(r0 + b0));
        const __m256i s1 = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(r1 + b1),
                                               reinterpret_cast<const __m128i*>(r1 + b0));
        const __m256i h0 = _mm256_madd_epi16(_mm256_shuffle_epi8(s0, mask), pair);
        const __m256i h1 = _mm256_madd_epi16(_mm256_shuffle_epi8(s1, mask), pair);
        const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(h0, wa), _mm256_mullo_epi32(h1, wb));
        return _mm256_srai_epi32(_mm256_add_epi32(sum, half), 2 * kWeightBits);
    };
    for (std::size_t i = 0; i < steps; ++i) {
        const __m256i lo = eight(4 * i);
        const __m256i hi = eight(4 * i + 2);
        // Lane by lane: lo 0-3, hi 0-3 | lo 4-7, hi 4-7; then in order.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), bytes);
    }
    LevelPairsPlain(r0, r1, wy0, wy1, plan, 16 * steps, width, out);
    return true;
#else
    (void)r0, (void)r1, (void)wy0, (void)wy1, (void)plan, (void)width, (void)out;
    return false;
#endif
}
bool NearestBytes(const std::uint8_t* in, const NearPlan& plan, std::size_t width, std::uint8_t* out) {
#if defined(__AVX2__)
    // Sixteen outputs a step: two groups of eight, one in each 128-bit lane.
    const std::size_t steps = plan.groups / 2;
    for (std::size_t i = 0; i < steps; ++i) {
        const std::size_t g = 2 * i;
        const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan.mask + 16 * g));
        const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + plan.base[g + 1]),
                                                  reinterpret_cast<const __m128i*>(in + plan.base[g]));
        const __m256i picked = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(bytes, mask), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm256_castsi256_si128(picked));
    }
    for (std::size_t x = 16 * steps; x < width; ++x) out[x] = in[plan.column[x]];
    return true;
#else
    (void)in, (void)plan, (void)width, (void)out;
    return false;
#endif
}
bool LevelAlongFour(const int* in, const FourPlan& plan, std::size_t width, std::uint8_t* out) {
#if defined(__AVX2__)
    // Eight outputs a group: the 16 sums from the group's base in two
    // vectors, each tap's eight picked from them and weighted in 32 bits,
    // as the plain loop sums them.
    const __m256i half = _mm256_set1_epi32(kHalf);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i seven = _mm256_set1_epi32(7);
    const auto eight = [&](std::size_t g) {
        const int* from = in + plan.base[g];
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 8));
        __m256i sum = half;
        for (int j = 0; j < 4; ++j) {
            const __m256i rel = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan.rel + 32 * g + 8 * static_cast<std::size_t>(j)));
            const __m256i high = _mm256_cmpgt_epi32(rel, seven);
            const __m256i v = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(a, rel), _mm256_permutevar8x32_epi32(b, rel), high);
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan.weight[j] + 8 * g));
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(v, w));
        }
        return _mm256_max_epi32(_mm256_srai_epi32(sum, 2 * kWeightBits), zero);
    };
    const std::size_t steps = plan.groups / 2;
    for (std::size_t i = 0; i < steps; ++i) {
        // packs keeps the order within 128-bit lanes: lo 0-3, hi 0-3 | lo 4-7, hi 4-7.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(eight(2 * i), eight(2 * i + 1)), 0xD8);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), bytes);
    }
    for (std::size_t x = 16 * steps; x < width; ++x) {
        int sum = 0;
        for (int j = 0; j < 4; ++j) sum += in[plan.at[j][x]] * plan.weight[j][x];
        out[x] = Level(sum);
    }
    return true;
#else
    (void)in, (void)plan, (void)width, (void)out;
    return false;
#endif
}
void StreamRow(const std::uint8_t* from, std::uint8_t* to, std::size_t n) {
    std::size_t i = 0;
#if defined(__AVX2__)
    constexpr std::size_t kAlign = 32;
#else
    constexpr std::size_t kAlign = 16;
#endif
    for (; i < n && reinterpret_cast<std::uintptr_t>(to + i) % kAlign != 0; ++i) to[i] = from[i];
    for (; i + kAlign <= n; i += kAlign) {
#if defined(__AVX2__)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
#else
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
#endif
    }
    for (; i < n; ++i) to[i] = from[i];
}
void StreamFence() { _mm_sfence(); }
void BlendBytes(const std::uint8_t* const* rows, const int* w, int k, std::size_t n, int* out) {
    BlendBytesPlain(rows, w, k, n, out);
}
void LevelSums(const int* const* rows, const int* w, int k, std::size_t n, std::uint8_t* out) {
    LevelSumsPlain(rows, w, k, n, out);
}
void SumBytes(const std::uint8_t* in, const int* at, const int* weight, int k, int cn, std::size_t width, int* out) {
    SumBytesPlain(in, at, weight, k, cn, width, out);
}
void LevelAlong(const int* in, const int* at, const int* weight, int k, int cn, std::size_t width, std::uint8_t* out) {
    LevelAlongPlain(in, at, weight, k, cn, width, out);
}

}  // namespace tessoral::resize::TESSORAL_FORM
