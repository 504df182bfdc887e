// Convolve3x3's vector form for AVX2. The build compiles this file alone
// for AVX2 (and at -O3), so that the eight rows' serial chains are kept in
// registers; it is called only on processors that have AVX2.
#include "parallel/Cpu.h"

#if TESSORAL_X86
#include "ops/ConvolveRows.h"

namespace tessoral::convolve {

void FilterBandAvx2(const Frame& frame, const Band& band) { FilterBand<16>(frame, band); }

}  // namespace tessoral::convolve
#endif
