// SPDX-License-Identifier: GPL-3.0-or-later
// The three transforms of a 256 x 256 image with 8 bits per pixel, each
// writing its log-magnitude levels over the pixels. Plain C++, no Qt.
#pragma once

#include "image/DibImage.h"

namespace tessoral {

// Blockwise 8 x 8 Fourier transform: each block its spectrum, not centred.
void Dft8x8(DibImage& image);
// Centred 256 x 256 Fourier spectrum. Throws std::bad_alloc before any pixel
// changes when working storage cannot be obtained.
void Dft256x256(DibImage& image);
// Blockwise 8 x 8 cosine transform. Throws std::bad_alloc, leaving the pixels
// as they were, when its table cannot be built.
void Dct8x8(DibImage& image);

}  // namespace tessoral
