// SPDX-License-Identifier: GPL-3.0-or-later
// MapLevels' vector form. Where the instruction set shuffles bytes by a
// vector of indices (SSSE3, AVX2: each 16-byte half looked up in 16 bytes of
// its own), the 256 levels are 16 runs of 16: each run is looked up at the
// value's low four bits, and the value's high four bits pick among the
// sixteen lookups, bit 4 between pairs of runs, bit 5 between pairs of
// those, and so on, each pick one blend on that bit moved to the top of
// the byte. Elsewhere each pixel is looked up on its own, as the plain loop
// does. A table of two values is a comparison.
#include "ops/LevelMapForms.h"

namespace tessoral::levelmap {
namespace {

using ops::Lanes;
using ops::LoadVector;
using ops::SelectByTopBit;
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
        using W = typename Lanes<L / 2>::U16;  // the same bytes as 16-bit lanes
        const V low = v & 0x0F;
        // Bits 4, 5 and 6 of each byte at its top: shifting the 16-bit lanes
        // brings each byte's own bit there.
        const W w = reinterpret_cast<W>(v);
        const V bit4 = reinterpret_cast<V>(W(w << 3));
        const V bit5 = reinterpret_cast<V>(W(w << 2));
        const V bit6 = reinterpret_cast<V>(W(w << 1));
        V pairs[8];
        for (int k = 0; k < 8; ++k)
            pairs[k] = SelectByTopBit(bit4, ShuffleBytes(run[2 * k + 1], low), ShuffleBytes(run[2 * k], low));
        V quads[4];
        for (int k = 0; k < 4; ++k) quads[k] = SelectByTopBit(bit5, pairs[2 * k + 1], pairs[2 * k]);
        const V lower = SelectByTopBit(bit6, quads[1], quads[0]);
        const V upper = SelectByTopBit(bit6, quads[3], quads[2]);
        return SelectByTopBit(v, upper, lower);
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
