// SPDX-License-Identifier: GPL-3.0-or-later
// MapLevels' vector form. Where the instruction set shuffles bytes by a
// vector of indices (SSSE3, AVX2: each 16-byte half looked up in 16 bytes of
// its own), the 256 levels are 16 runs of 16: for run k, the value v - 16 k
// plus 0x70 with saturation keeps its low four bits and is 0x80 or more,
// which the shuffle gives as 0, exactly when v is outside the run; the
// sixteen lookups or'ed give table[v]. Elsewhere each pixel is looked up on
// its own, as the plain loop does. A table of two values is a comparison.
#include "ops/LevelMapForms.h"

namespace tessoral::levelmap {
namespace {

using ops::Lanes;
using ops::LoadVector;
using ops::AddSaturated;
using ops::ShuffleBytes;
using ops::StoreVector;

#if defined(__AVX2__) || defined(__SSSE3__)
constexpr bool kShufflesBytes = true;
#else
constexpr bool kShufflesBytes = false;
#endif

template <int L>
struct Runs {
    typename Lanes<L>::U8 run[16];  // levels 16 k to 16 k + 15 in every half

    TESSORAL_OPS_INLINE typename Lanes<L>::U8 Map(typename Lanes<L>::U8 v) const {
        using V = typename Lanes<L>::U8;
        const V lift = V{} + 0x70;
        V r = ShuffleBytes(run[0], AddSaturated(v, lift));
        for (int k = 1; k < 16; ++k) {
            v -= 16;
            r |= ShuffleBytes(run[k], AddSaturated(v, lift));
        }
        return r;
    }
};

template <int L>
TESSORAL_OPS_INLINE void MapVectors(const Plane& plane, const std::uint8_t* table) {
    using V = typename Lanes<L>::U8;
    constexpr std::size_t kL = L;
    Runs<L> runs;
    for (std::size_t k = 0; k < 16; ++k)
        for (std::size_t m = 0; m < kL; ++m) runs.run[k][m] = table[16 * k + m % 16];
    std::uint8_t levels[256];
    std::memcpy(levels, table, sizeof levels);
    std::size_t run = plane.width;
    std::size_t count = plane.height;
    std::size_t stride = plane.rowLength;
    if (plane.rowLength == plane.width) {
        run = plane.width * plane.height;
        count = 1;
    }
    std::uint8_t* row = plane.pixels;
    for (std::size_t r = 0; r < count; ++r, row += stride) {
        std::size_t j = 0;
        for (; j + 2 * kL <= run; j += 2 * kL) {
            const V a = LoadVector<V>(row + j);
            const V b = LoadVector<V>(row + j + kL);
            StoreVector(row + j, runs.Map(a));
            StoreVector(row + j + kL, runs.Map(b));
        }
        for (; j + kL <= run; j += kL) StoreVector(row + j, runs.Map(LoadVector<V>(row + j)));
        for (; j < run; ++j) row[j] = levels[row[j]];
    }
}

// A step: one comparison and one choice per vector.
template <int L>
TESSORAL_OPS_INLINE void MapStepVectors(const Plane& plane, const Step& step) {
    using V = typename Lanes<L>::U8;
    constexpr std::size_t kL = L;
    const V last = V{} + step.last;
    const V below = V{} + step.below;
    const V above = V{} + step.above;
    std::size_t run = plane.width;
    std::size_t count = plane.height;
    std::size_t stride = plane.rowLength;
    if (plane.rowLength == plane.width) {
        run = plane.width * plane.height;
        count = 1;
    }
    std::uint8_t* row = plane.pixels;
    for (std::size_t r = 0; r < count; ++r, row += stride) {
        std::size_t j = 0;
        for (; j + 4 * kL <= run; j += 4 * kL) {
#pragma GCC unroll 4
            for (std::size_t k = 0; k < 4; ++k) {
                const V v = LoadVector<V>(row + j + k * kL);
                StoreVector(row + j + k * kL, V(v > last ? above : below));
            }
        }
        for (; j + kL <= run; j += kL) {
            const V v = LoadVector<V>(row + j);
            StoreVector(row + j, V(v > last ? above : below));
        }
        for (; j < run; ++j) row[j] = row[j] > step.last ? step.above : step.below;
    }
}

TESSORAL_OPS_INLINE void MapEach(const Plane& plane, const std::uint8_t* table) {
    std::uint8_t levels[256];
    std::memcpy(levels, table, sizeof levels);
    for (std::size_t r = 0; r < plane.height; ++r) {
        std::uint8_t* row = plane.pixels + r * plane.rowLength;
        for (std::size_t j = 0; j < plane.width; ++j) row[j] = levels[row[j]];
    }
}

}  // namespace
}  // namespace tessoral::levelmap

namespace tessoral::levelmap::TESSORAL_FORM {

void MapTable(const Plane& plane, const std::uint8_t* table) {
    if constexpr (kShufflesBytes) {
        MapVectors<forms::kVectorBytes>(plane, table);
    } else {
        MapEach(plane, table);
    }
}

void MapStep(const Plane& plane, const Step& step) { MapStepVectors<forms::kVectorBytes>(plane, step); }

}  // namespace tessoral::levelmap::TESSORAL_FORM
