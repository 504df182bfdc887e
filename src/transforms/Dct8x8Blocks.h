// SPDX-License-Identifier: GPL-3.0-or-later
// The vector forms of Dct8x8, written once over the vector width and
// included by their kernel file (Dct8x8.forms.cpp), compiled for each
// form's instruction set. Everything here has internal linkage, so no function
// compiled for one form can stand in for another's.
//
// Each coefficient (u, v) is the float sum over x (outer) and y (inner) of
// pixel(x, y) * Basis[x][y][u][v], each product rounded to a float and the
// sum rounded after every addition: lanes hold different v, so every sum
// keeps its order. Neighbouring blocks are summed together, so that
// each basis vector loaded serves both, and the sums of one pass (the
// blocks, kU frequencies u, the eight v) stay in registers over all 64
// pixels.
#pragma once

#include <cstdint>
#include <cstring>

#include "transforms/Dct8x8Forms.h"

namespace tessoral::dct {
namespace {

// V holds W of the eight v and I as many 32-bit integers; kBlocks
// neighbouring blocks and kU frequencies u go together in one pass, so a
// pass holds kBlocks * kU * (8 / W) sums.
template <typename V, typename I, int kBlocks, int kU>
__attribute__((always_inline)) inline void TransformBlocks(std::uint8_t* pixels, const Basis& basis, int first, int end) {
    constexpr int W = sizeof(V) / sizeof(float);
    constexpr int P = 8 / W;
    const float* const table = &basis.value[0][0][0][0];
    const V top = V{} + 255.0f, zero = V{};
    for (int p = first; p < end; ++p) {
        for (int q = 0; q < 32; q += kBlocks) {
            std::uint8_t* const origin = pixels + 256 * (8 * p) + 8 * q;
            // Pixel (x, y) of the two blocks at 8x + y, as floats.
            alignas(32) float pixel[kBlocks][64];
            for (int b = 0; b < kBlocks; ++b) {
                for (int x = 0; x < 8; ++x) {
                    for (int y = 0; y < 8; ++y) pixel[b][8 * x + y] = origin[256 * x + 8 * b + y];
                }
            }
            alignas(32) float coefficient[kBlocks][8][8];  // [block][u][v]
            for (int u0 = 0; u0 < 8; u0 += kU) {
                V sum[kBlocks][kU][P] = {};
                const float* row = table + 8 * u0;  // Basis[x][y][u0][0], 64 floats per (x, y)
                for (int xy = 0; xy < 64; ++xy, row += 64) {
#pragma GCC unroll 8
                    for (int u = 0; u < kU; ++u) {
#pragma GCC unroll 2
                        for (int part = 0; part < P; ++part) {
                            V b;
                            std::memcpy(&b, row + 8 * u + W * part, sizeof b);
#pragma GCC unroll 4
                            for (int k = 0; k < kBlocks; ++k) sum[k][u][part] += pixel[k][xy] * b;
                        }
                    }
                }
                for (int b = 0; b < kBlocks; ++b) {
                    for (int u = 0; u < kU; ++u) {
                        for (int part = 0; part < P; ++part)
                            std::memcpy(&coefficient[b][u0 + u][W * part], &sum[b][u][part], sizeof(V));
                    }
                }
            }
            // Above 255 gives 255, below 0 gives 0, the rest is truncated.
            for (int b = 0; b < kBlocks; ++b) {
                for (int u = 0; u < 8; ++u) {
                    std::uint8_t* const out = origin + 256 * u + 8 * b;
                    for (int part = 0; part < P; ++part) {
                        V c;
                        std::memcpy(&c, &coefficient[b][u][W * part], sizeof c);
                        const V limited = (c > 255.0f) ? top : ((c < 0.0f) ? zero : c);
                        const I level = __builtin_convertvector(limited, I);
                        for (int m = 0; m < W; ++m) out[W * part + m] = static_cast<std::uint8_t>(level[m]);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace tessoral::dct
