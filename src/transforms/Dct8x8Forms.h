// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces of Dct8x8 shared by its entry point (Dct8x8.cpp) and its vector
// forms (Dct8x8.forms.cpp, compiled once for each form).
#pragma once

#include <cstdint>

#include "parallel/Forms.h"

namespace tessoral::dct {

// The basis values, held as [x][y][u][v] so that the eight v of one (x, y, u)
// are adjacent. Entry (u, v, x, y) is N(u, v) * cos(((2x+1)*step)*u) *
// cos(((2y+1)*step)*v), evaluated left to right in doubles and stored as a
// float.
struct Basis {
    alignas(32) float value[8][8][8][8];  // [x][y][u][v]
};

// The blocks of block rows [first, end) of the 256x256 image at `pixels`
// replaced by their coefficients.
TESSORAL_FORMS_DECLARE(void Transform(std::uint8_t* pixels, const Basis& basis, int first, int end);)

}  // namespace tessoral::dct
