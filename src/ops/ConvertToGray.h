// SPDX-License-Identifier: GPL-3.0-or-later
// Convert to Gray: any loaded image becomes an 8-bit image with the
// identity gray ramp, each pixel's level the luma of its colour.
#pragma once

#include "image/DibImage.h"

namespace tessoral {

// Replaces the header, colour table and pixels; the picture keeps its size
// and resolution. Returns false, leaving the image as it was, when memory
// runs out or there is no uncompressed image of 1, 4, 8 or 24 bits.
bool ConvertToGray(DibImage& image);

}  // namespace tessoral
