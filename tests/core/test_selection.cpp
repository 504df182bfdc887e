// SPDX-License-Identifier: GPL-3.0-or-later
// The selection's geometry: drags, squares, edges under the pointer, moving
// and resizing inside the image, and the 256 x 256 selection.
#include <gtest/gtest.h>

#include "view/Selection.h"

namespace tessoral {
namespace {

constexpr int kW = 400, kH = 300;

TEST(Selection, DragsMakeRectanglesInsideTheImage) {
    const struct {
        PixelPoint anchor, current;
        bool square;
        PixelRect expected;
    } cases[] = {
        {{10, 20}, {10, 20}, false, {10, 20, 1, 1}},
        {{10, 20}, {59, 29}, false, {10, 20, 50, 10}},
        {{59, 29}, {10, 20}, false, {10, 20, 50, 10}},    // dragged up and left
        {{10, 20}, {500, -40}, false, {10, 0, 390, 21}},  // beyond the image: cut to its edges
        {{10, 20}, {59, 29}, true, {10, 20, 50, 50}},     // Shift: the longer extent
        {{59, 29}, {10, 28}, true, {30, 0, 30, 30}},      // up and left: cut by the room above
        {{100, 100}, {90, 150}, true, {50, 100, 51, 51}}, // left and down: the side taken from the longer
        {{390, 10}, {399, 299}, true, {390, 10, 10, 10}}, // the room to the right decides
    };
    for (const auto& c : cases) {
        const PixelRect r = DragRect(c.anchor, c.current, c.square, kW, kH);
        EXPECT_EQ(r, c.expected) << r.x << "," << r.y << " " << r.width << " x " << r.height;
    }
}

TEST(Selection, EdgesCornersInsideAndOutside) {
    const PixelRect r{10, 10, 20, 10};  // drawn at scale 2: 20..60 x 20..40
    const struct {
        double x, y;
        unsigned part;
    } cases[] = {
        {40, 30, kInside},           {20, 30, kLeftEdge},  {61, 30, kRightEdge},
        {40, 18, kTopEdge},          {40, 42, kBottomEdge}, {19, 19, kLeftEdge | kTopEdge},
        {60, 40, kRightEdge | kBottomEdge}, {10, 30, kOutside}, {40, 50, kOutside},
    };
    for (const auto& c : cases) EXPECT_EQ(HitSelection(r, 2, c.x, c.y), c.part) << c.x << "," << c.y;
    EXPECT_EQ(HitSelection(PixelRect{}, 2, 0, 0), kOutside);
}

TEST(Selection, MoveAndResizeStayInside) {
    const PixelRect r{10, 10, 20, 10};
    EXPECT_EQ(MoveSelection(r, 5, -3, kW, kH), (PixelRect{15, 7, 20, 10}));
    EXPECT_EQ(MoveSelection(r, -50, 1000, kW, kH), (PixelRect{0, 290, 20, 10}));
    EXPECT_EQ(ResizeSelection(r, kRightEdge, {50, 0}, false, kW, kH), (PixelRect{10, 10, 41, 10}));
    // An edge dragged past the opposite one stops one pixel short of it.
    EXPECT_EQ(ResizeSelection(r, kLeftEdge, {100, 0}, false, kW, kH), (PixelRect{29, 10, 1, 10}));
    EXPECT_EQ(ResizeSelection(r, kTopEdge | kLeftEdge, {-5, -5}, false, kW, kH), (PixelRect{0, 0, 30, 20}));
    EXPECT_EQ(ResizeSelection(r, kBottomEdge, {0, 999}, false, kW, kH), (PixelRect{10, 10, 20, 290}));
    const PixelRect square = ResizeSelection(r, kRightEdge | kBottomEdge, {60, 15}, true, kW, kH);
    EXPECT_EQ(square, (PixelRect{10, 10, 51, 51}));
}

TEST(Selection, TwoFiftySixAtThePointer) {
    EXPECT_EQ(Select256At({200, 150}, kW, kH), (PixelRect{72, 22, 256, 256}));
    EXPECT_EQ(Select256At({0, 0}, kW, kH), (PixelRect{0, 0, 256, 256}));
    EXPECT_EQ(Select256At({399, 299}, kW, kH), (PixelRect{144, 44, 256, 256}));
    EXPECT_EQ(Select256At({128, 128}, 256, 256), (PixelRect{0, 0, 256, 256}));
    EXPECT_FALSE(Select256At({10, 10}, 255, 300).has_value());
    EXPECT_EQ(SelectionText({72, 22, 256, 256}), "Selection 72, 22  256 x 256");
}

}  // namespace
}  // namespace tessoral
