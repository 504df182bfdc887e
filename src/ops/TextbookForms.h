// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces of ConvolveTextbook shared by its entry point
// (TextbookFilter.cpp) and its vector forms (TextbookFilter.forms.cpp,
// compiled once for each form).
#pragma once

#include <cstdint>

#include "parallel/Forms.h"

namespace tessoral::textbook {

// One output row from three old rows of `width` pixels: out[j] for j from
// 1 to width - 2 is the level of the weighted sum around column j of
// `above` (the row before), `own` and `below` (the row after); out[0] and
// out[width - 1] are left alone.
struct RowJob {
    const std::uint8_t* above;
    const std::uint8_t* own;
    const std::uint8_t* below;
    std::uint8_t* out;
    int width;
};

// The weights: small ones, whose every sum fits in 16 signed bits
// (FitsSixteenBits), are summed in 16-bit lanes, the rest in 32-bit ones.
struct Weights {
    std::int16_t w[9];
    bool sixteen;
};

TESSORAL_FORMS_DECLARE(void FilterRow(const RowJob& job, const Weights& weights);)

}  // namespace tessoral::textbook
