// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces of Dft8x8 shared by its entry point (Dft8x8.cpp) and its vector
// forms (Dft8x8.forms.cpp, compiled once for each form).
#pragma once

#include <cstdint>

#include "parallel/Forms.h"
#include "transforms/SpectrumThresholds.h"

namespace tessoral::dft8 {

// The 34 different squares of a block, in this order: column 0 at v = 0..4,
// column 4 at v = 0..4, then columns 1, 2 and 5 at v = 0..7.
constexpr int kSquares = 34;

// Which of the 34 squares block row v, block column u shows: at[v][u].
struct SquareIndexTable {
    std::uint8_t at[8][8];
};

consteval SquareIndexTable MakeSquareIndex() {
    SquareIndexTable t{};
    for (int v = 0; v < 8; ++v) {
        const int mirror = (8 - v) & 7;
        const int half = v <= 4 ? v : 8 - v;
        const int index[8] = {half, 10 + v, 18 + v, 26 + mirror, 5 + half, 26 + v, 18 + mirror, 10 + mirror};
        for (int u = 0; u < 8; ++u) t.at[v][u] = static_cast<std::uint8_t>(index[u]);
    }
    return t;
}

// Internal to each object that uses it, so that no form shares it.
constexpr SquareIndexTable kSquareIndex = MakeSquareIndex();

// The blocks of block rows [first, end) of the 256x256 image at `pixels`
// replaced by their levels. c and s are the parts of entry 1 of the level 3
// twiddle table; the forms rely on the shape of the tables that Dft8x8
// checks first.
TESSORAL_FORMS_DECLARE(
    void Transform(std::uint8_t* pixels, double c, double s, const transforms::SpectrumThresholds& levels, int first,
                   int end);
    // For tests: the blocks a form works on at once (2 for the baseline
    // form, 4 for AVX2), and the squares of the blocks from `origin` on,
    // squares[i * Lanes() + w] for block w, as the form finds them.
    int Lanes();
    void Squares(const std::uint8_t* origin, double c, double s, double* squares);)

}  // namespace tessoral::dft8
