// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing the image at a zoom, in device pixels, straight into a 32-bit
// target: enlarged as solid squares (with the pixel grid and each pixel's
// value written in its square at the largest zooms), reduced as area
// averages. Plain C++, no Qt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/DibImage.h"
#include "view/ViewModel.h"

namespace tessoral {

// How the image lands on the device: `scale` in device pixels, the width
// of the grid line at the left and top of each pixel's square (0: no
// grid), and whether each pixel's value is written in its square.
// `levels`, when set, shows each value v of an 8-bit image as the value
// levels[v] (its colour, the value written and the reduced averages), the
// pixels themselves unchanged.
struct RenderStyle {
    Scale scale;
    int gridLine = 0;
    bool values = false;
    const std::array<std::uint8_t, 256>* levels = nullptr;
    bool operator==(const RenderStyle&) const = default;
};

// The style for the view's zoom `zoom` on a device of `ratio` device pixels
// per logical pixel. False when the two do not combine into whole device
// pixels per image pixel or whole image pixels per device pixel (a
// reduction by 16 on a device of ratio 3).
bool DeviceStyle(Scale zoom, int ratio, RenderStyle* style);

// Draws the device pixels `area` (relative to the image's top-left corner,
// inside the drawn extent DrawnExtent(width), DrawnExtent(height) of
// `style.scale`) of the top-left `width` x `height` pixels of `image` into
// `out`, which points at the area's top-left pixel, `stride` words from one
// row to the next. Every written pixel is opaque, 0xFFRRGGBB.
void RenderImage(const DibImage& image, int width, int height, const PixelRect& area, const RenderStyle& style,
                 std::uint32_t* out, std::size_t stride);

// Areas of at least StreamThreshold() bytes are written with streaming
// stores, past the caches: an area that large does not stay in them
// anyway, and a store that first reads the line it writes doubles the
// memory traffic. Smaller areas go through the caches, where the next
// paint and the flush to the screen find them. Plain stores win below
// about 1 MiB, streaming ones from about 2 MiB (a 1920 x 1080 area is
// 8 MiB). The scalar form always writes plainly.
inline constexpr std::size_t kStreamFrom = std::size_t{2} << 20;
std::size_t StreamThreshold();
// Tests set 1 to stream every area, and put back kStreamFrom.
void SetStreamThreshold(std::size_t bytes);

// The reduced image, kept from one paint to the next so that scrolling and
// repainting a reduced view read the small image, not the large one. Built
// at the first paint at a reduction, for the whole image; whoever changes
// the pixels calls Clear. Gray images keep one byte per reduced pixel.
class ReducedCache {
public:
    // Draws `area` as RenderImage does for a reduction by `den`, from the
    // kept image, making it first when it was made for another image or
    // scale. Returns false, having drawn nothing, when the reduced image
    // would be too large to keep or its memory cannot be had; RenderImage
    // then draws straight from the image.
    bool Render(const DibImage& image, int width, int height, const PixelRect& area, int den, std::uint32_t* out,
                std::size_t stride);
    void Clear();
    bool Held() const { return den_ != 0; }

private:
    const std::uint8_t* source_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int den_ = 0;
    bool gray_ = false;
    int reducedWidth_ = 0;
    // One level per reduced pixel (gray) or one 0xFFRRGGBB word; its pages
    // are first touched by the threads that make it.
    ByteBuffer kept_;
};

// The colour of the grid line over a pixel of colour `rgb`: darker on
// light pixels, lighter on dark ones. The colour a value is written in:
// black on light pixels, white on dark ones.
std::uint32_t GridColour(std::uint32_t rgb);
std::uint32_t ValueColour(std::uint32_t rgb);

}  // namespace tessoral
