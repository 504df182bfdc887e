// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/ViewModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "ops/Luma.h"

namespace tessoral {

namespace {

// Turns an image and the state of the view into plain numbers and text: opaque 32-bit colours,
// visible pixel ranges, scroll positions, the readout and the title's wave. Pixel reads go through
// StoredRow, which turns a row counted from the top into the stored one, and then through the
// colour table or the pixel's own bytes. The zoom functions branch on den > 1, because reducing
// rounds up to whole blocks while enlarging multiplies. The free functions keep nothing between
// calls; ViewZoom holds just its step.
constexpr std::uint32_t kOpaque = 0xFF000000u;

// The floor of a / b for b > 0.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The displayed colour of each index a pixel of `bits` bits can hold.
std::array<std::uint32_t, 256> ColourLookup(const DibImage& image, int bits) {
    std::array<std::uint32_t, 256> lut;
    // All 256 entries start as opaque black, so an index beyond the image's table has a defined
    // colour and a lookup by any byte stays inside the array.
    lut.fill(kOpaque);
    const int entries = std::min<std::int32_t>(image.ColourCount, 1 << bits);
    // The table may hold fewer bytes than ColourCount entries only in an
    // image that was not read from a file; never read past it.
    const int held = static_cast<int>(image.ColourTable.size() / image.ColourEntrySize());
    for (int k = 0; k < std::min(entries, held); ++k) lut[static_cast<std::size_t>(k)] = kOpaque | image.ColourRgb(k);
    return lut;
}

const std::uint8_t* StoredRow(const DibImage& image, int yFromTop) {
    // Rows are stored bottom first: in an image 10 high, row 0 from the top is stored row 9.
    // Nothing is checked here, so yFromTop must lie in 0 to Height - 1.
    const std::size_t stored = static_cast<std::size_t>(image.Height - 1 - yFromTop);
    return image.Pixels.data() + stored * image.RowLength();
}

}  // namespace

PixelRect VisibleSource(const PixelRect& update, int scale, int imageWidth, int imageHeight) {
    if (update.Empty() || scale <= 0 || imageWidth <= 0 || imageHeight <= 0) return {};
    const int x0 = std::max(0, FloorDiv(update.x, scale));
    const int y0 = std::max(0, FloorDiv(update.y, scale));
    // The start rounds down and the end rounds up, so that partly touched pixels are included. At
    // scale 4 an update at x 5 of width 6 gives x0 = 1 and x1 = (11 + 3) / 4 = 3, which is pixels
    // 1 and 2.
    const int x1 = std::min(imageWidth, FloorDiv(update.x + update.width + scale - 1, scale));
    const int y1 = std::min(imageHeight, FloorDiv(update.y + update.height + scale - 1, scale));
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

int PixelIndex(const DibImage& image, int x, int yFromTop) {
    const std::uint8_t* row = StoredRow(image, yFromTop);
    switch (image.BitsPerPixel()) {
    // The leftmost pixel sits in the highest bit: x 10 is in byte 1, shifted right by 5.
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    // An even x takes the high half of the byte, an odd x the low half.
    case 4: return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF;
    default: return row[x];
    }
}

std::uint32_t DisplayedColour(const DibImage& image, int x, int yFromTop) {
    const std::uint8_t* row = StoredRow(image, yFromTop);
    const int bits = image.BitsPerPixel();
    if (bits == 24) {
        const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
        return kOpaque | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
    }
    const int index = PixelIndex(image, x, yFromTop);
    const int held = static_cast<int>(image.ColourTable.size() / image.ColourEntrySize());
    // The same black fallback as in ColourLookup, which keeps this function and ConvertToRgb32 in
    // agreement. Both limits are needed, as the table may hold fewer entries than ColourCount
    // says.
    if (index >= image.ColourCount || index >= held) return kOpaque;
    return kOpaque | image.ColourRgb(index);
}

void ConvertToRgb32(const DibImage& image, const PixelRect& source, std::uint32_t* out, std::size_t stride) {
    if (source.Empty()) return;
    const int bits = image.BitsPerPixel();
    const int x0 = source.x;
    const int width = source.width;
    if (bits == 24) {
        for (int r = 0; r < source.height; ++r) {
            const std::uint8_t* p = StoredRow(image, source.y + r) + 3 * static_cast<std::size_t>(x0);
            std::uint32_t* dst = out + static_cast<std::size_t>(r) * stride;
            for (int c = 0; c < width; ++c, p += 3) {
                dst[c] = kOpaque | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) |
                         p[0];
            }
        }
        return;
    }
    // Built once for the whole call, so that the loops below do one array read per pixel and need
    // no range check.
    const std::array<std::uint32_t, 256> lut = ColourLookup(image, bits == 1 || bits == 4 ? bits : 8);
    const std::uint32_t* table = lut.data();
    for (int r = 0; r < source.height; ++r) {
        const std::uint8_t* row = StoredRow(image, source.y + r);
        std::uint32_t* dst = out + static_cast<std::size_t>(r) * stride;
        switch (bits) {
        case 1:
            for (int c = 0; c < width; ++c) {
                const int x = x0 + c;
                // The bit comes from the image column x, not from c, because the source may begin
                // in the middle of a byte: with x0 = 3 the first pixel is bit 4 of byte 0.
                dst[c] = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
            }
            break;
        case 4:
            for (int c = 0; c < width; ++c) {
                const int x = x0 + c;
                dst[c] = table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
            }
            break;
        default: {
            const std::uint8_t* p = row + x0;
            for (int c = 0; c < width; ++c) dst[c] = table[p[c]];
            break;
        }
        }
    }
}

// ---- Zoom ----

std::string ScaleText(Scale s) {
    if (s.den > 1) return "1/" + std::to_string(s.den) + "x";
    return std::to_string(s.num) + "x";
}

// step_ must stay within 0 to kLastStep, as Current() indexes kZoomSteps with it unchecked. ZoomIn
// and ZoomOut keep to the same bounds.
void ViewZoom::SetStep(int step) { step_ = std::clamp(step, 0, kLastStep); }

bool ViewZoom::ZoomIn() {
    if (step_ >= kLastStep) return false;
    ++step_;
    return true;
}

bool ViewZoom::ZoomOut() {
    if (step_ <= 0) return false;
    --step_;
    return true;
}

std::int64_t DrawnExtent(int pixels, Scale s) {
    if (pixels <= 0) return 0;
    // Rounds up so that a partial last block still gets its pixel: 17 pixels at 1/16 draw as (17 +
    // 15) / 16 = 2. The 64-bit type matters for large images, whose extent at 32x can pass the
    // range of int.
    if (s.den > 1) return (static_cast<std::int64_t>(pixels) + s.den - 1) / s.den;
    return static_cast<std::int64_t>(pixels) * s.num;
}

ScrollRange ScrollRanges(int imageWidth, int imageHeight, Scale s, int clientWidth, int clientHeight) {
    return {std::max<std::int64_t>(0, DrawnExtent(imageWidth, s) - clientWidth),
            std::max<std::int64_t>(0, DrawnExtent(imageHeight, s) - clientHeight)};
}

ScrollGeometry ComputeScrollGeometry(int imageWidth, int imageHeight, Scale s, int clientWidth, int clientHeight) {
    constexpr std::int64_t kMaxRange = std::numeric_limits<int>::max();
    const ScrollRange range = ScrollRanges(imageWidth, imageHeight, s, clientWidth, clientHeight);
    ScrollGeometry g;
    // The 64-bit range is capped at the largest int instead of being cut to its low bits.
    g.xRange = static_cast<int>(std::min(range.x, kMaxRange));
    g.yRange = static_cast<int>(std::min(range.y, kMaxRange));
    g.xPage = std::max(clientWidth, 1);
    g.yPage = std::max(clientHeight, 1);
    return g;
}

int FitStep(int imageWidth, int imageHeight, int clientWidth, int clientHeight) {
    if (imageWidth <= 0 || imageHeight <= 0) return kNaturalStep;
    // Goes from the largest step down, so the first fit is the answer: a 100 x 50 image in a 650 x
    // 400 client fails at 8x and fits at 6x. Step 0 is not tested, since it is returned either
    // way.
    for (int step = kLastStep; step > 0; --step) {
        const Scale s = kZoomSteps[static_cast<std::size_t>(step)];
        if (DrawnExtent(imageWidth, s) <= clientWidth && DrawnExtent(imageHeight, s) <= clientHeight) return step;
    }
    return 0;
}

std::int64_t ImageCoordinateAt(std::int64_t drawn, Scale s) {
    if (s.den > 1) return drawn * s.den;
    // Rounds towards minus infinity: at 4x, drawn position -1 belongs to column -1, whereas plain
    // division would give column 0, inside the image.
    return drawn >= 0 ? drawn / s.num : -((-drawn + s.num - 1) / s.num);
}

std::int64_t ScrollAfterZoom(std::int64_t scroll, int pointer, Scale from, Scale to, std::int64_t newRange) {
    // The top-left corner of the drawn pixel under the pointer lies at
    // c den / num in image pixels; at the new scale it falls into drawn
    // pixel floor(c den / num * to.num / to.den), inside the same image
    // pixel (or, reduced, the same block).
    const std::int64_t c = scroll + pointer;
    // All multiplications come before the one division, so nothing is lost to rounding on the way.
    // From 2x to 3x with scroll 100 and pointer 50, c is 150, n is 450 and d is 2, giving drawn
    // pixel 225 and a new scroll of 175.
    const std::int64_t n = c * from.den * to.num;
    const std::int64_t d = static_cast<std::int64_t>(from.num) * to.den;
    const std::int64_t drawn = n >= 0 ? n / d : -((-n + d - 1) / d);
    return std::clamp<std::int64_t>(drawn - pointer, 0, std::max<std::int64_t>(0, newRange));
}

std::string ReadoutText(Scale s) { return "zoom " + ScaleText(s); }

std::string ReadoutText(const DibImage& image, int x, int yFromTop, Scale s,
                        const std::array<std::uint8_t, 256>* levels) {
    std::string text = "x " + std::to_string(x) + ", y " + std::to_string(yFromTop) + "    ";
    std::uint32_t rgb = DisplayedColour(image, x, yFromTop);
    int index = image.BitsPerPixel() == 24 ? 0 : PixelIndex(image, x, yFromTop);
    if (levels != nullptr && image.BitsPerPixel() == 8) {
        // The colour has to be looked up again from the mapped index, since DisplayedColour used
        // the stored one. The limits are checked anew because the mapped value may lie beyond the
        // table.
        index = (*levels)[static_cast<std::size_t>(index)];
        const int held = static_cast<int>(image.ColourTable.size() / image.ColourEntrySize());
        rgb = index >= image.ColourCount || index >= held ? kOpaque : kOpaque | image.ColourRgb(index);
    }
    const auto r = static_cast<std::uint8_t>(rgb >> 16);
    const auto g = static_cast<std::uint8_t>(rgb >> 8);
    const auto b = static_cast<std::uint8_t>(rgb);
    const auto channels = [&] {
        return "R " + std::to_string(r) + ", G " + std::to_string(g) + ", B " + std::to_string(b);
    };
    if (image.BitsPerPixel() == 24) {
        text += channels();
    } else {
        text += "index " + std::to_string(index) + ", gray " + std::to_string(Luma(r, g, b));
        if (r != g || g != b) text += " (" + channels() + ")";
    }
    return text + "    " + ReadoutText(s);
}

TitleGeometry ComputeTitleGeometry(int clientWidth, int clientHeight) {
    TitleGeometry g;
    // The cast wraps, so a width of 70000 becomes 4464. The sums below are computed as int and
    // narrowed back to 16 bits at each step.
    const auto cw = static_cast<std::int16_t>(clientWidth);
    const auto ch = static_cast<std::int16_t>(clientHeight);
    // The client rectangle shrunk by 5 pixels on every side.
    const auto shrunkWidth = static_cast<std::int16_t>(cw - 10);
    const auto shrunkHeight = static_cast<std::int16_t>(ch - 10);
    g.mid = static_cast<std::int16_t>(shrunkHeight / 2);
    g.limit = static_cast<std::int16_t>(shrunkWidth - 210);
    const auto amplitude = static_cast<std::int16_t>(g.mid - 20);
    std::int16_t y = 0;
    std::int16_t j = 0;
    std::int16_t i = 0;
    // A client width of 220 or a little less gives no pass, 221 gives one. After the loop i is one
    // past the last pass, while y and j still hold that pass's values; the final text and the
    // strip depend on this.
    for (; i < g.limit; ++i) {
        j = static_cast<std::int16_t>(210 + i);
        // At i = 0 the cosine is 1, so the wave starts at y = mid - (mid - 20) = 20 whatever the
        // height. One full period takes about 197 passes.
        const double wave = std::cos(static_cast<double>(i) / std::numbers::pi / 10.0) * amplitude;
        const auto t = static_cast<std::int16_t>(std::trunc(wave));
        y = static_cast<std::int16_t>(g.mid - t);
        g.passes.push_back({i, y});
    }
    if (g.passes.empty()) return g;
    g.hasFinal = true;
    g.finalX = i;
    g.finalY = y;
    // Starts at the last pass's x, i - 1, and ends at its j, which makes it 210 wide.
    g.strip = {i - 1, y, j - (i - 1), 5};
    return g;
}

}  // namespace tessoral
