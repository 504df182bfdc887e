// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/Selection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tessoral {

// Works out selection rectangles in whole image pixels, with both corner pixels counted in, and
// keeps no state between calls. A drag or a resize first clamps the pointer to the image, then
// builds either the plain span of two corners or a square grown from a fixed corner. The edge bits
// that HitSelection returns are what ResizeSelection takes as `part`, so a hit test at the press
// decides which edges later follow the pointer.
PixelPoint ClampToImage(PixelPoint p, int width, int height) {
    // The inner max keeps the upper bound at 0 for an empty image, since std::clamp needs its
    // bounds in order.
    return {std::clamp(p.x, 0, std::max(width - 1, 0)), std::clamp(p.y, 0, std::max(height - 1, 0))};
}

namespace {

// The rectangle from `a` to `b`, both included.
PixelRect Spanning(PixelPoint a, PixelPoint b) {
    // The + 1 counts both end pixels: from 3 to 7 is 5 wide, and a click without movement gives 1
    // x 1.
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x) + 1, std::abs(b.y - a.y) + 1};
}

// A square from the fixed corner `fixed` towards `toward`, its side the
// longer extent, cut to the room inside the image.
PixelRect SquareFrom(PixelPoint fixed, PixelPoint toward, int width, int height) {
    const int sx = toward.x >= fixed.x ? 1 : -1;
    const int sy = toward.y >= fixed.y ? 1 : -1;
    int side = std::max(std::abs(toward.x - fixed.x), std::abs(toward.y - fixed.y)) + 1;
    // The room counts the fixed pixel itself. In an image 100 wide with the corner at 90, going
    // right leaves 10 pixels (90 to 99) and going left 91 (90 to 0). The corner must lie inside
    // the image, or the room could fall below one pixel.
    const int roomX = sx > 0 ? width - fixed.x : fixed.x + 1;
    const int roomY = sy > 0 ? height - fixed.y : fixed.y + 1;
    side = std::min({side, roomX, roomY});
    return Spanning(fixed, {fixed.x + sx * (side - 1), fixed.y + sy * (side - 1)});
}

}  // namespace

PixelRect DragRect(PixelPoint anchor, PixelPoint current, bool square, int width, int height) {
    // Clamping alone would turn an image without pixels into a 1 x 1 rectangle at 0, 0.
    if (width <= 0 || height <= 0) return {};
    anchor = ClampToImage(anchor, width, height);
    current = ClampToImage(current, width, height);
    if (square) return SquareFrom(anchor, current, width, height);
    return Spanning(anchor, current);
}

unsigned HitSelection(const PixelRect& rect, double scale, double vx, double vy, double grip) {
    if (rect.Empty()) return kOutside;
    const double left = rect.x * scale;
    const double top = rect.y * scale;
    const double right = (rect.x + rect.width) * scale;
    const double bottom = (rect.y + rect.height) * scale;
    if (vx < left - grip || vx > right + grip || vy < top - grip || vy > bottom + grip) return kOutside;
    // A small selection leaves the middle to moving.
    const double g = std::min(grip, std::min(right - left, bottom - top) / 4);
    unsigned part = 0;
    // When g was reduced, points outside the edge still count over the full grip. With a selection
    // 8 view pixels wide and high and a grip of 4, g is 2: the left edge answers from 4 before it
    // to 2 inside, and the middle 4 pixels are left for moving.
    if (std::abs(vx - left) <= g || (vx < left && g < grip)) part |= kLeftEdge;
    else if (std::abs(vx - right) <= g || (vx > right && g < grip)) part |= kRightEdge;
    if (std::abs(vy - top) <= g || (vy < top && g < grip)) part |= kTopEdge;
    else if (std::abs(vy - bottom) <= g || (vy > bottom && g < grip)) part |= kBottomEdge;
    if (part != 0) return part;
    return vx >= left && vx <= right && vy >= top && vy <= bottom ? kInside : kOutside;
}

PixelRect MoveSelection(const PixelRect& rect, int dx, int dy, int width, int height) {
    PixelRect moved = rect;
    moved.width = std::min(rect.width, width);
    moved.height = std::min(rect.height, height);
    // Cutting the extent to the image first keeps the upper bound from going below 0.
    moved.x = std::clamp(rect.x + dx, 0, width - moved.width);
    moved.y = std::clamp(rect.y + dy, 0, height - moved.height);
    return moved;
}

PixelRect ResizeSelection(const PixelRect& rect, unsigned part, PixelPoint to, bool square, int width, int height) {
    if (rect.Empty() || width <= 0 || height <= 0) return rect;
    to = ClampToImage(to, width, height);
    int left = rect.x;
    int top = rect.y;
    int right = rect.x + rect.width - 1;
    int bottom = rect.y + rect.height - 1;
    // Edges are inclusive here, so one dragged past its opposite stops on it: with columns 10 to
    // 19, taking the left edge to 30 gives left 19 and width 1.
    if ((part & kLeftEdge) != 0) left = std::min(to.x, right);
    if ((part & kRightEdge) != 0) right = std::max(to.x, left);
    if ((part & kTopEdge) != 0) top = std::min(to.y, bottom);
    if ((part & kBottomEdge) != 0) bottom = std::max(to.y, top);
    if (!square) return {left, top, right - left + 1, bottom - top + 1};
    // The corner opposite the edges moved stays where it is.
    const PixelPoint fixed{(part & kLeftEdge) != 0 ? rect.x + rect.width - 1 : rect.x,
                           (part & kTopEdge) != 0 ? rect.y + rect.height - 1 : rect.y};
    // An axis whose edges are not dragged contributes its full extent, so pulling the bottom edge
    // of a 20 x 10 selection to height 15 gives a side of 20.
    const PixelPoint moving{(part & kLeftEdge) != 0 ? left : right, (part & kTopEdge) != 0 ? top : bottom};
    return SquareFrom(fixed, moving, width, height);
}

std::optional<PixelRect> Select256At(PixelPoint at, int width, int height) {
    constexpr int kSide = 256;
    if (width < kSide || height < kSide) return std::nullopt;
    // 128 columns lie before `at` and 127 after it. In an image 300 wide, x 50 gives a left edge
    // of 0 and x 290 one of 44. The size check above keeps the upper bounds at 0 or more.
    return PixelRect{std::clamp(at.x - kSide / 2, 0, width - kSide), std::clamp(at.y - kSide / 2, 0, height - kSide),
                     kSide, kSide};
}

std::string SelectionText(const PixelRect& rect) {
    return "Selection " + std::to_string(rect.x) + ", " + std::to_string(rect.y) + "  " + std::to_string(rect.width) +
           " x " + std::to_string(rect.height);
}

}  // namespace tessoral
