// SPDX-License-Identifier: GPL-3.0-or-later
// Negate, MaskBitplane and SliceGrayLevels: each pixel value mapped on its
// own. The parameters are copied into locals before the loops, since a store
// through a byte pointer could otherwise change them as far as the compiler
// knows, and the loops then run on whole vectors with a scalar tail. Large
// images are split into bands of rows, one thread each.
#include <algorithm>

#include "ops/PointOps.h"
#include "image/DibImage.h"
#include "ops/PointMaps.h"
#include "parallel/Bands.h"

namespace tessoral {
namespace {

using points::MaskMap;
using points::NegateMap;
using points::Plane;
using points::SliceKeepMap;
using points::SliceMap;

bool PixelPlane(DibImage& image, Plane& plane) {
    if (image.Width <= 0 || image.Height <= 0) return false;
    plane.width = static_cast<std::size_t>(image.Width);
    plane.height = static_cast<std::size_t>(image.Height);
    plane.rowLength = image.RowLength();
    if (plane.rowLength < plane.width || image.Pixels.size() / plane.rowLength < plane.height) return false;
    plane.pixels = image.Pixels.data();
    return true;
}

// Each pixel on its own, as written down.
template <class Map>
void MapScalar(const Plane& plane, const Map map) {
    for (std::size_t r = 0; r < plane.height; ++r) {
        std::uint8_t* row = plane.pixels + r * plane.rowLength;
        for (std::size_t j = 0; j < plane.width; ++j) row[j] = map.One(row[j]);
    }
}

// From this many pixels on, the bands of rows go to several threads. The
// maps run at the caches' speed: a 1024 x 1024 image takes some ten
// microseconds on one thread, and threads gain nothing there.
constexpr std::size_t kThreadedPixels = std::size_t{1} << 21;
// Bands per thread, so that a slow thread holds up little.
constexpr int kBandsPerThread = 4;

// The vector form in use of each map, or nullptr for the scalar form.
auto FormOf(const NegateMap&) { return TESSORAL_FORM_PICK(points, MapNegate); }
auto FormOf(const MaskMap&) { return TESSORAL_FORM_PICK(points, MapMask); }
auto FormOf(const SliceMap&) { return TESSORAL_FORM_PICK(points, MapSlice); }
auto FormOf(const SliceKeepMap&) { return TESSORAL_FORM_PICK(points, MapSliceKeep); }

template <class Map>
void MapPlane(const Plane& plane, const Map& map) {
    const auto vector = FormOf(map);
    const auto run = [vector, &map](const Plane& band) {
        if (vector == nullptr) {
            MapScalar(band, map);
        } else {
            vector(band, map);
        }
    };
    const int threads = threads::For(plane.width * plane.height, kThreadedPixels);
    if (threads <= 1 || plane.height < 2) return run(plane);
    const int bands = threads::BandCount(plane.height, threads, kBandsPerThread);
    threads::RunBands(plane.height, bands, threads, [&](int, threads::Span rows) {
        Plane band = plane;
        band.pixels = plane.pixels + rows.begin * plane.rowLength;
        band.height = rows.Size();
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
