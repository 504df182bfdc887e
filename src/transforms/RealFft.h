// SPDX-License-Identifier: GPL-3.0-or-later
// Entry points of the FFT engine for the transforms' own loops. Each works
// on storage of its caller's, so several threads may run them at once.
#pragma once

#include "transforms/Fft.h"

namespace tessoral::transforms {

// Fft on row[0..N-1] in place, in the vector form in use: what Fft
// (Fft.h) does.
void FftRow(Complex* row, const TwiddleSet& tables, int n, int l);

// The transform of the N real values x[0..N-1] into out[0..N-1]: the sums of
// Fft on the inputs (x, 0) in the same order and rounding, with the products
// by the zero imaginary parts left out. Adding or subtracting such a zero
// product leaves every value as it is, so the results have the values Fft
// gives; a result that is zero may differ only in the sign of that zero.
// N = 2^L with 3 <= L <= 8; needs a vector form (not Scalar).
void FftOfReals(const double* x, Complex* out, const TwiddleSet& tables, int n, int l);

// out[0..128] of FftOfReals(x, out, tables, 256, 8), for about half its work.
// Every twiddle table is exactly conjugate-symmetric (entry n - m of a level
// is the conjugate of entry m, entry n/2 - m its negated conjugate), and
// rounding is symmetric under negation, so for real inputs out[256 - k] is
// exactly the conjugate of out[k]: only k = 0..64 and 128..192 are summed,
// and out[65..127] are the conjugates of out[191..129].
void HalfFftOfReals256(const double* x, Complex* out, const TwiddleSet& tables);

}  // namespace tessoral::transforms
