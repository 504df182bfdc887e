// SPDX-License-Identifier: GPL-3.0-or-later
// The loops of bilinear and bicubic scaling, shared by Geometry.cpp (the
// scalar form) and their vector forms (Resize.forms.cpp, compiled once for
// each form). Each output is a sum of source values times weights in steps
// of 1/2048, first along one axis, then along the other, in 32-bit
// integers: the sums are exact, so either order and every form give the
// same bytes. Every function is always inlined: the kernel file compiled for
// AVX2 keeps no copy of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "parallel/Forms.h"
#include "parallel/Vectors.h"

namespace tessoral::resize {

inline constexpr int kWeightBits = 11;
inline constexpr int kHalf = 1 << (2 * kWeightBits - 1);

TESSORAL_OPS_INLINE std::uint8_t Level(int sum) {
    const int v = (sum + kHalf) >> (2 * kWeightBits);
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// out[e] = sum over j of w[j] rows[j][e], for e below n.
template <int K, class In>
TESSORAL_OPS_INLINE void BlendRowsOf(const In* const* rows, const int* w, std::size_t n, int* __restrict out) {
    const In* __restrict r0 = rows[0];
    const In* __restrict r1 = rows[1];
    const int w0 = w[0], w1 = w[1];
    if constexpr (K == 2) {
        for (std::size_t e = 0; e < n; ++e) out[e] = r0[e] * w0 + r1[e] * w1;
    } else {
        const In* __restrict r2 = rows[2];
        const In* __restrict r3 = rows[3];
        const int w2 = w[2], w3 = w[3];
        for (std::size_t e = 0; e < n; ++e) out[e] = r0[e] * w0 + r1[e] * w1 + r2[e] * w2 + r3[e] * w3;
    }
}

// The levels of the sums of rows of sums: Level(sum over j of w[j] rows[j][e]).
template <int K>
TESSORAL_OPS_INLINE void LevelRowsOf(const int* const* rows, const int* w, std::size_t n, std::uint8_t* __restrict out) {
    const int* __restrict r0 = rows[0];
    const int* __restrict r1 = rows[1];
    const int w0 = w[0], w1 = w[1];
    if constexpr (K == 2) {
        for (std::size_t e = 0; e < n; ++e) out[e] = Level(r0[e] * w0 + r1[e] * w1);
    } else {
        const int* __restrict r2 = rows[2];
        const int* __restrict r3 = rows[3];
        const int w2 = w[2], w3 = w[3];
        for (std::size_t e = 0; e < n; ++e) out[e] = Level(r0[e] * w0 + r1[e] * w1 + r2[e] * w2 + r3[e] * w3);
    }
}

// Along a row: for each output pixel x its K taps at[x K + j] (source
// pixels) with weights weight[x K + j], CN channels each.
template <int K, int CN, class In, class Out, bool ToLevel>
TESSORAL_OPS_INLINE void AlongRowOf(const In* __restrict in, const int* __restrict at, const int* __restrict weight,
                                    std::size_t width, Out* __restrict out) {
    for (std::size_t x = 0; x < width; ++x) {
        const int* a = at + x * K;
        const int* w = weight + x * K;
        for (int c = 0; c < CN; ++c) {
            int sum = 0;
            for (int j = 0; j < K; ++j) sum += in[static_cast<std::size_t>(a[j]) * CN + c] * w[j];
            if constexpr (ToLevel) {
                out[x * CN + c] = Level(sum);
            } else {
                out[x * CN + c] = sum;
            }
        }
    }
}

template <class In, class Out, bool ToLevel>
TESSORAL_OPS_INLINE void AlongRow(const In* in, const int* at, const int* weight, int k, int cn, std::size_t width,
                                  Out* out) {
    if (k == 2 && cn == 1) return AlongRowOf<2, 1, In, Out, ToLevel>(in, at, weight, width, out);
    if (k == 2) return AlongRowOf<2, 3, In, Out, ToLevel>(in, at, weight, width, out);
    if (cn == 1) return AlongRowOf<4, 1, In, Out, ToLevel>(in, at, weight, width, out);
    return AlongRowOf<4, 3, In, Out, ToLevel>(in, at, weight, width, out);
}

// The four steps, for k taps (2 or 4) and cn channels (1 or 3).
TESSORAL_OPS_INLINE void BlendBytesPlain(const std::uint8_t* const* rows, const int* w, int k, std::size_t n, int* out) {
    if (k == 2) return BlendRowsOf<2>(rows, w, n, out);
    return BlendRowsOf<4>(rows, w, n, out);
}
TESSORAL_OPS_INLINE void LevelSumsPlain(const int* const* rows, const int* w, int k, std::size_t n, std::uint8_t* out) {
    if (k == 2) return LevelRowsOf<2>(rows, w, n, out);
    return LevelRowsOf<4>(rows, w, n, out);
}
TESSORAL_OPS_INLINE void SumBytesPlain(const std::uint8_t* in, const int* at, const int* weight, int k, int cn,
                                       std::size_t width, int* out) {
    AlongRow<std::uint8_t, int, false>(in, at, weight, k, cn, width, out);
}
TESSORAL_OPS_INLINE void LevelAlongPlain(const int* in, const int* at, const int* weight, int k, int cn,
                                         std::size_t width, std::uint8_t* out) {
    AlongRow<int, std::uint8_t, true>(in, at, weight, k, cn, width, out);
}

// Bilinear scaling of one-channel rows in one step: out[x] is the level of
// sum over i, j of wy[i] wx[x][j] row i [at[x][j]], the same exact sum the
// two steps above make in either order. Along x the taps of four outputs
// lie in the 16 bytes from base[g] (g = x / 4): mask[16 g ..] picks each
// tap's byte (relative to base[g]) into a 16-bit lane, pair[8 g ..] holds
// the two weights of each output as 16-bit lanes. Groups 0 to groups - 1
// have such a plan, and every one of them may read all 16 bytes; the
// outputs from 4 groups on are summed one by one from at and weight.
struct PairPlan {
    std::size_t groups = 0;
    const int* base = nullptr;
    const std::uint8_t* mask = nullptr;
    const std::int16_t* pair = nullptr;
    const int* at = nullptr;
    const int* weight = nullptr;
};

TESSORAL_OPS_INLINE void LevelPairsPlain(const std::uint8_t* r0, const std::uint8_t* r1, int wy0, int wy1,
                                         const PairPlan& plan, std::size_t from, std::size_t width,
                                         std::uint8_t* out) {
    for (std::size_t x = from; x < width; ++x) {
        const int a0 = plan.at[2 * x], a1 = plan.at[2 * x + 1];
        const int w0 = plan.weight[2 * x], w1 = plan.weight[2 * x + 1];
        const int h0 = r0[a0] * w0 + r0[a1] * w1;
        const int h1 = r1[a0] * w0 + r1[a1] * w1;
        out[x] = Level(h0 * wy0 + h1 * wy1);
    }
}

// Nearest scaling of one-channel rows: out[x] = in[column[x]]. Along x the
// sources of eight outputs lie in the 16 bytes from base[g] (g = x / 8):
// mask[16 g ..] picks each output's byte (relative to base[g]) and zeroes
// the last eight. Groups 0 to groups - 1 have such a plan, and each may
// read all 16 bytes; the outputs from 8 groups on come from column one by
// one.
struct NearPlan {
    std::size_t groups = 0;
    const int* base = nullptr;
    const std::uint8_t* mask = nullptr;
    const std::size_t* column = nullptr;
};

// Four taps along a row of sums, tap by tap: output x is the level of the
// sum over j of in[at[j][x]] weight[j][x]. The taps of eight outputs lie in
// the 16 sums from base[g] (g = x / 8): rel[32 g + 8 j + i] is tap j of
// output 8 g + i relative to base[g]. Groups 0 to groups - 1 have such a
// plan, and each may read all 16 sums; the outputs from 8 groups on are
// summed from at and weight.
struct FourPlan {
    std::size_t groups = 0;
    const int* base = nullptr;
    const std::int32_t* rel = nullptr;
    const int* const* at = nullptr;
    const int* const* weight = nullptr;
};

TESSORAL_FORMS_DECLARE(
    // False where the form has no such loop (nothing written).
    bool NearestBytes(const std::uint8_t* in, const NearPlan& plan, std::size_t width, std::uint8_t* out);
    // False where the form has no such loop (nothing written): the caller
    // takes the two steps.
    bool LevelPairs(const std::uint8_t* r0, const std::uint8_t* r1, int wy0, int wy1, const PairPlan& plan,
                    std::size_t width, std::uint8_t* out);
    void BlendBytes(const std::uint8_t* const* rows, const int* w, int k, std::size_t n, int* out);
    // Copies n bytes to `to` past the caches (stores that StreamFence then
    // orders before any store after it).
    void StreamRow(const std::uint8_t* from, std::uint8_t* to, std::size_t n);
    void StreamFence();
    void LevelSums(const int* const* rows, const int* w, int k, std::size_t n, std::uint8_t* out);
    void SumBytes(const std::uint8_t* in, const int* at, const int* weight, int k, int cn, std::size_t width, int* out);
    void LevelAlong(const int* in, const int* at, const int* weight, int k, int cn, std::size_t width,
                    std::uint8_t* out);
    // LevelAlong of one channel and four taps (FourPlan). False where the
    // form has no such loop (nothing written).
    bool LevelAlongFour(const int* in, const FourPlan& plan, std::size_t width, std::uint8_t* out);)

}  // namespace tessoral::resize
