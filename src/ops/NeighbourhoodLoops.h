// SPDX-License-Identifier: GPL-3.0-or-later
// The band loops of the neighbourhood operations as written down, included
// by Neighbourhood.cpp (the scalar form) and Neighbourhood.forms.cpp (each
// vector form, where the compiler turns the inner loops over a row into
// vectors). Everything here has internal linkage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "ops/NeighbourhoodForms.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#define TESSORAL_HOOD_INLINE inline __attribute__((always_inline))

namespace tessoral::hood {
namespace {

TESSORAL_HOOD_INLINE std::size_t AlignUp(std::size_t n) { return (n + 63) / 64 * 64; }

// Asks for row y of the source (when it has one) ahead of its use: the
// rows lie 2 pages or so apart, downwards in memory, where the processor's
// own look-ahead, which stops at each page, would stall at every row.
TESSORAL_HOOD_INLINE void FetchRow(const Source& src, int y) {
    if (y >= src.height + src.pad) return;
    const std::uint8_t* const row = src.Row(y);
    for (int x = 0; x < src.width; x += 64) __builtin_prefetch(row + x);
}

// `row` of the source's width extended by r values at each end by the
// border rule: padded[x + r] is the value column x reads.
template <class T>
TESSORAL_HOOD_INLINE void Extend(T* padded, const T* row, const Source& src, int r) {
    const int width = src.width;
    for (int x = -r; x < 0; ++x) padded[x + r] = row[src.Column(x)];
    std::memcpy(padded + r, row, static_cast<std::size_t>(width) * sizeof(T));
    for (int x = width; x < width + r; ++x) padded[x + r] = row[src.Column(x)];
}

// ------------------------------------------------------------------ Mean

// round(s / d), halves up, for the window's sum s and d = size^2, is
// floor((2 s + d) / (2 d)): the numerator times `factor` shifted right by
// 32 + `shift`, where 2^shift <= 2 d < 2^(shift + 1) and factor =
// ceil(2^(32 + shift) / (2 d)) < 2^32. The tests check it against the
// division for every sum of every size.
struct MeanQuotient {
    std::uint32_t factor = 0;
    int shift = 0;
    std::uint32_t half = 0;  // d
    explicit MeanQuotient(int size) {
        const std::uint64_t d2 = 2ull * static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(size);
        while ((std::uint64_t{2} << shift) <= d2) ++shift;
        factor = static_cast<std::uint32_t>(((std::uint64_t{1} << (32 + shift)) + d2 - 1) / d2);
        half = static_cast<std::uint32_t>(d2 / 2);
    }
    std::uint8_t operator()(std::uint32_t sum) const {
        return static_cast<std::uint8_t>(
            (static_cast<std::uint64_t>(2 * sum + half) * factor) >> (32 + shift));
    }
};

#if defined(__AVX2__)
// The quotients of eight sums, in the low bytes of their lanes.
TESSORAL_HOOD_INLINE __m256i MeanQuotients(__m256i sums, const MeanQuotient& q) {
    const __m256i n = _mm256_add_epi32(_mm256_add_epi32(sums, sums), _mm256_set1_epi32(static_cast<int>(q.half)));
    const __m256i factor = _mm256_set1_epi32(static_cast<int>(q.factor));
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, factor), 32 + q.shift);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), factor), q.shift);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// Window sums from `x` on, eight at a time: the running sum `carry` (the
// window at x, in every lane) plus the prefix sums of the steps
// padded[x + size] - padded[x] before each lane.
TESSORAL_HOOD_INLINE __m256i MeanSums8(const std::uint16_t* padded, int x, int size, __m256i& carry) {
    const __m256i step =
        _mm256_sub_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(padded + x + size))),
                         _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(padded + x))));
    __m256i v = _mm256_add_epi32(step, _mm256_slli_si256(step, 4));
    v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
    const __m256i low = _mm256_shuffle_epi32(v, 0xFF);
    v = _mm256_add_epi32(v, _mm256_permute2x128_si256(low, low, 0x08));  // through: the inclusive prefix
    const __m256i sums = _mm256_add_epi32(carry, _mm256_sub_epi32(v, step));
    carry = _mm256_add_epi32(carry, _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(7)));
    return sums;
}
#endif

// Column sums of the window's rows (at most 255 kMostFilterSize, in 16
// bits), then a running sum along each row of them (extended by the border
// rule), and its quotients.
TESSORAL_HOOD_INLINE void MeanLoop(const Band& band, int size) {
    const Source& src = band.source;
    const int width = src.width;
    const int r = size / 2;
    auto* const sums = static_cast<std::uint16_t*>(band.scratch);
    std::uint16_t* const padded = sums + AlignUp(static_cast<std::size_t>(width));
    const MeanQuotient quotient(size);
    for (int x = 0; x < width; ++x) sums[x] = 0;
    for (int i = -r; i <= r; ++i) {
        const std::uint8_t* const row = src.Row(band.y0 + i);
        for (int x = 0; x < width; ++x) sums[x] = static_cast<std::uint16_t>(sums[x] + row[x]);
    }
    for (int y = band.y0; y < band.y1; ++y) {
        if (y > band.y0) {
            const std::uint8_t* __restrict const add = src.Row(y + r);
            const std::uint8_t* __restrict const sub = src.Row(y - r - 1);
            const std::uint8_t* const next = y + r + 1 < src.height + src.pad ? src.Row(y + r + 1) : add;
            std::uint16_t* __restrict const to = sums;
            for (int x0 = 0; x0 < width; x0 += 256) {
                for (int k = 0; k < 256; k += 64) __builtin_prefetch(next + x0 + k);
                const int x1 = width - x0 < 256 ? width : x0 + 256;
                for (int x = x0; x < x1; ++x) to[x] = static_cast<std::uint16_t>(to[x] + add[x] - sub[x]);
            }
        }
        Extend(padded, sums, src, r);
        std::uint8_t* const out = band.out[y];
        std::uint32_t sum = 0;
        for (int i = 0; i < size; ++i) sum += padded[i];
        int x = 0;
#if defined(__AVX2__)
        // 32 at a time: four runs of the prefix sums, packed to bytes.
        __m256i carry = _mm256_set1_epi32(static_cast<int>(sum));
        for (; x + 32 <= width; x += 32) {
            const __m256i a = MeanQuotients(MeanSums8(padded, x, size, carry), quotient);
            const __m256i b = MeanQuotients(MeanSums8(padded, x + 8, size, carry), quotient);
            const __m256i c = MeanQuotients(MeanSums8(padded, x + 16, size, carry), quotient);
            const __m256i d = MeanQuotients(MeanSums8(padded, x + 24, size, carry), quotient);
            const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                                _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
        }
        sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(carry)));
#endif
        for (; x < width; ++x) {
            out[x] = quotient(sum);
            sum += static_cast<std::uint32_t>(padded[x + size]) - padded[x];  // reads one past the row's end at its last pixel
        }
    }
}

// -------------------------------------------------------------- Gaussian

// The real values unsharp masking takes: down the columns (the two rows at
// the same distance added first, as whole numbers), then along the row, in
// single precision; the taps are
// added four at a time, ((w1 (a1 + b1) + w2 (a2 + b2)) + (w3 (a3 + b3) +
// w4 (a4 + b4))), then two and one, to each sum, over blocks of columns
// whose sums stay in the nearest cache.
constexpr int kGaussianBlock = 512;

TESSORAL_HOOD_INLINE float Sum2(const std::uint8_t* a, const std::uint8_t* b, int x) {
    return static_cast<float>(static_cast<int>(a[x]) + static_cast<int>(b[x]));
}

// Down the columns of row y into column[0 .. width).
TESSORAL_HOOD_INLINE void GaussianDown(float* column, const Source& src, int y, const float* weights, int r) {
    const int width = src.width;
    const float centre = weights[r];
    for (int start = 0; start < width; start += kGaussianBlock) {
        const int n = width - start < kGaussianBlock ? width - start : kGaussianBlock;
        float* __restrict const c = column + start;
        const std::uint8_t* const mid = src.Row(y) + start;
        for (int x = 0; x < n; ++x) c[x] = centre * static_cast<float>(mid[x]);
        int i = 1;
        for (; i + 3 <= r; i += 4) {
            const std::uint8_t* const a1 = src.Row(y - i) + start;
            const std::uint8_t* const b1 = src.Row(y + i) + start;
            const std::uint8_t* const a2 = src.Row(y - i - 1) + start;
            const std::uint8_t* const b2 = src.Row(y + i + 1) + start;
            const std::uint8_t* const a3 = src.Row(y - i - 2) + start;
            const std::uint8_t* const b3 = src.Row(y + i + 2) + start;
            const std::uint8_t* const a4 = src.Row(y - i - 3) + start;
            const std::uint8_t* const b4 = src.Row(y + i + 3) + start;
            const float w1 = weights[r + i], w2 = weights[r + i + 1], w3 = weights[r + i + 2],
                        w4 = weights[r + i + 3];
            for (int x = 0; x < n; ++x)
                c[x] += (w1 * Sum2(a1, b1, x) + w2 * Sum2(a2, b2, x)) + (w3 * Sum2(a3, b3, x) + w4 * Sum2(a4, b4, x));
        }
        for (; i + 1 <= r; i += 2) {
            const std::uint8_t* const a1 = src.Row(y - i) + start;
            const std::uint8_t* const b1 = src.Row(y + i) + start;
            const std::uint8_t* const a2 = src.Row(y - i - 1) + start;
            const std::uint8_t* const b2 = src.Row(y + i + 1) + start;
            const float w1 = weights[r + i], w2 = weights[r + i + 1];
            for (int x = 0; x < n; ++x) c[x] += w1 * Sum2(a1, b1, x) + w2 * Sum2(a2, b2, x);
        }
        if (i <= r) {
            const std::uint8_t* const a1 = src.Row(y - i) + start;
            const std::uint8_t* const b1 = src.Row(y + i) + start;
            const float w1 = weights[r + i];
            for (int x = 0; x < n; ++x) c[x] += w1 * Sum2(a1, b1, x);
        }
    }
}

#if defined(__AVX2__)
// 32 levels as values, or the pairs a + b of 32 levels added as whole
// numbers: in the order of the unpacking, the columns 0-3 and 16-19 in the
// first vector, 4-7 and 20-23, 8-11 and 24-27, 12-15 and 28-31.
TESSORAL_HOOD_INLINE void GaussianWords32(__m256i lo, __m256i hi, __m256* to) {
    const __m256i zero = _mm256_setzero_si256();
    to[0] = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(lo, zero));
    to[1] = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(lo, zero));
    to[2] = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(hi, zero));
    to[3] = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(hi, zero));
}
TESSORAL_HOOD_INLINE void GaussianLevels32(const std::uint8_t* a, __m256* to) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    GaussianWords32(_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero), to);
}
TESSORAL_HOOD_INLINE void GaussianPairs32(const std::uint8_t* a, const std::uint8_t* b, __m256* to) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    GaussianWords32(_mm256_add_epi16(_mm256_unpacklo_epi8(u, zero), _mm256_unpacklo_epi8(v, zero)),
                    _mm256_add_epi16(_mm256_unpackhi_epi8(u, zero), _mm256_unpackhi_epi8(v, zero)), to);
}

// GaussianDown in AVX2 vectors, 32 columns at a time in the unpacking's
// order over a block, put back in order at its end; the columns after the
// last whole 32 one by one. The same operations in the same order, column
// by column.
TESSORAL_HOOD_INLINE void GaussianDownAvx2(float* column, const Source& src, int y, const float* weights, int r) {
    const int width = src.width;
    const int whole = width / 32 * 32;
    alignas(32) float block[kGaussianBlock];
    const auto w = [&](int i) { return _mm256_set1_ps(weights[r + i]); };
    for (int start = 0; start < whole; start += kGaussianBlock) {
        const int n = whole - start < kGaussianBlock ? whole - start : kGaussianBlock;
        {
            const std::uint8_t* const mid = src.Row(y) + start;
            const __m256 centre = w(0);
            for (int x = 0; x < n; x += 32) {
                __m256 v[4];
                GaussianLevels32(mid + x, v);
                for (int k = 0; k < 4; ++k) _mm256_store_ps(block + x + 8 * k, _mm256_mul_ps(centre, v[k]));
            }
        }
        int i = 1;
        for (; i + 3 <= r; i += 4) {
            const std::uint8_t* const a1 = src.Row(y - i) + start;
            const std::uint8_t* const b1 = src.Row(y + i) + start;
            const std::uint8_t* const a2 = src.Row(y - i - 1) + start;
            const std::uint8_t* const b2 = src.Row(y + i + 1) + start;
            const std::uint8_t* const a3 = src.Row(y - i - 2) + start;
            const std::uint8_t* const b3 = src.Row(y + i + 2) + start;
            const std::uint8_t* const a4 = src.Row(y - i - 3) + start;
            const std::uint8_t* const b4 = src.Row(y + i + 3) + start;
            const __m256 w1 = w(i), w2 = w(i + 1), w3 = w(i + 2), w4 = w(i + 3);
            for (int x = 0; x < n; x += 32) {
                __m256 s1[4], s2[4], s3[4], s4[4];
                GaussianPairs32(a1 + x, b1 + x, s1);
                GaussianPairs32(a2 + x, b2 + x, s2);
                GaussianPairs32(a3 + x, b3 + x, s3);
                GaussianPairs32(a4 + x, b4 + x, s4);
                for (int k = 0; k < 4; ++k) {
                    float* const c = block + x + 8 * k;
                    const __m256 g = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w1, s1[k]), _mm256_mul_ps(w2, s2[k])),
                                                   _mm256_add_ps(_mm256_mul_ps(w3, s3[k]), _mm256_mul_ps(w4, s4[k])));
                    _mm256_store_ps(c, _mm256_add_ps(_mm256_load_ps(c), g));
                }
            }
        }
        for (; i + 1 <= r; i += 2) {
            const std::uint8_t* const a1 = src.Row(y - i) + start;
            const std::uint8_t* const b1 = src.Row(y + i) + start;
            const std::uint8_t* const a2 = src.Row(y - i - 1) + start;
            const std::uint8_t* const b2 = src.Row(y + i + 1) + start;
            const __m256 w1 = w(i), w2 = w(i + 1);
            for (int x = 0; x < n; x += 32) {
                __m256 s1[4], s2[4];
                GaussianPairs32(a1 + x, b1 + x, s1);
                GaussianPairs32(a2 + x, b2 + x, s2);
                for (int k = 0; k < 4; ++k) {
                    float* const c = block + x + 8 * k;
                    const __m256 g = _mm256_add_ps(_mm256_mul_ps(w1, s1[k]), _mm256_mul_ps(w2, s2[k]));
                    _mm256_store_ps(c, _mm256_add_ps(_mm256_load_ps(c), g));
                }
            }
        }
        if (i <= r) {
            const std::uint8_t* const a1 = src.Row(y - i) + start;
            const std::uint8_t* const b1 = src.Row(y + i) + start;
            const __m256 w1 = w(i);
            for (int x = 0; x < n; x += 32) {
                __m256 s1[4];
                GaussianPairs32(a1 + x, b1 + x, s1);
                for (int k = 0; k < 4; ++k) {
                    float* const c = block + x + 8 * k;
                    _mm256_store_ps(c, _mm256_add_ps(_mm256_load_ps(c), _mm256_mul_ps(w1, s1[k])));
                }
            }
        }
        for (int x = 0; x < n; x += 32) {
            const __m256 v0 = _mm256_load_ps(block + x), v1 = _mm256_load_ps(block + x + 8);
            const __m256 v2 = _mm256_load_ps(block + x + 16), v3 = _mm256_load_ps(block + x + 24);
            float* const to = column + start + x;
            _mm256_storeu_ps(to, _mm256_permute2f128_ps(v0, v1, 0x20));
            _mm256_storeu_ps(to + 8, _mm256_permute2f128_ps(v2, v3, 0x20));
            _mm256_storeu_ps(to + 16, _mm256_permute2f128_ps(v0, v1, 0x31));
            _mm256_storeu_ps(to + 24, _mm256_permute2f128_ps(v2, v3, 0x31));
        }
    }
    const float centre = weights[r];
    for (int x = whole; x < width; ++x) {
        const auto pair = [&](int k) { return Sum2(src.Row(y - k), src.Row(y + k), x); };
        float c = centre * static_cast<float>(src.Row(y)[x]);
        int i = 1;
        for (; i + 3 <= r; i += 4)
            c += (weights[r + i] * pair(i) + weights[r + i + 1] * pair(i + 1)) +
                 (weights[r + i + 2] * pair(i + 2) + weights[r + i + 3] * pair(i + 3));
        for (; i + 1 <= r; i += 2) c += weights[r + i] * pair(i) + weights[r + i + 1] * pair(i + 1);
        if (i <= r) c += weights[r + i] * pair(i);
        column[x] = c;
    }
}
#endif

#if defined(__AVX2__)
// Along the row in AVX2 vectors, 32 (or 8) columns at a time with every
// tap added in registers: the same operations in the same order as the
// loops below, column by column, on p[-r .. 31 + r] (7 + r); the radius
// fixed at compile time for the small ones (0: `radius`).
template <int kRadius>
TESSORAL_HOOD_INLINE void GaussianAlong32(const float* p, const float* weights, int radius, __m256* out) {
    const int r = kRadius > 0 ? kRadius : radius;
    const auto pair = [&](int k, int i) {
        return _mm256_add_ps(_mm256_loadu_ps(p + 8 * k - i), _mm256_loadu_ps(p + 8 * k + i));
    };
    const auto w = [&](int i) { return _mm256_set1_ps(weights[r + i]); };
    const __m256 centre = w(0);
    for (int k = 0; k < 4; ++k) out[k] = _mm256_mul_ps(centre, _mm256_loadu_ps(p + 8 * k));
    int i = 1;
    for (; i + 3 <= r; i += 4) {
        const __m256 w1 = w(i), w2 = w(i + 1), w3 = w(i + 2), w4 = w(i + 3);
        for (int k = 0; k < 4; ++k)
            out[k] = _mm256_add_ps(out[k], _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w1, pair(k, i)), _mm256_mul_ps(w2, pair(k, i + 1))),
                                                         _mm256_add_ps(_mm256_mul_ps(w3, pair(k, i + 2)),
                                                                       _mm256_mul_ps(w4, pair(k, i + 3)))));
    }
    for (; i + 1 <= r; i += 2) {
        const __m256 w1 = w(i), w2 = w(i + 1);
        for (int k = 0; k < 4; ++k)
            out[k] = _mm256_add_ps(out[k], _mm256_add_ps(_mm256_mul_ps(w1, pair(k, i)), _mm256_mul_ps(w2, pair(k, i + 1))));
    }
    if (i <= r) {
        const __m256 w1 = w(i);
        for (int k = 0; k < 4; ++k) out[k] = _mm256_add_ps(out[k], _mm256_mul_ps(w1, pair(k, i)));
    }
}

template <int kRadius = 0>
TESSORAL_HOOD_INLINE __m256 GaussianAlong8(const float* p, const float* weights, int radius) {
    const int r = kRadius > 0 ? kRadius : radius;
    const auto pair = [&](int i) { return _mm256_add_ps(_mm256_loadu_ps(p - i), _mm256_loadu_ps(p + i)); };
    const auto w = [&](int i) { return _mm256_set1_ps(weights[r + i]); };
    __m256 out = _mm256_mul_ps(w(0), _mm256_loadu_ps(p));
    int i = 1;
    for (; i + 3 <= r; i += 4)
        out = _mm256_add_ps(out, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w(i), pair(i)), _mm256_mul_ps(w(i + 1), pair(i + 1))),
                                               _mm256_add_ps(_mm256_mul_ps(w(i + 2), pair(i + 2)),
                                                             _mm256_mul_ps(w(i + 3), pair(i + 3)))));
    for (; i + 1 <= r; i += 2)
        out = _mm256_add_ps(out, _mm256_add_ps(_mm256_mul_ps(w(i), pair(i)), _mm256_mul_ps(w(i + 1), pair(i + 1))));
    if (i <= r) out = _mm256_add_ps(out, _mm256_mul_ps(w(i), pair(i)));
    return out;
}

// Along the padded row (row[-r .. width + r)), 32 columns at a time for a
// fixed radius, 16 otherwise: the values into `result`.
template <int kRadius>
TESSORAL_HOOD_INLINE void GaussianAlongRow(const float* row, float* result, int width, const float* weights, int r) {
    if constexpr (kRadius == 0) {
        // Sixteen at a time: the broadcast weights of a radius that is not
        // fixed cost less than four sums' registers.
        for (int x = 0;; x += 16) {
            if (x + 16 > width) x = width - 16;
            const __m256 a = GaussianAlong8(row + x, weights, r);
            const __m256 b = GaussianAlong8(row + x + 8, weights, r);
            _mm256_storeu_ps(result + x, a);
            _mm256_storeu_ps(result + x + 8, b);
            if (x + 16 >= width) break;
        }
        return;
    }
    for (int x = 0;; x += 32) {
        if (x + 32 > width) x = width - 32;  // the last columns again, to the same values
        __m256 v[4];
        GaussianAlong32<kRadius>(row + x, weights, r, v);
        for (int k = 0; k < 4; ++k) _mm256_storeu_ps(result + x + 8 * k, v[k]);
        if (x + 32 >= width) break;
    }
}
#endif

TESSORAL_HOOD_INLINE void GaussianLoop(const Band& band, const float* weights, int size, GaussianFinish finish,
                                       void* context) {
    const Source& src = band.source;
    const int width = src.width;
    const int r = size / 2;
    const std::size_t stride = AlignUp(static_cast<std::size_t>(width + 2 * r));
    auto* const column = static_cast<float*>(band.scratch);
    float* const padded = column + stride;
    float* const result = padded + stride;
    const float centre = weights[r];
#if defined(__AVX2__)
    if (width >= 32) {
        // Down the columns straight into the padded row, then along it
        // into the values without a row in between.
        float* const row = padded + r;
        for (int y = band.y0; y < band.y1; ++y) {
            GaussianDownAvx2(row, src, y, weights, r);
            for (int x = -r; x < 0; ++x) row[x] = row[src.Column(x)];
            for (int x = width; x < width + r; ++x) row[x] = row[src.Column(x)];
            switch (r) {
            case 1: GaussianAlongRow<1>(row, result, width, weights, r); break;
            case 2: GaussianAlongRow<2>(row, result, width, weights, r); break;
            case 3: GaussianAlongRow<3>(row, result, width, weights, r); break;
            case 4: GaussianAlongRow<4>(row, result, width, weights, r); break;
            case 5: GaussianAlongRow<5>(row, result, width, weights, r); break;
            case 6: GaussianAlongRow<6>(row, result, width, weights, r); break;
            case 7: GaussianAlongRow<7>(row, result, width, weights, r); break;
            case 8: GaussianAlongRow<8>(row, result, width, weights, r); break;
            default: GaussianAlongRow<0>(row, result, width, weights, r); break;
            }
            finish(context, result, src.Row(y), band.out[y]);
        }
        return;
    }
#endif
    for (int y = band.y0; y < band.y1; ++y) {
        GaussianDown(column, src, y, weights, r);
        Extend(padded, column, src, r);
        for (int start = 0; start < width; start += kGaussianBlock) {
            const int n = width - start < kGaussianBlock ? width - start : kGaussianBlock;
            float* __restrict const out = result + start;
            const float* const p = padded + r + start;
            for (int x = 0; x < n; ++x) out[x] = centre * p[x];
            int i = 1;
            for (; i + 3 <= r; i += 4) {
                const float w1 = weights[r + i], w2 = weights[r + i + 1], w3 = weights[r + i + 2],
                            w4 = weights[r + i + 3];
                for (int x = 0; x < n; ++x)
                    out[x] += (w1 * (p[x - i] + p[x + i]) + w2 * (p[x - i - 1] + p[x + i + 1])) +
                              (w3 * (p[x - i - 2] + p[x + i + 2]) + w4 * (p[x - i - 3] + p[x + i + 3]));
            }
            for (; i + 1 <= r; i += 2) {
                const float w1 = weights[r + i], w2 = weights[r + i + 1];
                const float* const l1 = p - i;
                const float* const r1 = p + i;
                const float* const l2 = p - i - 1;
                const float* const r2 = p + i + 1;
                for (int x = 0; x < n; ++x) out[x] += w1 * (l1[x] + r1[x]) + w2 * (l2[x] + r2[x]);
            }
            if (i <= r) {
                const float w1 = weights[r + i];
                const float* const l1 = p - i;
                const float* const r1 = p + i;
                for (int x = 0; x < n; ++x) out[x] += w1 * (l1[x] + r1[x]);
            }
        }
        finish(context, result, src.Row(y), band.out[y]);
    }
}

// The rounded Gaussian in whole numbers, with the weights W[-r .. r] of
// GaussianFixedWeights (W[i] = W[-i], at most 32767, summing to 2^bits,
// bits 14 to 16): down the columns, c = sum W[i] v(y + i) exactly, kept as
// C = round(c / 2^(bits - 7)) (the column in 1/128 level, at most 32640:
// 16 bits); along the row, h = sum W[j] C(x + j) exactly (below 2^31), and
// the level round(h / 2^(bits + 7)), halves up. Sums of whole numbers in
// any order are the same, so every form gives the same bytes whatever its
// order; the vectors' multiply-adds of 16-bit pairs give these sums.
// The taps beyond the last weight that is not 0 are left out.
constexpr int kColumnBits = 7;
constexpr int kMostRadius = 49;  // of a window of 99

// Down the columns of row y, columns [x0, x1), into to[x0 .. x1).
TESSORAL_HOOD_INLINE void FixedDown(std::uint16_t* to, const Source& src, int y, const std::int16_t* w, int r,
                                    int bits, int x0, int x1) {
    const int shift = bits - kColumnBits;
    const std::uint32_t half = std::uint32_t{1} << (shift - 1);
    for (int start = x0; start < x1; start += kGaussianBlock) {
        const int n = x1 - start < kGaussianBlock ? x1 - start : kGaussianBlock;
        // Products of 16-bit numbers, which a vector form takes as such.
        std::int32_t sums[kGaussianBlock];
        std::int16_t pairs[kGaussianBlock];
        const std::uint8_t* const mid = src.Row(y) + start;
        const std::int16_t centre = w[0];
        for (int x = 0; x < n; ++x) pairs[x] = mid[x];
        for (int x = 0; x < n; ++x) sums[x] = centre * pairs[x];
        for (int i = 1; i <= r; ++i) {
            const std::uint8_t* __restrict const a = src.Row(y - i) + start;
            const std::uint8_t* __restrict const b = src.Row(y + i) + start;
            const std::int16_t wi = w[i];
            for (int x = 0; x < n; ++x) pairs[x] = static_cast<std::int16_t>(a[x] + b[x]);
            for (int x = 0; x < n; ++x) sums[x] += wi * pairs[x];
        }
        std::uint16_t* __restrict const out = to + start;
        for (int x = 0; x < n; ++x) out[x] = static_cast<std::uint16_t>((static_cast<std::uint32_t>(sums[x]) + half) >> shift);
    }
}

// Along the row, columns [x0, x1): p[x .. x + 2r] are the columns under
// the window of x.
TESSORAL_HOOD_INLINE void FixedAlong(std::uint8_t* out, const std::uint16_t* p, const std::int16_t* w, int r,
                                     int bits, int x0, int x1) {
    const int shift = bits + kColumnBits;
    const std::uint32_t half = std::uint32_t{1} << (shift - 1);
    for (int start = x0; start < x1; start += kGaussianBlock) {
        const int n = x1 - start < kGaussianBlock ? x1 - start : kGaussianBlock;
        // The columns (at most 32640) and the weights as 16-bit numbers.
        std::int32_t sums[kGaussianBlock];
        for (int x = 0; x < n; ++x) sums[x] = 0;
        for (int t = -r; t <= r; ++t) {
            const auto* __restrict const q = reinterpret_cast<const std::int16_t*>(p + start + r + t);
            const std::int16_t wt = w[t < 0 ? -t : t];
            for (int x = 0; x < n; ++x) sums[x] += wt * q[x];
        }
        std::uint8_t* __restrict const to = out + start;
        for (int x = 0; x < n; ++x) to[x] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(sums[x]) + half) >> shift);
    }
}

#if defined(__AVX2__)
// The weights of two taps as one 32-bit lane of 16-bit pairs, the first's
// below, for the multiply-adds.
TESSORAL_HOOD_INLINE std::uint32_t FixedPair(int first, int second) {
    return static_cast<std::uint32_t>(first) | static_cast<std::uint32_t>(second) << 16;
}

// a[x] + b[x] of 32 columns in 16 bits: the columns 0-7 and 16-23 in `lo`,
// 8-15 and 24-31 in `hi`.
TESSORAL_HOOD_INLINE void FixedPairSums(const std::uint8_t* a, const std::uint8_t* b, __m256i& lo, __m256i& hi) {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(u, v), ones);
    hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(u, v), ones);
}

// sums += the pairs of weights wp x (p, q) for the 16-bit values p and q
// of 32 columns in the order above: 32-bit sums of the columns 0-3 and
// 16-19, 4-7 and 20-23, 8-11 and 24-27, 12-15 and 28-31.
TESSORAL_HOOD_INLINE void FixedMultiplyAdd(__m256i* sums, __m256i plo, __m256i phi, __m256i qlo, __m256i qhi,
                                           __m256i wp) {
    sums[0] = _mm256_add_epi32(sums[0], _mm256_madd_epi16(_mm256_unpacklo_epi16(plo, qlo), wp));
    sums[1] = _mm256_add_epi32(sums[1], _mm256_madd_epi16(_mm256_unpackhi_epi16(plo, qlo), wp));
    sums[2] = _mm256_add_epi32(sums[2], _mm256_madd_epi16(_mm256_unpacklo_epi16(phi, qhi), wp));
    sums[3] = _mm256_add_epi32(sums[3], _mm256_madd_epi16(_mm256_unpackhi_epi16(phi, qhi), wp));
}

// FixedDown in AVX2 vectors, 32 columns at a time (the last 32 columns of
// the row again where the width is no whole number of 32), two taps to
// each multiply-add: the pairs a + b of the rows i above and below, the
// centre as v + v with half its weight (2^bits and the sides' weights are
// even, so the centre's is too), and past the radius the centre row again
// with weight 0. Over a block of columns, the sums take a few taps at a
// time in registers, then wait in `held` for the next few: rows 2^13 bytes
// apart fall in the same set of the nearest cache, which holds only a few.
constexpr int kFixedTapsAtOnce = 4;  // the taps of a pass over a block: 8 rows
constexpr int kFixedBlock = 2048;    // columns

TESSORAL_HOOD_INLINE void FixedDownAvx2(std::uint16_t* to, const Source& src, int y, const std::int16_t* w, int r,
                                        int bits) {
    const int width = src.width;
    const int taps = (r + kFixedTapsAtOnce) / kFixedTapsAtOnce * kFixedTapsAtOnce;  // r + 1, rounded up
    const std::uint8_t* rows[2 * (kMostRadius + kFixedTapsAtOnce)];  // rows[2i], rows[2i + 1]: tap i
    std::uint32_t pairs[(kMostRadius + kFixedTapsAtOnce) / 2];       // the weights of taps 2m and 2m + 1
    const auto weight = [&](int i) { return i == 0 ? w[0] / 2 : i <= r ? w[i] : 0; };
    for (int i = 0; i < taps; ++i) {
        rows[2 * i] = src.Row(i == 0 || i > r ? y : y - i);
        rows[2 * i + 1] = src.Row(i == 0 || i > r ? y : y + i);
        if (i % 2 == 0) pairs[i / 2] = FixedPair(weight(i), weight(i + 1));
    }
    // The row the next row's window brings in, asked for ahead of its use
    // (see FetchRow), a little at a time in the first pass.
    const std::uint8_t* const next = y + r + 1 < src.height + src.pad ? src.Row(y + r + 1) : rows[0];
    const __m128i shift = _mm_cvtsi32_si128(bits - kColumnBits);
    const __m256i half = _mm256_set1_epi32(1 << (bits - kColumnBits - 1));
    alignas(32) std::uint32_t held[kFixedBlock];
    auto* const sums = reinterpret_cast<__m256i*>(held);
    for (int start = 0; start < width; start += kFixedBlock) {
        const int end = width - start < kFixedBlock ? width : start + kFixedBlock;
        for (int first = 0; first < taps; first += kFixedTapsAtOnce) {
            const std::uint8_t* const* const t = rows + 2 * first;
            __m256i wp[kFixedTapsAtOnce / 2];
            for (int k = 0; k < kFixedTapsAtOnce / 2; ++k) wp[k] = _mm256_set1_epi32(static_cast<int>(pairs[first / 2 + k]));
            const bool last = first + kFixedTapsAtOnce >= taps;
            for (int x = start, c = 0;; x += 32, c += 4) {
                if (x + 32 > end) x = end - 32;
                __m256i s[4];
                if (first > 0) {
                    for (int k = 0; k < 4; ++k) s[k] = _mm256_load_si256(sums + c + k);
                } else {
                    for (int k = 0; k < 4; ++k) s[k] = _mm256_setzero_si256();
                    __builtin_prefetch(next + x);
                }
#pragma GCC unroll 8
                for (int k = 0; k < kFixedTapsAtOnce; k += 2) {
                    __m256i lo0, hi0, lo1, hi1;
                    FixedPairSums(t[2 * k] + x, t[2 * k + 1] + x, lo0, hi0);
                    FixedPairSums(t[2 * k + 2] + x, t[2 * k + 3] + x, lo1, hi1);
                    FixedMultiplyAdd(s, lo0, hi0, lo1, hi1, wp[k / 2]);
                }
                if (last) {
                    __m256i v[4];
                    for (int k = 0; k < 4; ++k) v[k] = _mm256_srl_epi32(_mm256_add_epi32(s[k], half), shift);
                    const __m256i a = _mm256_packus_epi32(v[0], v[1]);  // the columns 0-7 and 16-23
                    const __m256i b = _mm256_packus_epi32(v[2], v[3]);  // 8-15 and 24-31
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), _mm256_permute2x128_si256(a, b, 0x20));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x + 16), _mm256_permute2x128_si256(a, b, 0x31));
                } else {
                    for (int k = 0; k < 4; ++k) _mm256_store_si256(sums + c + k, s[k]);
                }
                if (x + 32 >= end) break;
            }
        }
    }
}

// FixedAlong in AVX2 vectors, 32 columns at a time: the taps t and t + 1
// of the even columns are one 32-bit lane of 16 columns read from t on,
// those of the odd columns read from t + 1 on, so that each multiply-add
// takes two taps of eight columns. Reads p[width + 2r], which the weight 0
// multiplies. pairs[m]: the weights of the taps 2m - r and 2m + 1 - r.
TESSORAL_HOOD_INLINE void FixedAlongAvx2(std::uint8_t* out, const std::uint16_t* p, const std::uint32_t* pairs, int r,
                                         int bits, int width) {
    const int shift = bits + kColumnBits;
    const __m128i evenShift = _mm_cvtsi32_si128(shift);
    const __m128i oddShift = _mm_cvtsi32_si128(shift - 16);  // the odd column's level in the upper half
    const __m256i half = _mm256_set1_epi32(1 << (shift - 1));
    const auto at = [](const std::uint16_t* q) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)); };
    for (int x = 0;; x += 32) {
        if (x + 32 > width) x = width - 32;
        __m256i even0 = _mm256_setzero_si256(), odd0 = even0, even1 = even0, odd1 = even0;
        for (int m = 0; m <= r; ++m) {
            const __m256i wp = _mm256_set1_epi32(static_cast<int>(pairs[m]));
            const std::uint16_t* const k = p + x + 2 * m;
            even0 = _mm256_add_epi32(even0, _mm256_madd_epi16(at(k), wp));
            odd0 = _mm256_add_epi32(odd0, _mm256_madd_epi16(at(k + 1), wp));
            even1 = _mm256_add_epi32(even1, _mm256_madd_epi16(at(k + 16), wp));
            odd1 = _mm256_add_epi32(odd1, _mm256_madd_epi16(at(k + 17), wp));
        }
        const auto levels = [&](__m256i even, __m256i odd) {
            return _mm256_blend_epi16(_mm256_srl_epi32(_mm256_add_epi32(even, half), evenShift),
                                      _mm256_srl_epi32(_mm256_add_epi32(odd, half), oddShift), 0xAA);
        };
        const __m256i bytes = _mm256_packus_epi16(levels(even0, odd0), levels(even1, odd1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute4x64_epi64(bytes, 0xD8));
        if (x + 32 >= width) break;
    }
}
#endif

// `weights` holds W[-R .. R] for R = size / 2.
TESSORAL_HOOD_INLINE void GaussianFixedLoop(const Band& band, const std::int16_t* weights, int size, int bits) {
    const Source& src = band.source;
    const int width = src.width;
    const std::int16_t* const w = weights + size / 2;  // w[i] = W[i] = W[-i]
    int r = size / 2;
    while (r > 0 && w[r] == 0) --r;
    auto* const padded = static_cast<std::uint16_t*>(band.scratch);  // C(x) at padded[x + r]
    std::uint16_t* const row = padded + r;
    padded[width + 2 * r] = 0;
#if defined(__AVX2__)
    std::uint32_t pairs[kMostRadius + 1];  // along the row, as FixedAlongAvx2 takes them
    for (int m = 0; m <= r; ++m) {
        const int t = 2 * m - r;
        pairs[m] = FixedPair(w[t < 0 ? -t : t], t + 1 <= r ? w[t + 1 < 0 ? -t - 1 : t + 1] : 0);
    }
#endif
    for (int y = band.y0; y < band.y1; ++y) {
#if defined(__AVX2__)
        if (width >= 32) {
            FixedDownAvx2(row, src, y, w, r, bits);
        } else {
            FixedDown(row, src, y, w, r, bits, 0, width);
        }
#else
        FetchRow(src, y + r + 1);
        FixedDown(row, src, y, w, r, bits, 0, width);
#endif
        for (int x = -r; x < 0; ++x) row[x] = row[src.Column(x)];
        for (int x = width; x < width + r; ++x) row[x] = row[src.Column(x)];
#if defined(__AVX2__)
        if (width >= 32) {
            FixedAlongAvx2(band.out[y], padded, pairs, r, bits, width);
            continue;
        }
#endif
        FixedAlong(band.out[y], padded, w, r, bits, 0, width);
    }
}

// ------------------------------------------------------ Minimum, maximum

template <bool kMaximum>
TESSORAL_HOOD_INLINE std::uint8_t Pick(std::uint8_t a, std::uint8_t b) {
    if constexpr (kMaximum) {
        return a > b ? a : b;
    } else {
        return a < b ? a : b;
    }
}

// The extreme of each column over `count` rows starting at `first`, and
// so on: whole rows at a time.
template <bool kMaximum>
TESSORAL_HOOD_INLINE void PickRows(std::uint8_t* __restrict to, const std::uint8_t* __restrict a,
                                   const std::uint8_t* __restrict b, int width) {
    for (int x = 0; x < width; ++x) to[x] = Pick<kMaximum>(a[x], b[x]);
}

// Van Herk and Gil-Werman's extremes, down the columns and along the rows.
// Down: the rows from y0 - r on in blocks of `size`; for each block the
// extremes from each row to the block's end (suffix) and from the next
// block's start to each row (prefix); the window of rows [a, a + size) is
// the suffix at a and the prefix that ends at a + size - 1, or one whole
// block. Along: the extremes of runs of 1, 2, 4, ... values by doubling,
// and the window the two runs of the largest such length that cover it.
template <bool kMaximum>
TESSORAL_HOOD_INLINE void ExtremeLoop(const Band& band, int size) {
    const Source& src = band.source;
    const int width = src.width;
    const int r = size / 2;
    const int n = width + 2 * r;
    const std::size_t stride = AlignUp(static_cast<std::size_t>(n));
    auto* const column = static_cast<std::uint8_t*>(band.scratch);
    std::uint8_t* const runs = column + stride;       // the runs of one length
    std::uint8_t* const longer = runs + stride;       // those of twice the length
    std::uint8_t* const suffix = longer + stride;     // size rows
    std::uint8_t* const prefix = suffix + static_cast<std::size_t>(size) * stride;  // size rows
    const auto suffixRow = [&](int i) { return suffix + static_cast<std::size_t>(i) * stride; };
    const auto prefixRow = [&](int i) { return prefix + static_cast<std::size_t>(i) * stride; };
    if (size == 3) {
        // Three rows and three columns directly.
        for (int y = band.y0; y < band.y1; ++y) {
            PickRows<kMaximum>(column, src.Row(y - 1), src.Row(y), width);
            PickRows<kMaximum>(longer, column, src.Row(y + 1), width);
            Extend(runs, longer, src, 1);
            PickRows<kMaximum>(column, runs, runs + 1, width);
            PickRows<kMaximum>(band.out[y], column, runs + 2, width);
        }
        return;
    }
    const int base = band.y0 - r;
    const int last = band.y1 - 1 + r;  // the last row any window of the band reads
    const auto copyRow = [&](std::uint8_t* to, int y) { std::memcpy(to, src.Row(y), static_cast<std::size_t>(width)); };
    // The suffixes of the block that starts at row `start`.
    const auto suffixes = [&](int start) {
        int end = start + size - 1;
        if (end > last) end = last;
        copyRow(suffixRow(end - start), end);
        for (int i = end - start - 1; i >= 0; --i) PickRows<kMaximum>(suffixRow(i), suffixRow(i + 1), src.Row(start + i), width);
    };
    suffixes(base);
    for (int block = 0;; ++block) {
        const int start = base + block * size;
        const int next = start + size;
        // The prefixes of the next block, as far as the band reads.
        const int prefixes = next + size - 1 <= last ? size - 1 : last - next + 1;
        if (prefixes > 0) {
            copyRow(prefixRow(0), next);
            for (int i = 1; i < prefixes; ++i) PickRows<kMaximum>(prefixRow(i), prefixRow(i - 1), src.Row(next + i), width);
        }
        for (int o = 0; o < size; ++o) {
            const int y = band.y0 + block * size + o;
            if (y >= band.y1) return;
            const std::uint8_t* col = suffixRow(0);
            if (o > 0) {
                PickRows<kMaximum>(column, suffixRow(o), prefixRow(o - 1), width);
                col = column;
            }
            // Along the row: runs of length 1 are the values themselves.
            Extend(runs, col, src, r);
            std::uint8_t* from = runs;
            std::uint8_t* to = longer;
            int length = 1;
            while (2 * length <= size) {
                const std::uint8_t* const ahead = from + length;
                const int count = n - 2 * length + 1;
                for (int x = 0; x < count; ++x) to[x] = Pick<kMaximum>(from[x], ahead[x]);
                std::uint8_t* const t = from;
                from = to;
                to = t;
                length *= 2;
            }
            std::uint8_t* const out = band.out[y];
            const std::uint8_t* const tail = from + (size - length);
            for (int x = 0; x < width; ++x) out[x] = Pick<kMaximum>(from[x], tail[x]);
        }
        suffixes(next);  // the band has rows left, and they start in this block
    }
}

// ---------------------------------------------------------------- Median

constexpr int kLevels = 256;
constexpr int kCoarse = 16;

// Perreault and Hebert's constant-time median: a histogram per column of
// the window's rows, moved down a row by taking one pixel out and one in; a
// histogram of the window moved along the row by adding the column that
// comes in and taking out the one that leaves. The window's histogram has
// two levels: 16 coarse bins kept at every pixel, and 256 fine ones brought
// up to date, 16 at a time, only where the median falls.
// 16 counts: to += from, and to += in - gone (the buffers apart).
TESSORAL_HOOD_INLINE void Add16(std::uint16_t* __restrict to, const std::uint16_t* __restrict from) {
    for (int k = 0; k < kCoarse; ++k) to[k] = static_cast<std::uint16_t>(to[k] + from[k]);
}
TESSORAL_HOOD_INLINE void Step16(std::uint16_t* __restrict to, const std::uint16_t* __restrict in,
                                 const std::uint16_t* __restrict gone) {
    for (int k = 0; k < kCoarse; ++k) to[k] = static_cast<std::uint16_t>(to[k] + in[k] - gone[k]);
}

// The columns of one strip of a median band: wide images are worked on in
// strips of about this many columns, so that the strip's column histograms
// stay in the processor's nearer caches.
constexpr int kMedianStrip = 768;

// The strips of `width` columns: 1 for narrow images.
TESSORAL_HOOD_INLINE int MedianStrips(int width) { return width >= 2 * kMedianStrip ? width / kMedianStrip : 1; }

TESSORAL_HOOD_INLINE void MedianLoop(const Band& band, int size) {
    const Source& src = band.source;
    const int width = src.width;
    const int r = size / 2;
    const int rank = size * size / 2;  // the middle of size^2 values, from 0
    const int strips = MedianStrips(width);
    // The most columns a strip's histograms cover: its own and r each side.
    const int most = (width + strips - 1) / strips + 2 * r;
    const std::size_t held = static_cast<std::size_t>(most < width ? most : width);
    auto* const fineColumns = static_cast<std::uint16_t*>(band.scratch);
    std::uint16_t* const coarseColumns = fineColumns + held * kLevels;
    std::uint16_t* const fine = coarseColumns + held * kCoarse;
    std::uint16_t* const coarse = fine + kLevels;
    int* const updated = reinterpret_cast<int*>(coarse + kCoarse);  // the x each fine segment holds

    for (int strip = 0; strip < strips; ++strip) {
        const int x0 = static_cast<int>(static_cast<long>(width) * strip / strips);
        const int x1 = static_cast<int>(static_cast<long>(width) * (strip + 1) / strips);
        // The image columns [lo, hi) the strip's windows read (the border
        // rule maps the columns past an edge to columns within r of it).
        const int lo = x0 - r > 0 ? x0 - r : 0;
        const int hi = x1 + r < width ? x1 + r : width;
        const auto count = static_cast<std::size_t>(hi - lo);
        std::memset(fineColumns, 0, count * kLevels * sizeof(std::uint16_t));
        std::memset(coarseColumns, 0, count * kCoarse * sizeof(std::uint16_t));
        for (int i = -r; i <= r; ++i) {
            const std::uint8_t* const row = src.Row(band.y0 + i) + lo;
            for (std::size_t c = 0; c < count; ++c) {
                ++fineColumns[c * kLevels + row[c]];
                ++coarseColumns[c * kCoarse + (row[c] >> 4)];
            }
        }
        // The strip's column of each x its windows reach, [x0 - r - 1,
        // x1 + r], as an index into its histograms.
        int* const local = updated + kCoarse;
        const int first = x0 - r - 1;
        for (int x = first; x <= x1 + r; ++x) local[x - first] = x < -src.pad || x >= width + src.pad ? 0 : src.Column(x) - lo;
        const int* const at0 = local - first;  // at0[x]: the index of column x
        std::uint16_t* const fineAt = fineColumns;
        std::uint16_t* const coarseAt = coarseColumns;
#define TESSORAL_FINE_OF(x) (fineAt + static_cast<std::size_t>(at0[x]) * kLevels)
#define TESSORAL_COARSE_OF(x) (coarseAt + static_cast<std::size_t>(at0[x]) * kCoarse)
        for (int y = band.y0; y < band.y1; ++y) {
            if (y > band.y0) {
                const std::uint8_t* const add = src.Row(y + r) + lo;
                const std::uint8_t* const sub = src.Row(y - r - 1) + lo;
                for (std::size_t c = 0; c < count; ++c) {
                    std::uint16_t* const f = fineColumns + c * kLevels;
                    std::uint16_t* const k = coarseColumns + c * kCoarse;
                    --f[sub[c]];
                    --k[sub[c] >> 4];
                    ++f[add[c]];
                    ++k[add[c] >> 4];
                }
            }
            for (int b = 0; b < kCoarse; ++b) coarse[b] = 0;
            for (int i = -r; i <= r; ++i) {
                Add16(coarse, TESSORAL_COARSE_OF(x0 + i));
            }
            for (int b = 0; b < kCoarse; ++b) updated[b] = x0 - (size + 2);  // none is up to date
            std::uint8_t* const out = band.out[y];
            for (int x = x0;; ++x) {
                int b = 0;
                int below = 0;
                while (below + coarse[b] <= rank) below += coarse[b++];
                std::uint16_t* const segment = fine + b * kCoarse;
                if (x - updated[b] > size) {
                    for (int k = 0; k < kCoarse; ++k) segment[k] = 0;
                    for (int i = -r; i <= r; ++i) Add16(segment, TESSORAL_FINE_OF(x + i) + b * kCoarse);
                } else {
                    for (int at = updated[b] + 1; at <= x; ++at) {
                        const std::uint16_t* const in = TESSORAL_FINE_OF(at + r) + b * kCoarse;
                        const std::uint16_t* const gone = TESSORAL_FINE_OF(at - r - 1) + b * kCoarse;
                        Step16(segment, in, gone);
                    }
                }
                updated[b] = x;
                int level = b * kCoarse;
                {
                    int total = below;
                    for (int k = 0; k < kCoarse; ++k) {
                        total += segment[k];
                        level += total <= rank ? 1 : 0;
                    }
                }
                out[x] = static_cast<std::uint8_t>(level);
                if (x + 1 >= x1) break;
                const std::uint16_t* const in = TESSORAL_COARSE_OF(x + 1 + r);
                const std::uint16_t* const gone = TESSORAL_COARSE_OF(x - r);
                Step16(coarse, in, gone);
            }
        }
    }
}

#undef TESSORAL_FINE_OF
#undef TESSORAL_COARSE_OF

#if defined(__SSE2__)
// The same median in the form's vectors, with byte counts per column: a
// column of the window holds at most kMostFilterSize (99) values, so each
// of its 256 fine and 16 coarse counts fits in a byte, and the counts of
// the window (at most 99^2) in 16 bits. The fine counts are laid out by
// segment (the 16 levels of one coarse bin), then by column, so that moving
// a segment of the window along the row reads memory in order. Each pixel
// of the row then costs one step of the 16 coarse counts, in a register,
// one step of each segment where the median fell in the last
// kMedianHotPixels pixels, the running totals of the coarse counts to find
// the coarse bin, and those of its segment. A segment where the median
// falls anew is first brought up to this pixel step by step, or summed
// afresh where it is far behind. Only that rare case branches on the
// pixel's levels: bringing each segment up to date only where the median
// falls would, on noise, branch unforeseeably at nearly every pixel.

// 16 counts of 16 bits: one AVX2 vector or two SSE2 halves.
struct Counts16 {
#if defined(__AVX2__)
    __m256i v;
#else
    __m128i lo, hi;
#endif
};

TESSORAL_HOOD_INLINE Counts16 NoCounts() {
#if defined(__AVX2__)
    return {_mm256_setzero_si256()};
#else
    return {_mm_setzero_si128(), _mm_setzero_si128()};
#endif
}

// c += the 16 byte counts at p.
TESSORAL_HOOD_INLINE void AddCounts(Counts16& c, const std::uint8_t* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
#if defined(__AVX2__)
    c.v = _mm256_add_epi16(c.v, _mm256_cvtepu8_epi16(bytes));
#else
    const __m128i zero = _mm_setzero_si128();
    c.lo = _mm_add_epi16(c.lo, _mm_unpacklo_epi8(bytes, zero));
    c.hi = _mm_add_epi16(c.hi, _mm_unpackhi_epi8(bytes, zero));
#endif
}

// c += in - gone, byte counts of one column each: their difference is
// within -99 to 99, a signed byte.
TESSORAL_HOOD_INLINE void StepCounts(Counts16& c, const std::uint8_t* in, const std::uint8_t* gone) {
    const __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(gone)));
#if defined(__AVX2__)
    c.v = _mm256_add_epi16(c.v, _mm256_cvtepi8_epi16(d));
#else
    const __m128i sign = _mm_cmpgt_epi8(_mm_setzero_si128(), d);
    c.lo = _mm_add_epi16(c.lo, _mm_unpacklo_epi8(d, sign));
    c.hi = _mm_add_epi16(c.hi, _mm_unpackhi_epi8(d, sign));
#endif
}

// How many of the 16 running totals (the first count, the first two, ...)
// are at most `rank` (rank below the total of all 16, so 0 to 15): the bin
// where the value of that rank falls. With `before`, also the total of the
// counts before that bin.
TESSORAL_HOOD_INLINE int BinOfRank(const Counts16& c, int rank, int* before) {
#if defined(__AVX2__)
    __m256i p = c.v;
    p = _mm256_add_epi16(p, _mm256_slli_si256(p, 2));
    p = _mm256_add_epi16(p, _mm256_slli_si256(p, 4));
    p = _mm256_add_epi16(p, _mm256_slli_si256(p, 8));
    // The low half's total (its last count) added to every count of the high half.
    const __m256i low = _mm256_permute2x128_si256(p, p, 0x08);
    p = _mm256_add_epi16(p, _mm256_shuffle_epi8(low, _mm256_set1_epi16(0x0F0E)));
    const __m256i within = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(rank + 1)), p);
    const auto bits = static_cast<unsigned>(_mm256_movemask_epi8(within));
    const int bin = __builtin_ctz(~bits) / 2;
    if (before) {
        alignas(32) std::uint16_t totals[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(totals), _mm256_sub_epi16(p, c.v));
        *before = totals[bin];
    }
#else
    __m128i lo = c.lo;
    lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 2));
    lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 4));
    lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 8));
    __m128i hi = c.hi;
    hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 2));
    hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 4));
    hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 8));
    hi = _mm_add_epi16(hi, _mm_shuffle_epi32(_mm_shufflehi_epi16(lo, 0xFF), 0xFF));
    const __m128i most = _mm_set1_epi16(static_cast<short>(rank + 1));
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(most, lo))) |
                      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(most, hi))) << 16;
    const int bin = __builtin_ctz(~bits) / 2;
    if (before) {
        alignas(16) std::uint16_t totals[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(totals), _mm_sub_epi16(lo, c.lo));
        _mm_store_si128(reinterpret_cast<__m128i*>(totals + 8), _mm_sub_epi16(hi, c.hi));
        *before = totals[bin];
    }
#endif
    return bin;
}

// The columns of one strip of the vector form's median band (fewer bytes a
// column than the scalar form's, so wider strips stay in the second-level
// cache).
constexpr int kMedianVectorStrip = 1024;
// The pixels over which a segment where the median no longer falls stays
// among those kept up to date.
constexpr int kMedianHotPixels = 32;

TESSORAL_HOOD_INLINE int MedianVectorStrips(int width) {
    return width >= 2 * kMedianVectorStrip ? width / kMedianVectorStrip : 1;
}

// The columns a strip's histograms cover, and the scratch bytes of a band.
TESSORAL_HOOD_INLINE std::size_t MedianVectorHeld(int width, int size) {
    const int strips = MedianVectorStrips(width);
    const int most = (width + strips - 1) / strips + 2 * (size / 2);
    return static_cast<std::size_t>(most < width ? most : width);
}
TESSORAL_HOOD_INLINE std::size_t MedianVectorScratch(int width, int size) {
    const int strips = MedianVectorStrips(width);
    const std::size_t reached = static_cast<std::size_t>((width + strips - 1) / strips + 2 * (size / 2) + 2);
    return MedianVectorHeld(width, size) * (kLevels + kCoarse) + 4 * (reached + kLevels) + 64;
}

TESSORAL_HOOD_INLINE void MedianVectorLoop(const Band& band, int size) {
    const Source& src = band.source;
    const int width = src.width;
    const int r = size / 2;
    const int rank = size * size / 2;
    const int strips = MedianVectorStrips(width);
    const std::size_t held = MedianVectorHeld(width, size);
    const std::size_t segmentBytes = held * kCoarse;  // one segment of every column
    auto* const fineColumns = static_cast<std::uint8_t*>(band.scratch);
    std::uint8_t* const coarseColumns = fineColumns + held * kLevels;
    // Where level v of column c counts: fine[spot[v] + 16 c]; the strip's
    // column of each x its windows reach, times 16.
    auto* const spot = reinterpret_cast<std::uint32_t*>(coarseColumns + held * kCoarse);
    auto* const local = reinterpret_cast<int*>(spot + kLevels);
    for (int v = 0; v < kLevels; ++v)
        spot[v] = static_cast<std::uint32_t>(static_cast<std::size_t>(v >> 4) * segmentBytes + (v & 15));
    // A segment afresh costs `size` sums, bringing it up to date two reads a
    // step: beyond this many steps behind, it is summed afresh.
    const int farBehind = (size + 1) / 2;
    Counts16 fine[kCoarse];
    int updated[kCoarse];

    for (int strip = 0; strip < strips; ++strip) {
        const int x0 = static_cast<int>(static_cast<long>(width) * strip / strips);
        const int x1 = static_cast<int>(static_cast<long>(width) * (strip + 1) / strips);
        const int lo = x0 - r > 0 ? x0 - r : 0;
        const int hi = x1 + r < width ? x1 + r : width;
        const int count = hi - lo;
        std::memset(fineColumns, 0, held * kLevels);
        std::memset(coarseColumns, 0, static_cast<std::size_t>(count) * kCoarse);
        for (int i = -r; i <= r; ++i) {
            const std::uint8_t* const row = src.Row(band.y0 + i) + lo;
            for (int c = 0; c < count; ++c) {
                ++fineColumns[spot[row[c]] + 16 * static_cast<std::uint32_t>(c)];
                ++coarseColumns[16 * c + (row[c] >> 4)];
            }
        }
        const int first = x0 - r - 1;
        for (int x = first; x <= x1 + r; ++x)
            local[x - first] = 16 * (x < -src.pad || x >= width + src.pad ? 0 : src.Column(x) - lo);
        const int* const at = local - first;  // at[x]: 16 times the index of column x
        for (int y = band.y0; y < band.y1; ++y) {
            if (y > band.y0) {
                const std::uint8_t* const add = src.Row(y + r) + lo;
                const std::uint8_t* const sub = src.Row(y - r - 1) + lo;
                for (int c = 0; c < count; ++c) {
                    const unsigned gone = sub[c];
                    const unsigned in = add[c];
                    const auto column = 16 * static_cast<std::uint32_t>(c);
                    --fineColumns[spot[gone] + column];
                    ++fineColumns[spot[in] + column];
                    --coarseColumns[column + (gone >> 4)];
                    ++coarseColumns[column + (in >> 4)];
                }
            }
            Counts16 coarse = NoCounts();
            for (int i = -r; i <= r; ++i) AddCounts(coarse, coarseColumns + at[x0 + i]);
            for (int b = 0; b < kCoarse; ++b) updated[b] = x0 - size - 2;  // none is up to date
            // The segments kept up to date at every pixel (bits by bin): those
            // where the median fell in the last kMedianHotPixels pixels. The
            // rest are brought up to date where the median falls in them.
            unsigned hot = 0;
            unsigned used = 0;
            int phase = 0;
            std::uint8_t* const out = band.out[y];
            for (int x = x0; x < x1; ++x) {
                if (x > x0) {
                    const int in = at[x + r];
                    const int gone = at[x - r - 1];
                    StepCounts(coarse, coarseColumns + in, coarseColumns + gone);
                    for (unsigned m = hot; m != 0; m &= m - 1) {
                        const int b = __builtin_ctz(m);
                        const std::uint8_t* const segment = fineColumns + static_cast<std::size_t>(b) * segmentBytes;
                        StepCounts(fine[b], segment + in, segment + gone);
                    }
                }
                int below = 0;
                const int b = BinOfRank(coarse, rank, &below);
                if ((hot >> b & 1) == 0) {
                    const std::uint8_t* const segment = fineColumns + static_cast<std::size_t>(b) * segmentBytes;
                    Counts16 counts;
                    if (x - updated[b] > farBehind) {
                        counts = NoCounts();
                        for (int i = -r; i <= r; ++i) AddCounts(counts, segment + at[x + i]);
                    } else {
                        counts = fine[b];
                        for (int a = updated[b] + 1; a <= x; ++a)
                            StepCounts(counts, segment + at[a + r], segment + at[a - r - 1]);
                    }
                    fine[b] = counts;
                    hot |= 1u << b;
                }
                used |= 1u << b;
                out[x] = static_cast<std::uint8_t>(16 * b + BinOfRank(fine[b], rank - below, nullptr));
                if (++phase == kMedianHotPixels) {
                    for (unsigned m = hot & ~used; m != 0; m &= m - 1) updated[__builtin_ctz(m)] = x;
                    hot = used;
                    used = 0;
                    phase = 0;
                }
            }
        }
    }
}
#endif

// The medians of 9 and of 25 values by networks of 19 and 99 exchanges
// (each leaves the smaller value at its first place): the middle value ends
// at p[4] or p[12], whatever the others do. Both are checked over every
// input of zeros and ones, which is enough for a network of exchanges.
#define S(a, b)                                       \
    do {                                              \
        const T lo = p[a] < p[b] ? p[a] : p[b];       \
        const T hi = p[a] < p[b] ? p[b] : p[a];       \
        p[a] = lo;                                    \
        p[b] = hi;                                    \
    } while (false)

template <class T>
TESSORAL_HOOD_INLINE void Median9(T* p) {
    S(1, 2); S(4, 5); S(7, 8); S(0, 1); S(3, 4); S(6, 7); S(1, 2); S(4, 5); S(7, 8); S(0, 3);
    S(5, 8); S(4, 7); S(3, 6); S(1, 4); S(2, 5); S(4, 7); S(4, 2); S(6, 4); S(4, 2);
}

template <class T>
TESSORAL_HOOD_INLINE void Median25(T* p) {
    S(0, 1); S(3, 4); S(2, 4); S(2, 3); S(6, 7); S(5, 7);
    S(5, 6); S(9, 10); S(8, 10); S(8, 9); S(12, 13); S(11, 13);
    S(11, 12); S(15, 16); S(14, 16); S(14, 15); S(18, 19); S(17, 19);
    S(17, 18); S(21, 22); S(20, 22); S(20, 21); S(23, 24); S(2, 5);
    S(3, 6); S(0, 6); S(0, 3); S(4, 7); S(1, 7); S(1, 4);
    S(11, 14); S(8, 14); S(8, 11); S(12, 15); S(9, 15); S(9, 12);
    S(13, 16); S(10, 16); S(10, 13); S(20, 23); S(17, 23); S(17, 20);
    S(21, 24); S(18, 24); S(18, 21); S(19, 22); S(8, 17); S(9, 18);
    S(0, 18); S(0, 9); S(10, 19); S(1, 19); S(1, 10); S(11, 20);
    S(2, 20); S(2, 11); S(12, 21); S(3, 21); S(3, 12); S(13, 22);
    S(4, 22); S(4, 13); S(14, 23); S(5, 23); S(5, 14); S(15, 24);
    S(6, 24); S(6, 15); S(7, 16); S(7, 19); S(13, 21); S(15, 23);
    S(7, 13); S(7, 15); S(1, 9); S(3, 11); S(5, 17); S(11, 17);
    S(9, 17); S(4, 10); S(6, 12); S(7, 14); S(4, 6); S(4, 7);
    S(12, 14); S(10, 14); S(6, 7); S(10, 12); S(6, 10); S(6, 17);
    S(12, 17); S(7, 17); S(7, 10); S(12, 18); S(7, 12); S(10, 18);
    S(12, 20); S(10, 20); S(10, 12);
}
#undef S

// 32 pixel values in one vector of the compiler's own (two halves where
// the form's vectors are 16 bytes).
typedef std::uint8_t Pixels32 __attribute__((vector_size(32)));
// The same read from or written to any address.
typedef std::uint8_t Pixels32At __attribute__((vector_size(32), aligned(1)));

// The median of K x K (3 or 5): the window's K^2 values, 32 pixels at a
// time, through the network; the last pixels of a row, where fewer than 32
// remain, from windows that end at the row's end (computed twice) or, on a
// row shorter than 32, one by one.
template <int K, class T>
TESSORAL_HOOD_INLINE void MedianOf(T* p) {
    if constexpr (K == 3) {
        Median9(p);
    } else {
        Median25(p);
    }
}

template <int K>
TESSORAL_HOOD_INLINE void MedianNetworkLoop(const Band& band) {
    constexpr int r = K / 2;
    constexpr int middle = K * K / 2;
    const Source& src = band.source;
    const int width = src.width;
    const std::size_t stride = AlignUp(static_cast<std::size_t>(width + 2 * r));
    auto* const padded = static_cast<std::uint8_t*>(band.scratch);
    // The extended rows in turn: row y at slot (y + K) mod K, so that each
    // row after the band's first extends only the row it brings in.
    const auto slot = [&](int row) { return padded + static_cast<std::size_t>((row + K) % K) * stride; };
    for (int y = band.y0; y < band.y1; ++y) {
        if (y == band.y0) {
            for (int i = 0; i < K; ++i) Extend(slot(y - r + i), src.Row(y - r + i), src, r);
        } else {
            Extend(slot(y + r), src.Row(y + r), src, r);
        }
        const std::uint8_t* rows[K];
        for (int i = 0; i < K; ++i) rows[i] = slot(y - r + i);
        std::uint8_t* const out = band.out[y];
        if (width >= 32) {
            for (int x = 0;; x += 32) {
                if (x + 32 > width) x = width - 32;
                Pixels32 p[K * K];
#pragma GCC unroll 5
                for (int i = 0; i < K; ++i)
#pragma GCC unroll 5
                    for (int j = 0; j < K; ++j)
                        p[i * K + j] = *reinterpret_cast<const Pixels32At*>(rows[i] + x + j);
                MedianOf<K>(p);
                *reinterpret_cast<Pixels32At*>(out + x) = p[middle];
                if (x + 32 >= width) break;
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            std::uint8_t p[K * K];
            for (int i = 0; i < K; ++i)
                for (int j = 0; j < K; ++j) p[i * K + j] = rows[i][x + j];
            MedianOf<K>(p);
            out[x] = p[middle];
        }
    }
}

// The median of 3 x 3 in the vector forms from the window's columns sorted
// once each: with lo, mid and hi the least, middle and greatest of each
// column, the median of the nine is the middle of the greatest lo, the
// middle mid and the least hi of the window's three columns. Each row's
// columns are sorted 32 at a time (the two past the edges by the border
// rule), then the windows taken 32 at a time; rows shorter than 32 go
// through the network.
// (Written as macros: a function of the form's vectors would pass them in a
// way the baseline and AVX2 forms do not share.)
#define TESSORAL_LEAST(a, b) ((a) < (b) ? (a) : (b))
#define TESSORAL_GREATEST(a, b) ((a) < (b) ? (b) : (a))
#define TESSORAL_LOAD32(p) (*reinterpret_cast<const Pixels32At*>(p))

// The image size from which a result is written past the caches.
constexpr std::size_t kStreamedBytes = std::size_t{32} << 20;

// Stores 32 bytes at a 32-byte boundary past the caches; Streamed() makes
// such stores seen by other threads before what comes after it.
TESSORAL_HOOD_INLINE void Stream32(std::uint8_t* to, const Pixels32& v) {
#if defined(__AVX2__)
    __m256i w;
    std::memcpy(&w, &v, 32);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to), w);
#elif defined(__SSE2__)
    __m128i lo, hi;
    std::memcpy(&lo, &v, 16);
    std::memcpy(&hi, reinterpret_cast<const std::uint8_t*>(&v) + 16, 16);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to), lo);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), hi);
#else
    *reinterpret_cast<Pixels32At*>(to) = v;
#endif
}
TESSORAL_HOOD_INLINE void Streamed() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

TESSORAL_HOOD_INLINE void Median3SortedLoop(const Band& band) {
    const Source& src = band.source;
    const int width = src.width;
    if (width < 32) {
        MedianNetworkLoop<3>(band);
        return;
    }
    const std::size_t stride = AlignUp(static_cast<std::size_t>(width + 2));
    // sorted[k * stride + x + 1]: the k-th least of column x (-1 to width).
    auto* const sorted = static_cast<std::uint8_t*>(band.scratch);
    std::uint8_t* const lows = sorted;
    std::uint8_t* const mids = sorted + stride;
    std::uint8_t* const highs = sorted + 2 * stride;
    const bool stream = static_cast<std::size_t>(width) * static_cast<std::size_t>(src.height) >= kStreamedBytes;
    for (int y = band.y0; y < band.y1; ++y) {
        const std::uint8_t* const above = src.Row(y - 1);
        const std::uint8_t* const here = src.Row(y);
        const std::uint8_t* const below = src.Row(y + 1);
        // The row the next row brings in, asked for a row ahead.
        const std::uint8_t* const ahead = src.Row(y + 2 < src.height + src.pad ? y + 2 : y + 1);
        for (int x = 0;; x += 32) {
            if (x + 32 > width) x = width - 32;
            __builtin_prefetch(ahead + x);
            const Pixels32 a = TESSORAL_LOAD32(above + x), b = TESSORAL_LOAD32(here + x);
            const Pixels32 c = TESSORAL_LOAD32(below + x);
            const Pixels32 ab = TESSORAL_LEAST(a, b), ba = TESSORAL_GREATEST(a, b);
            const Pixels32 bac = TESSORAL_LEAST(ba, c);
            *reinterpret_cast<Pixels32At*>(lows + x + 1) = TESSORAL_LEAST(ab, c);
            *reinterpret_cast<Pixels32At*>(highs + x + 1) = TESSORAL_GREATEST(ba, c);
            *reinterpret_cast<Pixels32At*>(mids + x + 1) = TESSORAL_GREATEST(ab, bac);
            if (x + 32 >= width) break;
        }
        for (const int x : {-1, width}) {
            const int column = src.Column(x);
            std::uint8_t p[3] = {above[column], here[column], below[column]};
            if (p[0] > p[1]) std::swap(p[0], p[1]);
            if (p[1] > p[2]) std::swap(p[1], p[2]);
            if (p[0] > p[1]) std::swap(p[0], p[1]);
            lows[x + 1] = p[0];
            mids[x + 1] = p[1];
            highs[x + 1] = p[2];
        }
        std::uint8_t* const out = band.out[y];
        // The 32 medians from x on.
        const auto medians = [&](int x, Pixels32& to) {
            const Pixels32 l0 = TESSORAL_LOAD32(lows + x), l1 = TESSORAL_LOAD32(lows + x + 1);
            const Pixels32 l2 = TESSORAL_LOAD32(lows + x + 2);
            const Pixels32 h0 = TESSORAL_LOAD32(highs + x), h1 = TESSORAL_LOAD32(highs + x + 1);
            const Pixels32 h2 = TESSORAL_LOAD32(highs + x + 2);
            const Pixels32 m0 = TESSORAL_LOAD32(mids + x), m1 = TESSORAL_LOAD32(mids + x + 1);
            const Pixels32 m2 = TESSORAL_LOAD32(mids + x + 2);
            const Pixels32 l01 = TESSORAL_GREATEST(l0, l1), h01 = TESSORAL_LEAST(h0, h1);
            const Pixels32 lo = TESSORAL_GREATEST(l01, l2), hi = TESSORAL_LEAST(h01, h2);
            const Pixels32 m01 = TESSORAL_LEAST(m0, m1), m10 = TESSORAL_GREATEST(m0, m1);
            const Pixels32 m12 = TESSORAL_LEAST(m10, m2);
            const Pixels32 mid = TESSORAL_GREATEST(m01, m12);
            const Pixels32 low = TESSORAL_LEAST(lo, mid), high = TESSORAL_GREATEST(lo, mid);
            const Pixels32 top = TESSORAL_LEAST(high, hi);
            to = TESSORAL_GREATEST(low, top);
        };
        // On an image larger than the caches, the rows are written past
        // them (what the next rows read is the unfiltered image): ordinary
        // stores at the row's ends, streaming ones of whole aligned vectors
        // between them.
        Pixels32 m;
        medians(0, m);
        *reinterpret_cast<Pixels32At*>(out) = m;
        int x = 32;
        if (stream) {
            x = static_cast<int>((32 - (reinterpret_cast<std::uintptr_t>(out) & 31)) & 31);
            for (; x + 32 <= width; x += 32) {
                medians(x, m);
                Stream32(out + x, m);
            }
        } else {
            for (; x + 32 <= width; x += 32) {
                medians(x, m);
                *reinterpret_cast<Pixels32At*>(out + x) = m;
            }
        }
        medians(width - 32, m);
        *reinterpret_cast<Pixels32At*>(out + width - 32) = m;
    }
    if (stream) Streamed();
}

// The 3 x 3 minimum or maximum in the form's vectors, 32 columns a step:
// each row's three rows picked down the columns once, into a row with the
// border rule's columns at its ends, then three neighbours of that row
// picked along it; the next row asked for a row ahead, and the result
// written past the caches on images larger than them, as the median of 3
// does. The same picks as ExtremeLoop's, so the same bytes.
// The pick of two vectors, and the pick of three neighbours along the
// picked columns from column x - 1 on.
#define TESSORAL_PICK(a, b) (kMaximum ? TESSORAL_GREATEST(a, b) : TESSORAL_LEAST(a, b))
#define TESSORAL_ALONG(x)                                                                               \
    TESSORAL_PICK(TESSORAL_PICK(TESSORAL_LOAD32(column + (x)), TESSORAL_LOAD32(column + (x) + 1)), \
                  TESSORAL_LOAD32(column + (x) + 2))
template <bool kMaximum>
TESSORAL_HOOD_INLINE void Extreme3VectorLoop(const Band& band) {
    const Source& src = band.source;
    const int width = src.width;
    if (width < 32) {
        ExtremeLoop<kMaximum>(band, 3);
        return;
    }
    // column[x + 1]: the extreme of column x (-1 to width) over the window's rows.
    auto* const column = static_cast<std::uint8_t*>(band.scratch);
    const bool stream = static_cast<std::size_t>(width) * static_cast<std::size_t>(src.height) >= kStreamedBytes;
    for (int y = band.y0; y < band.y1; ++y) {
        const std::uint8_t* const above = src.Row(y - 1);
        const std::uint8_t* const here = src.Row(y);
        const std::uint8_t* const below = src.Row(y + 1);
        const std::uint8_t* const ahead = src.Row(y + 2 < src.height + src.pad ? y + 2 : y + 1);
        for (int x = 0;; x += 32) {
            if (x + 32 > width) x = width - 32;
            __builtin_prefetch(ahead + x);
            const Pixels32 a = TESSORAL_LOAD32(above + x), b = TESSORAL_LOAD32(here + x);
            const Pixels32 c = TESSORAL_LOAD32(below + x);
            *reinterpret_cast<Pixels32At*>(column + x + 1) = TESSORAL_PICK(TESSORAL_PICK(a, b), c);
            if (x + 32 >= width) break;
        }
        for (const int x : {-1, width}) {
            const int at = src.Column(x);
            column[x + 1] = Pick<kMaximum>(Pick<kMaximum>(above[at], here[at]), below[at]);
        }
        std::uint8_t* const out = band.out[y];
        *reinterpret_cast<Pixels32At*>(out) = TESSORAL_ALONG(0);
        int x = 32;
        if (stream) {
            x = static_cast<int>((32 - (reinterpret_cast<std::uintptr_t>(out) & 31)) & 31);
            for (; x + 32 <= width; x += 32) Stream32(out + x, TESSORAL_ALONG(x));
        } else {
            for (; x + 32 <= width; x += 32) *reinterpret_cast<Pixels32At*>(out + x) = TESSORAL_ALONG(x);
        }
        *reinterpret_cast<Pixels32At*>(out + width - 32) = TESSORAL_ALONG(width - 32);
    }
    if (stream) Streamed();
}
#undef TESSORAL_ALONG
#undef TESSORAL_PICK

#undef TESSORAL_LEAST
#undef TESSORAL_GREATEST
#undef TESSORAL_LOAD32

// -------------------------------------------------------------- Gradients

// The 3 x 3 Sobel and Prewitt gradients from three rows extended by the
// border rule: gx the right column less the left, gy the row below less the
// row above, each weighted 1 2 1 (Sobel) or 1 1 1 (Prewitt).
TESSORAL_HOOD_INLINE std::uint8_t RootLevel(int squares) {
    // round(sqrt(n)) for whole n: sqrt(n) is never a half, and single
    // precision holds it closer than the distance to one up to 255.5.
    if (squares >= 65281) return 255;  // 255.5^2 = 65280.25
    const float root = __builtin_sqrtf(static_cast<float>(squares));
    return static_cast<std::uint8_t>(static_cast<int>(root + 0.5f));
}

// round(sqrt(squares[x])) limited to 255 for each x, in the form's vectors
// where it has them: the same single-precision square root and sum.
TESSORAL_HOOD_INLINE void RootRow(std::uint8_t* out, const std::int32_t* squares, int width) {
    int x = 0;
#if defined(__AVX2__)
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i most = _mm256_set1_epi32(255);
    for (; x + 8 <= width; x += 8) {
        const __m256 f = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(squares + x)));
        const __m256i v = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_sqrt_ps(f), half)), most);
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
    }
#elif defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f);
    for (; x + 4 <= width; x += 4) {
        const __m128 f = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(squares + x)));
        const __m128i v = _mm_cvttps_epi32(_mm_add_ps(_mm_sqrt_ps(f), half));
        const __m128i words = _mm_packs_epi32(v, v);  // at most 1443: no saturation
        const __m128i bytes = _mm_packus_epi16(words, words);  // above 255 gives 255
        const int four = _mm_cvtsi128_si32(bytes);
        std::memcpy(out + x, &four, 4);
    }
#endif
    for (; x < width; ++x) out[x] = RootLevel(squares[x]);
}

TESSORAL_HOOD_INLINE void GradientLoop(const Band& band, Gradient gradient) {
    const Source& src = band.source;
    const int width = src.width;
    const std::size_t stride = AlignUp(static_cast<std::size_t>(width + 2));
    auto* const rows = static_cast<std::uint8_t*>(band.scratch);
    std::uint8_t* const above = rows;
    std::uint8_t* const here = rows + stride;
    std::uint8_t* const below = rows + 2 * stride;
    auto* const squares = reinterpret_cast<std::int32_t*>(rows + 3 * stride);
    const bool sobel = gradient == Gradient::SobelMagnitude || gradient == Gradient::SobelX ||
                       gradient == Gradient::SobelY;
    const int wide = sobel ? 2 : 1;
    const bool magnitude = gradient == Gradient::SobelMagnitude || gradient == Gradient::PrewittMagnitude;
    const bool alongX = gradient == Gradient::SobelX || gradient == Gradient::PrewittX;
    for (int y = band.y0; y < band.y1; ++y) {
        Extend(above, src.Row(y - 1), src, 1);
        Extend(here, src.Row(y), src, 1);
        Extend(below, src.Row(y + 1), src, 1);
        std::uint8_t* const out = band.out[y];
        if (magnitude) {
            for (int x = 0; x < width; ++x) {
                const int gx = (above[x + 2] - above[x]) + wide * (here[x + 2] - here[x]) + (below[x + 2] - below[x]);
                const int gy = (below[x] - above[x]) + wide * (below[x + 1] - above[x + 1]) + (below[x + 2] - above[x + 2]);
                squares[x] = gx * gx + gy * gy;
            }
            RootRow(out, squares, width);
        } else if (alongX) {
            for (int x = 0; x < width; ++x) {
                int g = (above[x + 2] - above[x]) + wide * (here[x + 2] - here[x]) + (below[x + 2] - below[x]);
                g = g < 0 ? -g : g;
                out[x] = static_cast<std::uint8_t>(g > 255 ? 255 : g);
            }
        } else {
            for (int x = 0; x < width; ++x) {
                int g = (below[x] - above[x]) + wide * (below[x + 1] - above[x + 1]) + (below[x + 2] - above[x + 2]);
                g = g < 0 ? -g : g;
                out[x] = static_cast<std::uint8_t>(g > 255 ? 255 : g);
            }
        }
    }
}

}  // namespace
}  // namespace tessoral::hood
