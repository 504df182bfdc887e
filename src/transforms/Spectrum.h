// SPDX-License-Identifier: GPL-3.0-or-later
// The gray value that shows a spectral magnitude, shared by the two DFTs.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "transforms/Fft.h"
#include "transforms/SpectrumThresholds.h"

namespace tessoral::transforms {

// Maps the natural logarithm of a magnitude to a gray value.
inline constexpr double SpectrumScale = 39.844;

// trunc(SpectrumScale * ln(m + 1)) for a magnitude m >= 0, each step rounded
// to a double.
inline int SpectrumLevelExact(double magnitude) {
    // m + 1 rounded, then its logarithm: log1p would round differently.
    // cppcheck-suppress unpreciseMathCall
    return static_cast<int>(SpectrumScale * std::log(magnitude + 1.0));
}

// The magnitude taken directly: sqrt(re*re + im*im).
inline double Magnitude(const Complex& c) { return std::sqrt(c.re * c.re + c.im * c.im); }

// levels[i] = SpectrumLevelExact(sqrt(squared[i])) for i < count, in the
// vector form in use (the scalar form takes every logarithm).
void SpectrumLevels(const double* squared, int count, int* levels);

}  // namespace tessoral::transforms
