// SPDX-License-Identifier: GPL-3.0-or-later
// The non-causal form of the 3 x 3 filter, as textbooks write it: every
// output pixel is computed from the unfiltered image. The weights are those
// of Convolve3x3 (Kernels.h); the sum is kept in 32 bits, divided
// by 9 and rounded to the nearest level, then limited to 0 to 255. The
// outermost ring of pixels keeps its values, and an image with fewer than 3
// rows or columns is left as it is. Plain C++, no Qt.
#pragma once

#include <cstdint>

#include "image/DibImage.h"
#include "ops/Kernels.h"

namespace tessoral {

// The new level for a sum of nine weighted pixels: 0 for a sum of 0 or
// less, else sum / 9 rounded to the nearest integer (no sum lies halfway),
// at most 255.
constexpr std::uint8_t TextbookLevel(std::int32_t sum) {
    if (sum <= 0) return 0;
    const std::int32_t v = (sum + 4) / 9;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

// Filters the interior pixels of an 8-bit image in place, each from the
// image as it was before the call, with the nine `weights`.
void ConvolveTextbook(DibImage& image, const Kernel3x3& weights);

}  // namespace tessoral
