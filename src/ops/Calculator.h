// SPDX-License-Identifier: GPL-3.0-or-later
// The image calculator: each pixel of an image combined with the pixel at
// the same place of a second image of the same size, both 8 bits per pixel
// (the values the gray operations work on). Plain C++, no Qt.
//
// With a the image's value and b the other's, the exact results are
//   add a + b             subtract a - b          difference a - b, about 128
//   absdiff |a - b|       average (a + b) / 2     multiply a b / 255
//   min, max, and, or, xor of a and b.
// Limited (clip), each is rounded half up and held to 0 to 255: subtract
// gives 0 where b is above a; difference gives 128 + a - b, so equal pixels
// are mid-gray, a brighter than b lighter and darker darker; multiply treats
// 255 as one, so multiplying by a two-level mask keeps or blacks out.
// Rescaled, the results of the whole image are stretched linearly so that
// the lowest becomes 0 and the highest 255, rounded half up; difference
// keeps 0 at 128 and stretches the largest |a - b| to 0 or 255. A result of
// one value all over is left as the limited one.
#pragma once

#include <optional>
#include <string>

#include "image/DibImage.h"

namespace tessoral {

enum class CalcOp { Add, Subtract, Difference, AbsDiff, Average, Multiply, Min, Max, And, Or, Xor };
enum class CalcRange { Clip, Rescale };

// "add", "subtract", "difference", "absdiff", "average", "multiply", "min",
// "max", "and", "or", "xor".
std::optional<CalcOp> CalcOpNamed(const std::string& name);

// Combines `image` with `other` in place. False, with the image as it was,
// unless both are uncompressed 8-bit images of the same width and height.
// Throws std::bad_alloc, the image as it was, when memory runs out.
bool Calculate(DibImage& image, const DibImage& other, CalcOp op, CalcRange range);

}  // namespace tessoral
