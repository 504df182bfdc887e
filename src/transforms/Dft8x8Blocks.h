// SPDX-License-Identifier: GPL-3.0-or-later
// The vector forms of Dft8x8, written once over the vector width and
// included by their kernel file (Dft8x8.forms.cpp), compiled for each
// form's instruction set. Everything here has internal linkage, so no function
// compiled for one form can stand in for another's.
//
// Lanes hold neighbouring blocks: each lane performs, on its own block, the
// operations of Fft(8, 3) on the rows and then on the columns, with these
// changes, none of which changes a value other than the sign of a zero
// (which the magnitude ignores: its squares are +0 either way):
//
// - The level 2 factors are exactly 1, i, -1 and -i, and level 3 entries 0
//   and 2 exactly 1 and i. A product by such a factor has the parts x*1 -
//   y*0 and so on: x*1 is x, x*(-1) is -x, and x*0 is a zero, so each part
//   is +-x, +-y or a zero, and adding a zero to a value leaves the value.
//   IEEE addition, subtraction and multiplication give the correctly
//   rounded value of the exact result, which depends on the operands'
//   values only, so a zero whose sign differs can change nothing but the
//   sign of a zero result, and no value here is infinite or NaN. The sums
//   therefore take only their nonzero terms, in their order: a + (-b) is
//   a - b, and a - (-b) is a + b, exactly.
// - Level 3 entry 3 is (-c, s) when entry 1 is (c, s), and rounding is
//   symmetric under negation, so the product by entry 3 is formed from the
//   same kind of products as by entry 1, negated.
// - The row inputs are real, so a row's outputs 5, 6 and 7 are exactly the
//   conjugates of its outputs 3, 2 and 1: only outputs 0, 1, 2, 4 and 5 are
//   formed. Columns 0 and 4 are then real as well.
// - Column 8 - u is then exactly the conjugate of column u, and since entry
//   4 - k of level 3 is minus the conjugate of entry k, and each level 2
//   factor's conjugate is the factor at minus its index, the transform of
//   the conjugate at v is exactly the conjugate of column u's at
//   (8 - v) mod 8, with the same squared magnitude. Columns 1, 2 and 5 are
//   transformed, and give columns 7, 6 and 3 their squares upside down.
// - The divisions by 8 are left out and the squares multiplied by 2^-12 at
//   the end. A power of two scales every rounding alike as long as nothing
//   comes near the under- or overflow range: every value here is a multiple
//   of 2^-108 (integers, times float factors of 24 bits twice, over 2^6,
//   squared) below 2^32, so the squares are exactly those of the plain form.
#pragma once

#include <cstdint>
#include <cstring>

#include "transforms/Dft8x8Forms.h"

namespace tessoral::dft8 {
namespace {

// Outputs 0 and 4 (real), 1, 2 and 5 of an 8-point transform of real inputs
// x[0..7], unscaled; outputs 3, 6 and 7 are the conjugates of 5, 2 and 1.
template <typename V>
struct RealOutputs {
    V y0, y4, y1r, y1i, y2r, y2i, y5r, y5i;
};

template <typename V>
__attribute__((always_inline)) inline RealOutputs<V> RealFft8(const V* x, double c, double s) {
    RealOutputs<V> out;
    // The even inputs' sums A_k and the odd inputs' B_k: A_1 = (a, d), A_3
    // its conjugate, A_0 and A_2 real; likewise B.
    const V a0 = ((x[0] + x[2]) + x[4]) + x[6];
    const V a2 = ((x[0] - x[2]) + x[4]) - x[6];
    const V a = x[0] - x[4], d = x[2] - x[6];
    const V b0 = ((x[1] + x[3]) + x[5]) + x[7];
    const V b2 = ((x[1] - x[3]) + x[5]) - x[7];
    const V b = x[1] - x[5], g = x[3] - x[7];
    // B_1 times (c, s).
    const V pr = b * c - g * s;
    const V pi = g * c + b * s;
    out.y0 = a0 + b0;
    out.y4 = a0 - b0;
    out.y1r = a + pr;
    out.y1i = d + pi;
    out.y5r = a - pr;
    out.y5i = d - pi;
    // B_2 times i is (0, b2).
    out.y2r = a2;
    out.y2i = b2;
    return out;
}

// The squares of the outputs 0 to 7 of an 8-point transform of complex
// inputs (unscaled).
template <typename V>
__attribute__((always_inline)) inline void ComplexFft8Squares(const V* xr, const V* xi, double c, double s, V* sq) {
    // Even inputs 0, 2, 4, 6 with the factors i^(k*j).
    const V a0r = ((xr[0] + xr[2]) + xr[4]) + xr[6];
    const V a0i = ((xi[0] + xi[2]) + xi[4]) + xi[6];
    const V a1r = ((xr[0] - xi[2]) - xr[4]) + xi[6];
    const V a1i = ((xi[0] + xr[2]) - xi[4]) - xr[6];
    const V a2r = ((xr[0] - xr[2]) + xr[4]) - xr[6];
    const V a2i = ((xi[0] - xi[2]) + xi[4]) - xi[6];
    const V a3r = ((xr[0] + xi[2]) - xr[4]) - xi[6];
    const V a3i = ((xi[0] - xr[2]) - xi[4]) + xr[6];
    // Odd inputs 1, 3, 5, 7.
    const V b0r = ((xr[1] + xr[3]) + xr[5]) + xr[7];
    const V b0i = ((xi[1] + xi[3]) + xi[5]) + xi[7];
    const V b1r = ((xr[1] - xi[3]) - xr[5]) + xi[7];
    const V b1i = ((xi[1] + xr[3]) - xi[5]) - xr[7];
    const V b2r = ((xr[1] - xr[3]) + xr[5]) - xr[7];
    const V b2i = ((xi[1] - xi[3]) + xi[5]) - xi[7];
    const V b3r = ((xr[1] + xi[3]) - xr[5]) - xi[7];
    const V b3i = ((xi[1] - xr[3]) - xi[5]) + xr[7];
    // B_1 times (c, s); B_3 times (-c, s) is (-q, p3i); B_2 times i is (-b2i, b2r).
    const V p1r = b1r * c - b1i * s;
    const V p1i = b1i * c + b1r * s;
    const V q = b3r * c + b3i * s;
    const V p3i = b3r * s - b3i * c;
    auto square = [](V re, V im) { return re * re + im * im; };
    sq[0] = square(a0r + b0r, a0i + b0i);
    sq[4] = square(a0r - b0r, a0i - b0i);
    sq[1] = square(a1r + p1r, a1i + p1i);
    sq[5] = square(a1r - p1r, a1i - p1i);
    sq[2] = square(a2r - b2i, a2i + b2r);
    sq[6] = square(a2r + b2i, a2i - b2r);
    sq[3] = square(a3r - q, a3i + p3i);
    sq[7] = square(a3r + q, a3i - p3i);
}

// The real squares of a real column's outputs (0, 1, 2, 3, 4 of 0..7).
template <typename V>
__attribute__((always_inline)) inline void RealColumnSquares(const V* x, double c, double s, V* sq) {
    const RealOutputs<V> y = RealFft8(x, c, s);
    sq[0] = y.y0 * y.y0;
    sq[1] = y.y1r * y.y1r + y.y1i * y.y1i;
    sq[2] = y.y2r * y.y2r + y.y2i * y.y2i;
    sq[3] = y.y5r * y.y5r + y.y5i * y.y5i;
    sq[4] = y.y4 * y.y4;
}

// The 34 squares of the W blocks from `origin` on, as the plain form has
// them (lane w: block w), into squares[i][w].
template <typename V, typename U>
__attribute__((always_inline)) inline void BlockSquares(const std::uint8_t* origin, double c, double s,
                                                        double (*squares)[sizeof(V) / sizeof(double)]) {
    // 2^52 + n for a byte n, as a bit pattern: minus 2^52 it is n exactly.
    constexpr std::uint64_t kMagic = 0x4330000000000000;
    // The row transforms: columns 0 and 4 (real), 1, 2 and 5, by row.
    V col0[8], col4[8], col1r[8], col1i[8], col2r[8], col2i[8], col5r[8], col5i[8];
    for (int r = 0; r < 8; ++r) {
        U packed;  // lane w: the eight pixels of block w in row r
        std::memcpy(&packed, origin + 256 * r, sizeof packed);
        V x[8];
        for (int i = 0; i < 8; ++i) {
            const U bits = ((packed >> (8 * i)) & 0xFF) | kMagic;
            std::memcpy(&x[i], &bits, sizeof(V));
            x[i] -= 0x1p52;
        }
        const RealOutputs<V> y = RealFft8(x, c, s);
        col0[r] = y.y0;
        col4[r] = y.y4;
        col1r[r] = y.y1r;
        col1i[r] = y.y1i;
        col2r[r] = y.y2r;
        col2i[r] = y.y2i;
        col5r[r] = y.y5r;
        col5i[r] = y.y5i;
    }
    V sq[kSquares];
    RealColumnSquares(col0, c, s, sq);
    RealColumnSquares(col4, c, s, sq + 5);
    ComplexFft8Squares(col1r, col1i, c, s, sq + 10);
    ComplexFft8Squares(col2r, col2i, c, s, sq + 18);
    ComplexFft8Squares(col5r, col5i, c, s, sq + 26);
    // The squares of the plain form, with its divisions by 8.
    for (int i = 0; i < kSquares; ++i) {
        const V scaled = sq[i] * 0x1p-12;
        std::memcpy(squares[i], &scaled, sizeof scaled);
    }
}

// V holds W doubles, U W 64-bit integers: lane w works on block bx + w.
template <typename V, typename U>
__attribute__((always_inline)) inline void TransformBlocks(std::uint8_t* pixels, double c, double s,
                                                           const transforms::SpectrumThresholds& levels, int first,
                                                           int end) {
    constexpr int W = sizeof(V) / sizeof(double);
    for (int by = first; by < end; ++by) {
        for (int bx = 0; bx < 32; bx += W) {
            std::uint8_t* const origin = pixels + 256 * (8 * by) + 8 * bx;
            double squares[kSquares][W];
            BlockSquares<V, U>(origin, c, s, squares);
            // |F| never exceeds 255, so the squares lie inside the table
            // and the levels at or below 220.
            for (int w = 0; w < W; ++w) {
                std::uint8_t level[kSquares];
                for (int i = 0; i < kSquares; ++i)
                    level[i] = static_cast<std::uint8_t>(transforms::LevelOfSquare(levels, squares[i][w]));
                std::uint8_t* const block = origin + 8 * w;
                for (int v = 0; v < 8; ++v) {
                    // All kSquares levels are set above.
                    // cppcheck-suppress uninitvar
                    for (int u = 0; u < 8; ++u) block[256 * v + u] = level[kSquareIndex.at[v][u]];
                }
            }
        }
    }
}

}  // namespace
}  // namespace tessoral::dft8
