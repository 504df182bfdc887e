// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry of a selection on the view: the rectangle a drag makes
// (square with Shift), which edge or corner the pointer is over, moving and
// resizing by an edge, and the 256 x 256 selection about a pixel, each
// kept inside the image. Rectangles are in image pixels from the top-left,
// as the readout counts. Plain C++, no Qt.
#pragma once

#include <optional>
#include <string>

#include "view/ViewModel.h"

namespace tessoral {

struct PixelPoint {
    int x = 0;
    int y = 0;
    bool operator==(const PixelPoint&) const = default;
};

// The pixel nearest `p` inside an image of `width` x `height`.
PixelPoint ClampToImage(PixelPoint p, int width, int height);

// The rectangle dragged from the pixel `anchor` to the pixel `current`,
// both included, inside the image. With `square` its sides are equal: the
// longer of the two extents, cut to the room the image leaves on the side
// of the drag.
PixelRect DragRect(PixelPoint anchor, PixelPoint current, bool square, int width, int height);

// What part of a selection the pointer is over.
enum SelectionPart : unsigned {
    kOutside = 0,
    kInside = 1,  // moves it
    kLeftEdge = 2,
    kRightEdge = 4,
    kTopEdge = 8,
    kBottomEdge = 16,
};

// The part of `rect` (drawn `scale` view pixels per image pixel, from the
// image's top-left at 0, 0) under the view point (`vx`, `vy`): an edge (or
// a corner's two edges) within `grip` view pixels of it, else inside or
// outside.
unsigned HitSelection(const PixelRect& rect, double scale, double vx, double vy, double grip = 4);

// `rect` moved by `dx`, `dy` pixels and kept inside the image whole.
PixelRect MoveSelection(const PixelRect& rect, int dx, int dy, int width, int height);

// `rect` with the edges of `part` taken to the pixel `to` (each edge keeps
// at least one pixel between it and the opposite one), inside the image.
// With `square`, the side is the longer extent, kept from the opposite
// corner and cut to the room there is.
PixelRect ResizeSelection(const PixelRect& rect, unsigned part, PixelPoint to, bool square, int width, int height);

// The 256 x 256 selection about pixel `at` (its centre at `at`), moved
// inside the image; none when the image is smaller than 256 x 256.
std::optional<PixelRect> Select256At(PixelPoint at, int width, int height);

// The status line's text of a selection: "Selection 10, 20  256 x 256".
std::string SelectionText(const PixelRect& rect);

}  // namespace tessoral
