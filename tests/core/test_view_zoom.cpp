// SPDX-License-Identifier: GPL-3.0-or-later
// The view's zoom without any widget: the steps, Toggle Zoom, scroll ranges,
// Fit to Window, the pixel under a drawn position and zooming about a point.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "view/ViewModel.h"

namespace tessoral::testing {
namespace {

TEST(ViewZoom, StepsFromTheSmallestToTheLargest) {
    // Indexed by step in the loop below, so it needs one text for each step, in the same order.
    const char* const texts[] = {"1/16x", "1/8x", "1/4x", "1/2x", "1x", "2x", "3x",
                                 "4x",    "6x",   "8x",   "12x",  "16x", "24x", "32x"};
    ViewZoom zoom;
    EXPECT_EQ(zoom.Current(), (Scale{1, 1}));
    // ZoomOut returns false once it can go no further, which ends the loop at step 0.
    while (zoom.ZoomOut()) {
    }
    EXPECT_EQ(zoom.Step(), 0);
    for (int step = 0; step <= kLastStep; ++step) {
        EXPECT_EQ(zoom.Step(), step);
        EXPECT_EQ(ScaleText(zoom.Current()), texts[step]);
        // Both checks the result and moves on to the next step. At the last step it has to return
        // false and stay there, as the check after the loop confirms.
        EXPECT_EQ(zoom.ZoomIn(), step < kLastStep);
    }
    EXPECT_EQ(zoom.Current(), (Scale{32, 1}));
    // A step outside the range is held at the nearer end instead of being refused.
    zoom.SetStep(99);
    EXPECT_EQ(zoom.Step(), kLastStep);
    zoom.SetStep(-3);
    EXPECT_EQ(zoom.Step(), 0);
}

// Toggle is no plain switch between two scales: 1x goes to 2x, while 1/4x, 2x and 32x alike go to
// 1x.
TEST(ViewZoom, ToggleDoublesNaturalSizeAndReturnsEveryOtherScaleToIt) {
    for (int step = 0; step <= kLastStep; ++step) {
        ViewZoom zoom;
        zoom.SetStep(step);
        zoom.Toggle();
        const Scale want = step == kNaturalStep ? Scale{2, 1} : Scale{1, 1};
        EXPECT_EQ(zoom.Current(), want) << "from " << ScaleText(kZoomSteps[static_cast<std::size_t>(step)]);
        EXPECT_EQ(zoom.IsDouble(), step == kNaturalStep);
    }
}

struct RangeCase {
    int w, h;
    Scale s;
    int cw, ch;
    // Needs more than 16 bits: 32767 * 32 - 1000 is 1047544.
    std::int64_t x, y;
};

// The drawn extent is rounded up before the client is taken off. At 1/2 a width of 301 is drawn as
// 151, which leaves 1 to scroll in a client of 150. Rounding down would make the last partial
// block unreachable.
TEST(ViewZoom, ScrollRanges) {
    const RangeCase cases[] = {
        {200, 150, {1, 1}, 400, 300, 0, 0},
        {300, 200, {1, 1}, 250, 250, 50, 0},
        {300, 200, {2, 1}, 250, 250, 350, 150},
        {256, 256, {2, 1}, 400, 300, 112, 212},
        {256, 256, {32, 1}, 400, 300, 7792, 7892},
        {32767, 32767, {32, 1}, 1000, 800, 1047544, 1047744},  // beyond 16 bits
        {4000, 3000, {1, 2}, 540, 320, 1460, 1180},
        {301, 301, {1, 2}, 150, 150, 1, 1},                     // the last block is partial
        {4000, 3000, {1, 16}, 540, 320, 0, 0},
        {0, 0, {32, 1}, 100, 100, 0, 0},
    };
    for (const RangeCase& c : cases) {
        EXPECT_EQ(ScrollRanges(c.w, c.h, c.s, c.cw, c.ch), (ScrollRange{c.x, c.y}))
            << c.w << "x" << c.h << " at " << ScaleText(c.s) << " in " << c.cw << "x" << c.ch;
    }
}

struct FitCase {
    int w, h, cw, ch;
    const char* want;
};

// Both directions have to fit. 4000x3000 at 1/8 is 500x375, narrow enough for 540 but too high for
// 327, so the result is 1/16. 64x48 fits at 6x as 384x288, while 8x would be 384 high.
TEST(ViewZoom, FitToWindowTakesTheLargestStepThatShowsTheWholeImage) {
    const FitCase cases[] = {
        {4000, 3000, 540, 327, "1/16x"},  // 1/8 would be 375 high
        {4000, 3000, 540, 375, "1/8x"},   // exactly
        {4000, 3000, 1280, 1000, "1/4x"},
        {256, 256, 540, 327, "1x"},
        {256, 256, 512, 512, "2x"},
        {64, 48, 540, 327, "6x"},
        {16, 16, 540, 327, "16x"},
        {1, 1, 540, 327, "32x"},          // never beyond the largest step
        {32767, 32767, 100, 100, "1/16x"},  // nothing fits: the smallest step
    };
    for (const FitCase& c : cases) {
        EXPECT_EQ(ScaleText(kZoomSteps[static_cast<std::size_t>(FitStep(c.w, c.h, c.cw, c.ch))]), c.want)
            << c.w << "x" << c.h << " into " << c.cw << "x" << c.ch;
    }
}

// An enlargement divides and rounds down, so -1 at 4x is pixel -1 and not 0, and a position left
// of the image is not taken for its first column. A reduction multiplies and gives the first pixel
// of the block: 3 at 1/2 is 6.
TEST(ViewZoom, ThePixelUnderADrawnPosition) {
    struct Case {
        std::int64_t drawn;
        Scale s;
        std::int64_t want;
    };
    const Case cases[] = {
        {0, {1, 1}, 0},   {7, {1, 1}, 7},   {5, {2, 1}, 2},    {6, {3, 1}, 2},   {47, {24, 1}, 1},
        {48, {24, 1}, 2}, {-1, {4, 1}, -1}, {0, {1, 2}, 0},    {3, {1, 2}, 6},   {2, {1, 16}, 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageCoordinateAt(c.drawn, c.s), c.want) << c.drawn << " at " << ScaleText(c.s);
    }
}

// Zooming about the pointer keeps the image pixel under it: at an
// enlargement the very pixel, at a reduction the block that holds it.
TEST(ViewZoom, ZoomAboutThePointerKeepsThePixelUnderIt) {
    const int image = 4000;
    const int client = 500;
    for (int from = 0; from <= kLastStep; ++from) {
        for (int to = 0; to <= kLastStep; ++to) {
            const Scale a = kZoomSteps[static_cast<std::size_t>(from)];
            const Scale b = kZoomSteps[static_cast<std::size_t>(to)];
            const std::int64_t oldRange = DrawnExtent(image, a) - client;
            // Negative when the drawn image is smaller than the client: at 1/16 it is 250 - 500.
            // ScrollAfterZoom then has to return 0.
            const std::int64_t newRange = DrawnExtent(image, b) - client;
            for (const std::int64_t scroll : {std::int64_t{0}, oldRange / 3, oldRange}) {
                if (scroll < 0) continue;
                for (const int pointer : {0, 1, 17, 250, 499}) {
                    const std::int64_t under = ImageCoordinateAt(scroll + pointer, a);
                    // The pointer can lie beyond a small drawn image, as at 1/16 from position 250
                    // on, and then there is no pixel to keep.
                    if (under >= image) continue;
                    const std::int64_t after = ScrollAfterZoom(scroll, pointer, a, b, newRange);
                    ASSERT_GE(after, 0);
                    ASSERT_LE(after, std::max<std::int64_t>(0, newRange));
                    // A position held at an end can no longer keep the pixel under the pointer, so
                    // the comparison would not apply.
                    if (after == 0 || after == newRange) continue;  // possibly pinned at an end of the range
                    const std::int64_t drawn = after + pointer;
                    const std::string where = ScaleText(a) + " -> " + ScaleText(b) + ", scroll " +
                                              std::to_string(scroll) + ", pointer " + std::to_string(pointer);
                    if (b.den == 1) {
                        EXPECT_EQ(ImageCoordinateAt(drawn, b), under) << where;
                    } else {
                        // From 1x at scroll 1166 with the pointer at 250, pixel 1416 is under it.
                        // At 1/2 its block is 708, so the new scroll has to be 458.
                        EXPECT_EQ(drawn, under / b.den) << where;
                    }
                }
            }
        }
    }
    // At an end of the range the position is pinned there.
    EXPECT_EQ(ScrollAfterZoom(0, 0, {1, 1}, {32, 1}, 1000), 0);
    // Pixel 40 starts at 1280 when drawn at 32x, which would need a scroll of 1240. The range ends
    // at 1000.
    EXPECT_EQ(ScrollAfterZoom(0, 40, {1, 1}, {32, 1}, 1000), 1000);
    EXPECT_EQ(ScrollAfterZoom(5, 3, {1, 1}, {32, 1}, 10), 10);
    EXPECT_EQ(ScrollAfterZoom(900, 100, {4, 1}, {1, 1}, 0), 0);
}

}  // namespace
}  // namespace tessoral::testing
