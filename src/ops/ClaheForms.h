// SPDX-License-Identifier: GPL-3.0-or-later
// Clahe's mapping of one row, shared by its entry point (Clahe.cpp, which
// keeps the plain loop) and its vector forms (Clahe.forms.cpp, compiled
// once for each form).
#pragma once

#include <cstddef>
#include <cstdint>

#include "parallel/Forms.h"

namespace tessoral::clahe {

// One row of pixels, counted from the left, and what its mapping reads.
struct Row {
    std::uint8_t* pixels = nullptr;
    std::size_t width = 0;
    // For each pair of tile columns (column[x] / 256) and level v, the four
    // tables' levels in one word: upper left in bits 0 to 7, upper right,
    // lower left, lower right in bits 24 to 31.
    const std::uint32_t* packed = nullptr;
    const std::uint32_t* column = nullptr;  // 256 x the pair of column x
    const float* toRight = nullptr;         // the weight a of column x
    const float* toLeft = nullptr;          // 1 - a
    float down = 0;                         // the weight b of the row
    float up = 0;                           // 1 - b
};

// Each pixel v at x becomes ((L11 (1 - a) + L12 a) (1 - b) +
// (L21 (1 - a) + L22 a) b) of packed[column[x] + v], in single precision,
// rounded to the nearest level with halves to even.
TESSORAL_FORMS_DECLARE(void MixRow(const Row& row);)

}  // namespace tessoral::clahe
