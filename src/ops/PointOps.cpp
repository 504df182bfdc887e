// Negate, MaskBitplane and SliceGrayLevels: each pixel value mapped on its
// own. The parameters are copied into locals before the loops, since a store
// through a byte pointer could otherwise change them as far as the compiler
// knows, and the loops then run on whole vectors with a scalar tail. Large
// images are split into bands of rows, one thread each.
#include <algorithm>

#include "ops/PointOps.h"
#include "ops/Cpu.h"
#include "ops/Threads.h"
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

// Each map turns one value, or a vector of values.
struct NegateMap {
    std::uint8_t maxLevel;
    template <class V>
    TESSORAL_OPS_INLINE V Vector(V v) const { return maxLevel - v; }
    std::uint8_t One(std::uint8_t v) const { return static_cast<std::uint8_t>(maxLevel - v); }
};

struct MaskMap {
    std::uint8_t mask;
    template <class V>
    TESSORAL_OPS_INLINE V Vector(V v) const { return reinterpret_cast<V>((v & mask) != 0); }
    std::uint8_t One(std::uint8_t v) const { return static_cast<std::uint8_t>((v & mask) != 0 ? 255 : 0); }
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
    std::uint8_t One(std::uint8_t v) const { return v >= lo && v <= hi ? inside : outside; }
};

// Values from lo to hi become `inside`, the others keep theirs.
struct SliceKeepMap {
    std::uint8_t lo, hi, inside;
    std::uint8_t span = static_cast<std::uint8_t>(hi - lo);
    template <class V>
    TESSORAL_OPS_INLINE V Vector(V v) const { return ((v ^ inside) & InRange(v, lo, span)) ^ v; }
    std::uint8_t One(std::uint8_t v) const { return v >= lo && v <= hi ? inside : v; }
};

// Each pixel on its own, as written down.
template <class Map>
void MapScalar(const Plane& plane, const Map map) {
    for (std::size_t r = 0; r < plane.height; ++r) {
        std::uint8_t* row = plane.pixels + r * plane.rowLength;
        for (std::size_t j = 0; j < plane.width; ++j) row[j] = map.One(row[j]);
    }
}

template <class Map>
void MapBaseline(const Plane& plane, const Map& map) {
    MapPixels<16>(plane, map);
}

#if TESSORAL_X86
template <class Map>
TESSORAL_OPS_TARGET_AVX2 void MapAvx2(const Plane& plane, const Map& map) {
    MapPixels<32>(plane, map);
}
#endif

// From this many pixels on, the bands of rows go to several threads.
constexpr std::size_t kThreadedPixels = std::size_t{1} << 20;
// Bands per thread, so that a slow thread holds up little.
constexpr int kBandsPerThread = 4;

template <class Map>
void MapPlane(const Plane& plane, const Map& map) {
    const cpu::VectorForm form = cpu::ActiveVectorForm();
    const auto run = [form, &map](const Plane& band) {
        switch (form) {
        case cpu::VectorForm::Scalar:
            MapScalar(band, map);
            break;
#if TESSORAL_X86
        case cpu::VectorForm::Avx2:
            MapAvx2(band, map);
            break;
#endif
        default:
            MapBaseline(band, map);
            break;
        }
    };
    const int threads = threads::For(plane.width * plane.height, kThreadedPixels);
    if (threads <= 1 || plane.height < 2) return run(plane);
    const int bands = static_cast<int>(std::min<std::size_t>(plane.height, std::size_t(threads) * kBandsPerThread));
    threads::Run(bands, threads, [&](int b) {
        const std::size_t first = plane.height * static_cast<std::size_t>(b) / static_cast<std::size_t>(bands);
        const std::size_t end = plane.height * static_cast<std::size_t>(b + 1) / static_cast<std::size_t>(bands);
        Plane band = plane;
        band.pixels = plane.pixels + first * plane.rowLength;
        band.height = end - first;
        run(band);
    });
}

}  // namespace

void Negate(DibImage& image) {
    Plane plane;
    if (!PixelPlane(image, plane)) return;
    MapPlane(plane, NegateMap{static_cast<std::uint8_t>((image.ColourCount - 1) & 0xFF)});
}

void MaskBitplane(DibImage& image, std::uint16_t mask) {
    Plane plane;
    if (!PixelPlane(image, plane)) return;
    MapPlane(plane, MaskMap{static_cast<std::uint8_t>(mask & 0xFF)});
}

void SliceGrayLevels(DibImage& image, std::int16_t SliceStart, std::int16_t SliceEnd, std::int16_t InsideLevel,
                     std::int16_t OutsideLevel) {
    Plane plane;
    if (!PixelPlane(image, plane)) return;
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
    if (keep) return MapPlane(plane, SliceKeepMap{lo8, hi8, inside});
    MapPlane(plane, SliceMap{lo8, hi8, inside, outside});
}

}  // namespace tessoral
