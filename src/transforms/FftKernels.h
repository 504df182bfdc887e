// Entry points of the FFT engine for the transforms' own loops.
#pragma once

#include "image/DibImage.h"

namespace tessoral::transforms {

// The transform of the N real values x[0..N-1] into out[0..N-1]: the sums of
// Fft on the inputs (x, 0) in the same order and rounding, with the products
// by the zero imaginary parts left out. Adding or subtracting such a zero
// product leaves every value as it is, so the results have the values Fft
// gives; a result that is zero may differ only in the sign of that zero.
// N = 2^L with 3 <= L <= 8; needs the four-lane form (not Scalar).
void FftOfReals(const double* x, Complex* out, const TwiddleSet& tables, int n, int l);

}  // namespace tessoral::transforms
