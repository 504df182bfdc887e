// The pieces of Dft8x8 shared by its entry point (Dft8x8.cpp) and its vector
// forms, one translation unit each (Dft8x8Baseline.cpp, Dft8x8Avx2.cpp, the
// latter compiled for AVX2 and called only when the processor has it).
#pragma once

#include <cstdint>

#include "transforms/SpectrumThresholds.h"

namespace tessoral::dft8 {

// Every block of the 256x256 image at `pixels` replaced by its levels. c
// and s are the parts of entry 1 of the level 3 twiddle table; the forms
// rely on the shape of the tables that Dft8x8 checks first.
void TransformBaseline(std::uint8_t* pixels, double c, double s, const transforms::SpectrumThresholds& levels);
void TransformAvx2(std::uint8_t* pixels, double c, double s, const transforms::SpectrumThresholds& levels);

}  // namespace tessoral::dft8
