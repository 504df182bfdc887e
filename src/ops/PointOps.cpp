// Negate, MaskBitplane and SliceGrayLevels: each pixel value mapped on its
// own. The fields are copied into locals before the loops, since a store
// through a byte pointer could otherwise change them as far as the compiler
// knows, and the loops then run on whole vectors with a scalar tail.
#include <algorithm>

#include "image/DibImage.h"
#include "ops/VectorForm.h"
#include "ops/Vectors.h"

namespace tessoral {
namespace {

using ops::Lanes;
using ops::LoadVector;
using ops::StoreVector;

// The pixel bytes of an image: `height` rows of `width` pixels, `rowLength`
// bytes apart.
struct Plane {
    std::uint8_t* pixels = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t rowLength = 0;
};

bool PixelPlane(DibImage& image, Plane& plane) {
    if (image.Width <= 0 || image.Height <= 0) return false;
    plane.width = static_cast<std::size_t>(image.Width);
    plane.height = static_cast<std::size_t>(image.Height);
    plane.rowLength = image.RowLength();
    if (plane.rowLength < plane.width || image.Pixels.size() / plane.rowLength < plane.height) return false;
    plane.pixels = image.Pixels.data();
    return true;
}

// Applies `vec` to L pixels at a time and `one` to the rest of every row.
// Rows without fill bytes follow each other, so they are one run.
template <int L, class VecOp, class OneOp>
TESSORAL_OPS_INLINE void MapPixels(const Plane& plane, VecOp vec, OneOp one) {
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
            StoreVector(row + j, vec(a));
            StoreVector(row + j + kL, vec(b));
            StoreVector(row + j + 2 * kL, vec(c));
            StoreVector(row + j + 3 * kL, vec(d));
        }
        for (; j + kL <= run; j += kL) StoreVector(row + j, vec(LoadVector<V>(row + j)));
        for (; j < run; ++j) row[j] = one(row[j]);
    }
}

template <int L>
TESSORAL_OPS_INLINE void NegateLoop(const Plane& plane, std::uint8_t maxLevel) {
    using V = typename Lanes<L>::U8;
    MapPixels<L>(
        plane, [maxLevel](V v) -> V { return maxLevel - v; },
        [maxLevel](std::uint8_t v) { return static_cast<std::uint8_t>(maxLevel - v); });
}

template <int L>
TESSORAL_OPS_INLINE void MaskLoop(const Plane& plane, std::uint8_t mask) {
    using V = typename Lanes<L>::U8;
    MapPixels<L>(
        plane, [mask](V v) -> V { return reinterpret_cast<V>((v & mask) != 0); },
        [mask](std::uint8_t v) { return static_cast<std::uint8_t>((v & mask) != 0 ? 255 : 0); });
}

// Whether lo <= v <= hi, as all ones or zero: v - lo wraps round below lo,
// so one unsigned comparison with hi - lo tests both ends.
template <class V>
TESSORAL_OPS_INLINE V InRange(V v, std::uint8_t lo, std::uint8_t span) {
    const V d = v - lo;
    return reinterpret_cast<V>(d <= span);
}

// Values from lo to hi become `inside`, the others `outside`.
template <int L>
TESSORAL_OPS_INLINE void SliceLoop(const Plane& plane, std::uint8_t lo, std::uint8_t hi, std::uint8_t inside,
                                   std::uint8_t outside) {
    using V = typename Lanes<L>::U8;
    const auto span = static_cast<std::uint8_t>(hi - lo);
    const auto flip = static_cast<std::uint8_t>(inside ^ outside);
    MapPixels<L>(
        plane, [=](V v) -> V { return (InRange(v, lo, span) & flip) ^ outside; },
        [=](std::uint8_t v) { return v >= lo && v <= hi ? inside : outside; });
}

// Values from lo to hi become `inside`, the others keep theirs.
template <int L>
TESSORAL_OPS_INLINE void SliceKeepLoop(const Plane& plane, std::uint8_t lo, std::uint8_t hi, std::uint8_t inside) {
    using V = typename Lanes<L>::U8;
    const auto span = static_cast<std::uint8_t>(hi - lo);
    MapPixels<L>(
        plane, [=](V v) -> V { return ((v ^ inside) & InRange(v, lo, span)) ^ v; },
        [=](std::uint8_t v) { return v >= lo && v <= hi ? inside : v; });
}

void NegateBaseline(const Plane& plane, std::uint8_t maxLevel) { NegateLoop<16>(plane, maxLevel); }
void MaskBaseline(const Plane& plane, std::uint8_t mask) { MaskLoop<16>(plane, mask); }
void SliceBaseline(const Plane& plane, std::uint8_t lo, std::uint8_t hi, std::uint8_t inside, std::uint8_t outside) {
    SliceLoop<16>(plane, lo, hi, inside, outside);
}
void SliceKeepBaseline(const Plane& plane, std::uint8_t lo, std::uint8_t hi, std::uint8_t inside) {
    SliceKeepLoop<16>(plane, lo, hi, inside);
}

#if TESSORAL_OPS_HAVE_AVX2
TESSORAL_OPS_TARGET_AVX2 void NegateAvx2(const Plane& plane, std::uint8_t maxLevel) {
    NegateLoop<32>(plane, maxLevel);
}
TESSORAL_OPS_TARGET_AVX2 void MaskAvx2(const Plane& plane, std::uint8_t mask) { MaskLoop<32>(plane, mask); }
TESSORAL_OPS_TARGET_AVX2 void SliceAvx2(const Plane& plane, std::uint8_t lo, std::uint8_t hi, std::uint8_t inside,
                                        std::uint8_t outside) {
    SliceLoop<32>(plane, lo, hi, inside, outside);
}
TESSORAL_OPS_TARGET_AVX2 void SliceKeepAvx2(const Plane& plane, std::uint8_t lo, std::uint8_t hi,
                                            std::uint8_t inside) {
    SliceKeepLoop<32>(plane, lo, hi, inside);
}
#endif

bool UseAvx2() {
#if TESSORAL_OPS_HAVE_AVX2
    return ops::ActiveVectorForm() == ops::VectorForm::Avx2;
#else
    return false;
#endif
}

}  // namespace

void DibImage::Negate() {
    Plane plane;
    if (!PixelPlane(*this, plane)) return;
    const std::uint8_t maxLevel = MaxLevel;
#if TESSORAL_OPS_HAVE_AVX2
    if (UseAvx2()) return NegateAvx2(plane, maxLevel);
#endif
    NegateBaseline(plane, maxLevel);
}

void DibImage::MaskBitplane() {
    Plane plane;
    if (!PixelPlane(*this, plane)) return;
    const auto mask = static_cast<std::uint8_t>(PlaneMask & 0xFF);
#if TESSORAL_OPS_HAVE_AVX2
    if (UseAvx2()) return MaskAvx2(plane, mask);
#endif
    MaskBaseline(plane, mask);
}

void DibImage::SliceGrayLevels(std::int16_t SliceStart, std::int16_t SliceEnd, std::int16_t InsideLevel,
                               std::int16_t OutsideLevel) {
    Plane plane;
    if (!PixelPlane(*this, plane)) return;
    const bool keep = OutsideLevel == NoChangeLevel;
    auto inside = static_cast<std::uint8_t>(InsideLevel);
    const auto outside = static_cast<std::uint8_t>(OutsideLevel);
    // The range as pixel values; none lie in it when it misses 0 to 255.
    int lo = std::max<int>(SliceStart, 0);
    int hi = std::min<int>(SliceEnd, 255);
    if (lo > hi) {
        if (keep) return;
        // Every value lies outside: the whole range, mapped to the outside level.
        lo = 0;
        hi = 255;
        inside = outside;
    }
    const auto lo8 = static_cast<std::uint8_t>(lo);
    const auto hi8 = static_cast<std::uint8_t>(hi);
#if TESSORAL_OPS_HAVE_AVX2
    if (UseAvx2()) {
        if (keep) return SliceKeepAvx2(plane, lo8, hi8, inside);
        return SliceAvx2(plane, lo8, hi8, inside, outside);
    }
#endif
    if (keep) return SliceKeepBaseline(plane, lo8, hi8, inside);
    SliceBaseline(plane, lo8, hi8, inside, outside);
}

}  // namespace tessoral
