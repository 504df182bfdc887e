// SPDX-License-Identifier: GPL-3.0-or-later
// What the view draws, computed without any widget: the scroll ranges,
// which source pixels an update rectangle needs, the displayed colour of
// each pixel, and the geometry of the title screen. Plain C++, no Qt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/DibImage.h"

namespace tessoral {

// A rectangle of whole pixels: x, y its top-left corner, then its extent.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelRect&) const = default;
};

// ---- Scrolling ----

// The scroll bars of the client area, in pixels: positions run from 0 to
// the range, a page is the client's extent.
struct ScrollGeometry {
    int xRange = 0;
    int yRange = 0;
    int xPage = 1;
    int yPage = 1;
    bool operator==(const ScrollGeometry&) const = default;
};


// ---- Drawing the image ----

// The image pixels (columns, and picture rows counted from the top) that
// the drawn rectangle `update` touches when every pixel is drawn as a
// `scale` x `scale` block from (0, 0); clipped to the image. Empty when
// `update` lies outside the drawn image.
PixelRect VisibleSource(const PixelRect& update, int scale, int imageWidth, int imageHeight);

// The colour-table index stored for pixel (x, yFromTop) of an image of 1,
// 4 or 8 bits per pixel.
int PixelIndex(const DibImage& image, int x, int yFromTop);

// The colour pixel (x, yFromTop) is shown in, 0xFFRRGGBB: through the
// colour table for 1, 4 and 8 bits per pixel (an index beyond the table
// shows black), the pixel's own blue, green and red bytes for 24 bits.
std::uint32_t DisplayedColour(const DibImage& image, int x, int yFromTop);

// Converts `source` (which lies inside the image) to displayed colours,
// top row first, `stride` 32-bit words from one output row to the next.
// Same result as DisplayedColour for every pixel, row by row.
void ConvertToRgb32(const DibImage& image, const PixelRect& source, std::uint32_t* out, std::size_t stride);

// ---- Zoom ----

// A display scale: every image pixel drawn as a `num` x `num` square
// (enlargement, num >= 1, den 1), or every `den` x `den` block of pixels
// drawn as one pixel showing their average (reduction, num 1, den >= 2).
struct Scale {
    int num = 1;
    int den = 1;
    bool operator==(const Scale&) const = default;
    bool Enlarges() const { return den == 1 && num > 1; }
    bool Reduces() const { return den > 1; }
};

// The zoom steps, smallest first.
inline constexpr std::array<Scale, 14> kZoomSteps = {{
    {1, 16}, {1, 8}, {1, 4}, {1, 2}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {6, 1}, {8, 1}, {12, 1}, {16, 1}, {24, 1}, {32, 1},
}};
inline constexpr int kNaturalStep = 4;
inline constexpr int kDoubleStep = 5;
inline constexpr int kLastStep = static_cast<int>(kZoomSteps.size()) - 1;
// From this enlargement on the pixel grid is drawn, and from the next one
// each pixel's value is written inside its square.
inline constexpr int kGridFrom = 16;
inline constexpr int kValuesFrom = 24;

// "6x", "1/4x".
std::string ScaleText(Scale s);

// The zoom of the view: one of the steps. Natural size to begin with.
class ViewZoom {
public:
    int Step() const { return step_; }
    Scale Current() const { return kZoomSteps[static_cast<std::size_t>(step_)]; }
    // Clamped to the steps.
    void SetStep(int step);
    // One step larger or smaller; false, and no change, at the end.
    bool ZoomIn();
    bool ZoomOut();
    // Toggle Zoom: natural size becomes double size; every other scale
    // returns to natural size.
    void Toggle() { step_ = step_ == kNaturalStep ? kDoubleStep : kNaturalStep; }
    // The image is shown at twice its size.
    bool IsDouble() const { return step_ == kDoubleStep; }

private:
    int step_ = kNaturalStep;
};

// The drawn extent of `pixels` image pixels at scale `s`: every pixel
// `num` wide, or one drawn pixel for each block of `den`, the last block
// possibly partial.
std::int64_t DrawnExtent(int pixels, Scale s);

// The largest scroll position on each axis: how far the drawn image
// extends beyond the client area, 0 when it fits.
struct ScrollRange {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const ScrollRange&) const = default;
};
ScrollRange ScrollRanges(int imageWidth, int imageHeight, Scale s, int clientWidth, int clientHeight);

// The scroll bars for the image drawn at `s`. Each range is how far the
// drawn extent passes the client's (0 when it fits), so that at the largest
// position the image's far edge lies on the client's; each page is the
// client's extent, at least 1.
ScrollGeometry ComputeScrollGeometry(int imageWidth, int imageHeight, Scale s, int clientWidth, int clientHeight);

// Fit to Window: the largest step at which the whole image fits into a
// client area of `clientWidth` x `clientHeight` (without scroll bars); the
// smallest step when even that does not fit.
int FitStep(int imageWidth, int imageHeight, int clientWidth, int clientHeight);

// The image column (or row) shown at drawn position `drawn` (scrolled
// coordinates, 0 = the image's left or top edge): the pixel whose square
// holds it, or, when reduced, the first pixel of the block it shows. May
// lie outside the image.
std::int64_t ImageCoordinateAt(std::int64_t drawn, Scale s);

// The scroll position on one axis after the zoom changes from `from` to
// `to` with the pointer at `pointer` (client coordinates) and the view at
// `scroll`: the point of the image under the pointer stays under it, as far
// as the new range 0 ... `newRange` allows.
std::int64_t ScrollAfterZoom(std::int64_t scroll, int pointer, Scale from, Scale to, std::int64_t newRange);

// The readout for the pointer over image pixel (x, y), y from the top,
// which lies inside the image: the coordinates, the pixel's value (index
// and gray level for images with a colour table, red, green and blue for
// 24 bits) and the zoom. With `levels`, an 8-bit image's value v reads as
// the value levels[v] and its colour.
std::string ReadoutText(const DibImage& image, int x, int yFromTop, Scale s,
                        const std::array<std::uint8_t, 256>* levels = nullptr);
// The readout while the pointer is not over the image: the zoom alone.
std::string ReadoutText(Scale s);

// ---- Title screen ----

inline constexpr const char* kTitleText = "Tessoral";

struct TitlePass {
    std::int16_t i;
    std::int16_t y;
};

struct TitleGeometry {
    std::int16_t mid = 0;
    std::int16_t limit = 0;
    // One entry per pass of the wave: the text's top-left corner is (i, y);
    // the ellipses are inscribed in (i - 15, y)-(i + 15, y + 15) and
    // (j - 35, y)-(j - 5, y + 15), j = 210 + i, right and bottom excluded.
    std::vector<TitlePass> passes;
    // The final red text's top-left corner and the blue strip drawn just
    // before it; meaningful only when there was at least one pass.
    bool hasFinal = false;
    std::int16_t finalX = 0;
    std::int16_t finalY = 0;
    PixelRect strip;
};

// The title screen for a client area of cw x ch pixels, in 16-bit integer
// arithmetic: mid = (ch - 10) / 2, limit = cw - 220, and for i from 0 while
// i < limit, y = mid - trunc(cos(i / pi / 10) * (mid - 20)).
TitleGeometry ComputeTitleGeometry(int clientWidth, int clientHeight);

}  // namespace tessoral
