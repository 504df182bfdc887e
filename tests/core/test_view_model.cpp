// SPDX-License-Identifier: GPL-3.0-or-later
// The view model without widgets: the scroll ranges, which source pixels an
// update needs, the conversion through the colour table, and the geometry
// of the title screen for the client sizes that matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/ViewCases.h"
#include "view/ViewModel.h"

namespace tessoral::testing {
namespace {

// ---- Scrolling ----

struct ScrollCase {
    const char* name;
    int imageW, imageH;
    // Picks the 2:1 scale when set and 1:1 otherwise. No other scale is tried here.
    bool zoomed;
    int clientW, clientH;
    ScrollGeometry expected;
};

// A range is the drawn extent less the client, held at 0 when the image fits, and a page is the
// client size, held at 1 when the client is empty. For 300x200 doubled in 250x250, 600 - 250 gives
// 350 and 400 - 250 gives 150. The largest image doubled gives 65534 - 500 = 65034, which a signed
// 16-bit range could not hold.
TEST(ScrollGeometry, RangesFollowTheDrawnExtentAndPagesTheClient) {
    const ScrollCase cases[] = {
        {"no image", 0, 0, false, 100, 80, {0, 0, 100, 80}},
        {"no image, zoomed", 0, 0, true, 100, 80, {0, 0, 100, 80}},
        {"fits with room to spare", 200, 150, false, 400, 300, {0, 0, 400, 300}},
        {"wider than the client", 300, 200, false, 250, 250, {50, 0, 250, 250}},
        {"wider, zoomed", 300, 200, true, 250, 250, {350, 150, 250, 250}},
        {"square, zoomed", 256, 256, true, 400, 300, {112, 212, 400, 300}},
        {"exact fit", 256, 256, false, 256, 256, {0, 0, 256, 256}},
        {"exact fit once zoomed", 128, 100, true, 256, 200, {0, 0, 256, 200}},
        {"one pixel over", 257, 100, false, 256, 256, {1, 0, 256, 256}},
        {"one pixel over once zoomed", 128, 100, true, 255, 200, {1, 0, 255, 200}},
        {"taller than the client", 40, 500, false, 300, 200, {0, 300, 300, 200}},
        {"no client area: a page is still 1", 10, 10, false, 0, 0, {10, 10, 1, 1}},
        {"the largest image, zoomed", 32767, 32767, true, 500, 300, {65034, 65234, 500, 300}},
    };
    for (const ScrollCase& c : cases) {
        const ScrollGeometry g = ComputeScrollGeometry(c.imageW, c.imageH, c.zoomed ? Scale{2, 1} : Scale{1, 1}, c.clientW, c.clientH);
        EXPECT_EQ(g.xRange, c.expected.xRange) << c.name;
        EXPECT_EQ(g.yRange, c.expected.yRange) << c.name;
        EXPECT_EQ(g.xPage, c.expected.xPage) << c.name;
        EXPECT_EQ(g.yPage, c.expected.yPage) << c.name;
    }
}

// ---- Drawing the image ----

struct SourceCase {
    // The update is in drawn pixels and may start at negative positions or reach past the image,
    // while the expected rectangle is in image pixels.
    PixelRect update;
    int scale, w, h;
    PixelRect expected;
};

// The start of an update is divided by the scale and rounded down, its end is rounded up, and the
// result is clipped to the image. At scale 2 an update from 11, 30 wide, ends at 41, so it needs
// source columns 5 up to 21, which is 16 of them. Rounding the end down would leave the last half
// block undrawn. An update that touches no image pixel has to equal a default rectangle.
TEST(ViewModel, VisibleSource) {
    const SourceCase cases[] = {
        {{0, 0, 400, 300}, 1, 200, 150, {0, 0, 200, 150}},     // the whole image inside a larger client
        {{10, 20, 30, 40}, 1, 200, 150, {10, 20, 30, 40}},     // a part, at natural size
        {{190, 140, 50, 50}, 1, 200, 150, {190, 140, 10, 10}}, // reaching past the image's corner
        {{200, 0, 10, 10}, 1, 200, 150, {}},                   // right of the image
        {{0, 150, 10, 10}, 1, 200, 150, {}},                   // below it
        {{10, 20, 30, 40}, 2, 200, 150, {5, 10, 15, 20}},      // zoomed, even edges
        {{11, 21, 30, 40}, 2, 200, 150, {5, 10, 16, 21}},      // zoomed, odd edges take the half block
        {{112, 212, 400, 300}, 2, 256, 256, {56, 106, 200, 150}},
        {{398, 510, 2, 2}, 2, 256, 256, {199, 255, 1, 1}},     // the bottom-right block
        {{-5, -5, 10, 10}, 1, 200, 150, {0, 0, 5, 5}},
        {{0, 0, 0, 10}, 1, 200, 150, {}},                      // empty update
        {{0, 0, 10, 10}, 1, 0, 0, {}},                         // no image
    };
    for (const SourceCase& c : cases) {
        EXPECT_EQ(VisibleSource(c.update, c.scale, c.w, c.h), c.expected)
            << c.update.x << "," << c.update.y << " " << c.update.width << "x" << c.update.height << " scale "
            << c.scale;
    }
}

TEST(ViewModel, ConversionFollowsTheColourTable) {
    TempDir dir;
    for (const ImageCase& c : kImageCases) {
        SCOPED_TRACE(c.name);
        DibImage image;
        const std::string path = dir / "c.bmp";
        // The same path is rewritten for each case, so the image has to be loaded after this
        // write.
        WriteBytes(path, MakeImage(c));
        ASSERT_TRUE(image.LoadFromFile(path));
        // Sub-rectangles with odd starts, so that 1- and 4-bit pixels start
        // inside a byte.
        const PixelRect parts[] = {{0, 0, c.w, c.h}, {3, 1, c.w - 4, c.h - 2}, {c.w - 1, c.h - 1, 1, 1}};
        // The three parts are the whole image, an inner part and the bottom-right pixel. An image
        // case has to be at least 5 wide and 3 high for the inner part to hold a pixel.
        for (const PixelRect& part : parts) {
            // The three extra words in each row, the last row included, separate it from the next,
            // so a write past the part's width hits the filler instead of a pixel that is
            // overwritten later.
            const std::size_t stride = static_cast<std::size_t>(part.width) + 3;
            std::vector<std::uint32_t> out(stride * static_cast<std::size_t>(part.height), 0x12345678u);
            ConvertToRgb32(image, part, out.data(), stride);
            for (int r = 0; r < part.height; ++r) {
                for (int k = 0; k < part.width; ++k) {
                    const std::uint32_t want = Expected(image, part.x + k, part.y + r);
                    ASSERT_EQ(out[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(k)], want)
                        << "at " << part.x + k << "," << part.y + r;
                    // The lookup of a single pixel has to agree with the conversion of whole rows.
                    // The rendering tests build their reference picture from this lookup.
                    ASSERT_EQ(DisplayedColour(image, part.x + k, part.y + r), want);
                }
                // Nothing written past the row.
                ASSERT_EQ(out[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(part.width)],
                          0x12345678u);
            }
        }
    }
}

// ---- Title screen ----

struct PassCase {
    int cw, ch;
    // Index into the passes, which equals the pass's own i.
    int pass;
    int y;
};

// With a client height of 300 the axis is at 145 and the amplitude is 125. Pass 0 gives 145 - 125
// = 20. Pass 1 has 124.9, truncated to 124, and so lands on 21. Pass 98 has about -124.97,
// truncated to -124, which gives 269.
TEST(TitleGeometry, WavePositions) {
    const PassCase cases[] = {
        {540, 300, 0, 20},  {540, 300, 1, 21},  {540, 300, 10, 27},
        {540, 300, 31, 77}, {540, 300, 98, 269}, {540, 300, 99, 269},
        {540, 300, 319, 238}, {540, 362, 0, 20},
    };
    for (const PassCase& c : cases) {
        const TitleGeometry g = ComputeTitleGeometry(c.cw, c.ch);
        // Stops the test before the indexing below could run past the end of the passes.
        ASSERT_GT(static_cast<int>(g.passes.size()), c.pass);
        EXPECT_EQ(g.passes[static_cast<std::size_t>(c.pass)].i, c.pass) << c.cw << "x" << c.ch;
        EXPECT_EQ(g.passes[static_cast<std::size_t>(c.pass)].y, c.y) << c.cw << "x" << c.ch << " pass " << c.pass;
    }
}

// The limit is the client width less 220, so a width of 540 gives passes 0 to 319. The final text
// stands one pixel to the right of the last pass's i and at that pass's y, which is the 238 that
// the wave positions list for pass 319.
TEST(TitleGeometry, MidLimitAndFinalText) {
    const TitleGeometry g = ComputeTitleGeometry(540, 300);
    EXPECT_EQ(g.mid, 145);
    EXPECT_EQ(g.limit, 320);
    EXPECT_EQ(g.passes.size(), 320u);
    ASSERT_TRUE(g.hasFinal);
    EXPECT_EQ(g.finalX, 320);
    EXPECT_EQ(g.finalY, 238);
    // 210 wide and 5 high, from i - 1 to the last pass's j = 210 + 319.
    EXPECT_EQ(g.strip, (PixelRect{319, 238, 210, 5}));
}

// Here the axis is 176 and the amplitude 156, yet the largest y is 331 and not 332: at whole pass
// numbers the cosine comes close to -1 without reaching it, so the product truncates to -155.
TEST(TitleGeometry, LowestPointForHeight362) {
    const TitleGeometry g = ComputeTitleGeometry(540, 362);
    EXPECT_EQ(g.mid, 176);
    int lowest = 0;
    for (const TitlePass& p : g.passes) lowest = std::max<int>(lowest, p.y);
    EXPECT_EQ(lowest, 331);
}

// The narrowest client with a pass: 221 - 220 leaves pass 0 alone, and the final text and the
// strip follow from it.
TEST(TitleGeometry, OnePassAt221) {
    const TitleGeometry g = ComputeTitleGeometry(221, 300);
    ASSERT_EQ(g.passes.size(), 1u);
    EXPECT_EQ(g.passes[0].i, 0);
    EXPECT_EQ(g.passes[0].y, 20);
    ASSERT_TRUE(g.hasFinal);
    EXPECT_EQ(g.finalX, 1);
    EXPECT_EQ(g.finalY, 20);
    EXPECT_EQ(g.strip, (PixelRect{0, 20, 210, 5}));
}

// At 220 the limit reaches 0 and below that it would be negative. Neither may produce a pass or a
// final text.
TEST(TitleGeometry, NoPassAt220OrNarrower) {
    for (const int cw : {220, 100, 0}) {
        const TitleGeometry g = ComputeTitleGeometry(cw, 300);
        EXPECT_TRUE(g.passes.empty()) << cw;
        EXPECT_FALSE(g.hasFinal) << cw;
    }
}

TEST(TitleGeometry, EveryPassFollowsTheTruncatedCosine) {
    // The plain formula, pass by pass, for a few heights: the truncation is
    // toward zero on both sides of the axis, in 16-bit integers.
    for (const int ch : {300, 362, 41, 30}) {
        const TitleGeometry g = ComputeTitleGeometry(700, ch);
        // Integer division drops the half: a height of 41 gives 15. The amplitude mid - 20 is then
        // -5, so the wave is upside down, and pass 0 still lands on 20. Height 30 gives an
        // amplitude of -10 in the same way.
        const int mid = (ch - 10) / 2;
        ASSERT_EQ(g.passes.size(), 480u);
        for (const TitlePass& p : g.passes) {
            const double t = std::cos(p.i / std::numbers::pi / 10) * (mid - 20);
            ASSERT_EQ(p.y, mid - static_cast<int>(std::trunc(t))) << "ch " << ch << " i " << p.i;
        }
    }
}

}  // namespace
}  // namespace tessoral::testing
