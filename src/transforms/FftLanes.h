// SPDX-License-Identifier: GPL-3.0-or-later
// The vector forms of the FFT engine's loops (Fft.forms.cpp, compiled once
// for each form), called by Fft.cpp with the tables' plain pointers: the
// level L-1 table regrouped for the lanes and the level L table.
#pragma once

#include "parallel/Forms.h"
#include "transforms/Fft.h"

namespace tessoral::transforms {

TESSORAL_FORMS_DECLARE(
    // Fft on row[0..n-1] in place, n of 8 or more.
    void FftLanes(Complex* row, const TwiddleLanes* lanes, const Complex* levelL, int n);
    // The transform of n real values into out[0..n-1].
    void RealLanes(const double* x, Complex* out, const TwiddleLanes* lanes, const Complex* levelL, int n);
    // out[0..64] and out[128..192] of the 256-point transform of real values.
    void HalfRealLanes256(const double* x, Complex* out, const TwiddleLanes* halfLanes7, const Complex* level7,
                          const Complex* level8);)

}  // namespace tessoral::transforms
