// SPDX-License-Identifier: GPL-3.0-or-later
// The point operations: each pixel value mapped on its own, in place, over
// the Width x Height pixels (never the bytes that fill a row). An image
// without pixels is left alone. Plain C++, no Qt.
#pragma once

#include <cstdint>

#include "image/DibImage.h"

namespace tessoral {

// The outside level that means "values outside the range keep theirs".
inline constexpr std::int16_t NoChangeLevel = 9999;

// Every value v becomes MaxLevel - v modulo 256, where MaxLevel is the
// image's (ColourCount - 1) modulo 256: 255 for every gray image.
void Negate(DibImage& image);

// Every value v becomes 255 when v AND the low 8 bits of `mask` is nonzero,
// else 0.
void MaskBitplane(DibImage& image, std::uint16_t mask);

// Every value from `start` to `end` becomes the low 8 bits of `inside`; every
// other value the low 8 bits of `outside`, or keeps its value when `outside`
// is NoChangeLevel.
void SliceGrayLevels(DibImage& image, std::int16_t start, std::int16_t end, std::int16_t inside,
                     std::int16_t outside);

}  // namespace tessoral
