// SPDX-License-Identifier: GPL-3.0-or-later
// The point operations' vector form: every map (PointMaps.h) over whole
// vectors of the form's width, four at a time, with a plain tail.
#include "ops/PointMaps.h"

namespace tessoral::points {
namespace {

using ops::Lanes;
using ops::LoadVector;
using ops::StoreVector;

// Applies `map` to L pixels at a time and to each of the rest of every row.
// Rows without fill bytes follow each other, so they are one run. The map
// comes by value: a copy of its own that no pixel store can reach, so its
// levels and their broadcasts stay in registers through the loop.
template <int L, class Map>
TESSORAL_OPS_INLINE void MapPixels(const Plane& plane, const Map map) {
    using V = typename Lanes<L>::U8;
    constexpr std::size_t kL = L;
    std::size_t run = plane.width;
    std::size_t runs = plane.height;
    std::size_t stride = plane.rowLength;
    if (plane.rowLength == plane.width) {
        run = plane.width * plane.height;
        runs = 1;
    }
    std::uint8_t* row = plane.pixels;
    for (std::size_t r = 0; r < runs; ++r, row += stride) {
        std::size_t j = 0;
        for (; j + 4 * kL <= run; j += 4 * kL) {
            const V a = LoadVector<V>(row + j);
            const V b = LoadVector<V>(row + j + kL);
            const V c = LoadVector<V>(row + j + 2 * kL);
            const V d = LoadVector<V>(row + j + 3 * kL);
            StoreVector(row + j, map.Vector(a));
            StoreVector(row + j + kL, map.Vector(b));
            StoreVector(row + j + 2 * kL, map.Vector(c));
            StoreVector(row + j + 3 * kL, map.Vector(d));
        }
        for (; j + kL <= run; j += kL) StoreVector(row + j, map.Vector(LoadVector<V>(row + j)));
        for (; j < run; ++j) row[j] = map.One(row[j]);
    }
}

}  // namespace
}  // namespace tessoral::points

namespace tessoral::points::TESSORAL_FORM {

void MapNegate(const Plane& plane, const NegateMap& map) { MapPixels<forms::kVectorBytes>(plane, map); }
void MapMask(const Plane& plane, const MaskMap& map) { MapPixels<forms::kVectorBytes>(plane, map); }
void MapSlice(const Plane& plane, const SliceMap& map) { MapPixels<forms::kVectorBytes>(plane, map); }
void MapSliceKeep(const Plane& plane, const SliceKeepMap& map) { MapPixels<forms::kVectorBytes>(plane, map); }

}  // namespace tessoral::points::TESSORAL_FORM
