// SPDX-License-Identifier: GPL-3.0-or-later
// Morphology's loop over whole rows, shared by Morphology.cpp (the scalar
// form) and its vector forms (Morphology.forms.cpp, compiled once for each
// form): the extreme of two rows, pixel by pixel. Always inlined: the
// kernel file compiled for AVX2 keeps no copy of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "parallel/Forms.h"
#include "parallel/Vectors.h"

namespace tessoral::morph {

// acc[x] = min (lowest) or max of acc[x] and row[x], for x below n.
TESSORAL_OPS_INLINE void FoldRowPlain(std::uint8_t* __restrict acc, const std::uint8_t* __restrict row, std::size_t n,
                                      bool lowest) {
    if (lowest) {
        for (std::size_t x = 0; x < n; ++x) acc[x] = row[x] < acc[x] ? row[x] : acc[x];
    } else {
        for (std::size_t x = 0; x < n; ++x) acc[x] = row[x] > acc[x] ? row[x] : acc[x];
    }
}

TESSORAL_FORMS_DECLARE(void FoldRow(std::uint8_t* acc, const std::uint8_t* row, std::size_t n, bool lowest);)

}  // namespace tessoral::morph
