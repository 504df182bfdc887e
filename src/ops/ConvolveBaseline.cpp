// Convolve3x3's vector form for the baseline instruction set.
#include "ops/ConvolveRows.h"

namespace tessoral::convolve {

void FilterBandBaseline(const Frame& frame, const Band& band) { FilterBand<8>(frame, band); }

}  // namespace tessoral::convolve
