// SPDX-License-Identifier: GPL-3.0-or-later
// Blockwise 8x8 DCT: every 8x8 block of the 256x256 image is replaced by its
// 64 cosine-transform coefficients, limited to 0..255 and truncated. No level
// shift: the constant term is 8 times the block mean.
//
// Each coefficient (u, v) is a 32-bit float sum over x (outer) and y (inner)
// of pixel(x, y) * Basis[u][v][x][y], every product rounded to a float before
// it is added and the sum rounded after every addition. The vector forms
// (Dct8x8Blocks.h) hold the sums of several v side by side, which keeps
// every sum in that order.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "transforms/Transforms.h"
#include "image/DibImage.h"
#include "parallel/Bands.h"
#include "transforms/Dct8x8Forms.h"

namespace tessoral {
namespace {

constexpr double kAngleStep = 0.19634954;  // pi/16 to eight digits, as the transform has always used
constexpr double kOneZero = 0.176776695;   // factor when exactly one of u, v is 0

double Normalisation(int u, int v) {
    if (u != 0 && v != 0) return 0.25;
    if (u != 0 || v != 0) return kOneZero;
    return 0.125;
}

using dct::Basis;

std::unique_ptr<Basis> BuildBasis() {
    auto basis = std::make_unique_for_overwrite<Basis>();
    double cosine[8][8];  // [frequency][position]
    for (int f = 0; f < 8; ++f) {
        for (int p = 0; p < 8; ++p) cosine[f][p] = std::cos(((2 * p + 1) * kAngleStep) * f);
    }
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            const double factor = Normalisation(u, v);
            for (int x = 0; x < 8; ++x) {
                for (int y = 0; y < 8; ++y)
                    basis->value[x][y][u][v] = static_cast<float>(factor * cosine[u][x] * cosine[v][y]);
            }
        }
    }
    return basis;
}

std::uint8_t Limit(float c) {
    if (c > 255.0f) return 255;
    if (c < 0.0f) return 0;
    return static_cast<std::uint8_t>(static_cast<int>(c));
}

// Kept out of line: inlined into the caller, GCC keeps the sum in a longer
// dependency chain and the scalar form runs at half its speed.
__attribute__((noinline)) void BlockScalar(std::uint8_t* origin, const Basis& basis) {
    float coefficient[8][8];
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            float sum = 0.0f;
            for (int x = 0; x < 8; ++x) {
                for (int y = 0; y < 8; ++y) sum += origin[256 * x + y] * basis.value[x][y][u][v];
            }
            coefficient[u][v] = sum;
        }
    }
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) origin[256 * u + v] = Limit(coefficient[u][v]);
    }
}

}  // namespace

void Dct8x8(DibImage& image) {
    // The table is complete before any pixel is written; std::bad_alloc from
    // here leaves the image unchanged.
    std::unique_ptr<Basis> basis = BuildBasis();
    std::uint8_t* const pixels = image.Pixels.data();
    const auto form = TESSORAL_FORM_PICK(dct, Transform);
    if (form == nullptr) {
        for (int p = 0; p < 32; ++p) {
            for (int q = 0; q < 32; ++q) BlockScalar(pixels + 256 * (8 * p) + 8 * q, *basis);
        }
    } else {
        // Block rows split across threads: each block's result depends on
        // that block alone.
        const Basis& table = *basis;
        const int threads = threads::For(32, 0);
        threads::RunBands(32, threads::BandCount(32, threads, 2), threads, [&](int, threads::Span rows) {
            form(pixels, table, static_cast<int>(rows.begin), static_cast<int>(rows.end));
        });
    }
    basis.reset();
}

}  // namespace tessoral
