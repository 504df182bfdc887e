// What the view draws, computed without any widget: the scroll ranges,
// which source pixels an update rectangle needs, the displayed colour of
// each pixel, and the geometry of the title screen. Plain C++, no Qt.
#pragma once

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

// The image is drawn at twice its size when `zoomed`. Each range is how far
// the drawn extent passes the client's (0 when it fits), so that at the
// largest position the image's far edge lies on the client's; each page is
// the client's extent, at least 1.
ScrollGeometry ComputeScrollGeometry(int imageWidth, int imageHeight, bool zoomed, int clientWidth, int clientHeight);

// ---- Drawing the image ----

// The image pixels (columns, and picture rows counted from the top) that
// the drawn rectangle `update` touches when every pixel is drawn as a
// `scale` x `scale` block from (0, 0); clipped to the image. Empty when
// `update` lies outside the drawn image.
PixelRect VisibleSource(const PixelRect& update, int scale, int imageWidth, int imageHeight);

// The colour pixel (x, yFromTop) is shown in, 0xFFRRGGBB: through the
// colour table for 1, 4 and 8 bits per pixel (an index beyond the table
// shows black), the pixel's own blue, green and red bytes for 24 bits.
std::uint32_t DisplayedColour(const DibImage& image, int x, int yFromTop);

// Converts `source` (which lies inside the image) to displayed colours,
// top row first, `stride` 32-bit words from one output row to the next.
// Same result as DisplayedColour for every pixel, row by row.
void ConvertToRgb32(const DibImage& image, const PixelRect& source, std::uint32_t* out, std::size_t stride);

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
