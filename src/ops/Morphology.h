// SPDX-License-Identifier: GPL-3.0-or-later
// Morphology with a flat structuring element: erosion is the minimum of the
// values under the element centred on each pixel, dilation the maximum. On
// a two-level image (a threshold's result) these are binary erosion and
// dilation; on any gray image they are the gray-level ones. Pixels beyond
// the image count for nothing (OpenCV's default border for erode and
// dilate), so an edge pixel takes the extreme of the pixels the element
// covers inside the image. Plain C++, no Qt.
//
// open: dilation of the erosion; close: erosion of the dilation; boundary:
// the image minus its erosion (the inner boundary: on a two-level image the
// pixels of each shape that touch the background).
#pragma once

#include <cstdint>
#include <vector>

#include "image/DibImage.h"

namespace tessoral {

enum class MorphOp { Erode, Dilate, Open, Close, Boundary };
enum class MorphElement { Square, Cross, Disk };

// The largest element: 99 x 99.
inline constexpr int kMorphLargest = 99;

// The size x size element (odd size), row by row, 1 where it covers: as
// OpenCV's getStructuringElement(MORPH_RECT, MORPH_CROSS or MORPH_ELLIPSE)
// makes it with the anchor at the centre.
std::vector<std::uint8_t> StructuringElement(MorphElement element, int size);

// In place on an uncompressed 8-bit image. False, the image as it was, for
// any other image or an even or out-of-range size; throws std::bad_alloc,
// the image as it was, when memory runs out.
bool Morphology(DibImage& image, MorphOp op, MorphElement element, int size);

}  // namespace tessoral
