// SPDX-License-Identifier: GPL-3.0-or-later
// The point operations' pixel maps, shared by their entry points
// (PointOps.cpp, with the scalar form) and their vector forms
// (PointOps.forms.cpp, compiled once for each form).
#pragma once

#include <cstddef>
#include <cstdint>

#include "parallel/Forms.h"
#include "parallel/Vectors.h"

namespace tessoral::points {

// The pixel bytes of an image: `height` rows of `width` pixels, `rowLength`
// bytes apart.
struct Plane {
    std::uint8_t* pixels = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t rowLength = 0;
};

// Each map turns one value, or a vector of values: plain data whose members
// are always inlined, so that the kernel file compiled for AVX2 keeps no copy
// of them for the scalar form to call.
struct NegateMap {
    std::uint8_t maxLevel;
    template <class V>
    TESSORAL_OPS_INLINE V Vector(V v) const { return maxLevel - v; }
    TESSORAL_OPS_INLINE std::uint8_t One(std::uint8_t v) const { return static_cast<std::uint8_t>(maxLevel - v); }
};

struct MaskMap {
    std::uint8_t mask;
    template <class V>
    TESSORAL_OPS_INLINE V Vector(V v) const { return reinterpret_cast<V>((v & mask) != 0); }
    TESSORAL_OPS_INLINE std::uint8_t One(std::uint8_t v) const { return static_cast<std::uint8_t>((v & mask) != 0 ? 255 : 0); }
};

// Whether lo <= v <= hi, as all ones or zero: v - lo wraps round below lo,
// so one unsigned comparison with hi - lo tests both ends.
template <class V>
TESSORAL_OPS_INLINE V InRange(V v, std::uint8_t lo, std::uint8_t span) {
    const V d = v - lo;
    return reinterpret_cast<V>(d <= span);
}

// Values from lo to hi become `inside`, the others `outside`: a compare and
// a blend of the two levels, no table.
struct SliceMap {
    std::uint8_t lo, hi, inside, outside;
    std::uint8_t span = static_cast<std::uint8_t>(hi - lo);
    std::uint8_t flip = static_cast<std::uint8_t>(inside ^ outside);
    template <class V>
    TESSORAL_OPS_INLINE V Vector(V v) const { return (InRange(v, lo, span) & flip) ^ outside; }
    TESSORAL_OPS_INLINE std::uint8_t One(std::uint8_t v) const { return v >= lo && v <= hi ? inside : outside; }
};

// Values from lo to hi become `inside`, the others keep theirs.
struct SliceKeepMap {
    std::uint8_t lo, hi, inside;
    std::uint8_t span = static_cast<std::uint8_t>(hi - lo);
    template <class V>
    TESSORAL_OPS_INLINE V Vector(V v) const { return ((v ^ inside) & InRange(v, lo, span)) ^ v; }
    TESSORAL_OPS_INLINE std::uint8_t One(std::uint8_t v) const { return v >= lo && v <= hi ? inside : v; }
};

// Every pixel of `plane` through one map, in whole vectors with a plain tail.
TESSORAL_FORMS_DECLARE(void MapNegate(const Plane& plane, const NegateMap& map);
                       void MapMask(const Plane& plane, const MaskMap& map);
                       void MapSlice(const Plane& plane, const SliceMap& map);
                       void MapSliceKeep(const Plane& plane, const SliceKeepMap& map);)

}  // namespace tessoral::points
