// The gray value that shows a spectral magnitude, shared by the two DFTs.
#pragma once

#include <cmath>

#include "image/DibImage.h"

namespace tessoral::transforms {

// Maps the natural logarithm of a magnitude to a gray value.
inline constexpr double SpectrumScale = 39.844;

// trunc(SpectrumScale * ln(|c| + 1)), the magnitude taken directly as
// sqrt(re*re + im*im), each step rounded to a double.
inline int SpectrumLevel(const Complex& c) {
    const double magnitude = std::sqrt(c.re * c.re + c.im * c.im);
    return static_cast<int>(SpectrumScale * std::log(magnitude + 1.0));
}

}  // namespace tessoral::transforms
