// SPDX-License-Identifier: GPL-3.0-or-later
// Convolve3x3's vector form (ConvolveRows.h) over one band of rows, 8 pixels
// at a time in 128-bit vectors, 16 in 256-bit ones.
#include "ops/ConvolveRows.h"

namespace tessoral::convolve::TESSORAL_FORM {

void FilterBand(const Frame& frame, const Band& band) { FilterBandOf<forms::kVectorBytes / 2>(frame, band); }

}  // namespace tessoral::convolve::TESSORAL_FORM
