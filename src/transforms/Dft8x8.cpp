// SPDX-License-Identifier: GPL-3.0-or-later
// Blockwise 8x8 DFT: each 8x8 block of the 256x256 image is replaced by the
// log-scaled magnitudes of its two-dimensional transform, frequency 0 at the
// block's first stored row and column, not centred.
//
// The scalar form runs Fft(8, 3) on a work row sixteen times per block. The
// vector forms perform the same operations with the 8-point transform
// written out: four lanes hold the frequencies k = 0..3, as in Fft's own
// four-lane form, with the twiddle factors kept in registers. The row pass
// has real inputs and leaves out the products by their zero imaginary parts,
// which changes no value (a zero result may only change its sign, which the
// magnitude ignores).
#include <algorithm>
#include <cstring>

#include "transforms/Fft.h"
#include "transforms/Transforms.h"
#include "image/DibImage.h"
#include "parallel/Bands.h"
#include "transforms/Dft8x8Forms.h"
#include "transforms/Spectrum.h"

namespace tessoral {
namespace {

void ScalarForm(DibImage& image, const TwiddleSet& tables) {
    std::uint8_t* const pixels = image.Pixels.data();
    Complex row[8];
    Complex block[8][8];  // [block row][horizontal frequency]
    for (int by = 0; by < 32; ++by) {
        for (int bx = 0; bx < 32; ++bx) {
            std::uint8_t* const origin = pixels + 256 * (8 * by) + 8 * bx;
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) row[c] = {static_cast<double>(origin[256 * r + c]), 0.0};
                Fft(row, 8, 3, tables);
                for (int u = 0; u < 8; ++u) block[r][u] = row[u];
            }
            for (int u = 0; u < 8; ++u) {
                for (int r = 0; r < 8; ++r) row[r] = block[r][u];
                Fft(row, 8, 3, tables);
                // |F| never exceeds 255, so the level stays at or below 220.
                for (int v = 0; v < 8; ++v)
                    origin[256 * v + u] =
                        static_cast<std::uint8_t>(transforms::SpectrumLevelExact(transforms::Magnitude(row[v])));
            }
        }
    }
}

// The vector forms rely on the level 2 table holding exactly 1, i, -1, -i,
// and on level 3 holding exactly 1 at entry 0, i at entry 2 and at entry 3
// the first part of entry 1 negated: tables of any other shape take the
// scalar form.
bool TablesHaveTheirShape(const TwiddleSet& tables) {
    const Complex* const l2 = tables.Level[2].get();
    const Complex* const l3 = tables.Level[3].get();
    auto is = [](const Complex& a, double re, double im) { return a.re == re && a.im == im; };
    return is(l2[0], 1.0, 0.0) && is(l2[1], 0.0, 1.0) && is(l2[2], -1.0, 0.0) && is(l2[3], 0.0, -1.0) &&
           is(l3[0], 1.0, 0.0) && is(l3[2], 0.0, 1.0) && is(l3[3], -l3[1].re, l3[1].im);
}

}  // namespace

void Dft8x8(DibImage& image) {
    const TwiddleSet& tables = Twiddles();
    const auto transform = TESSORAL_FORM_PICK(dft8, Transform);
    if (transform == nullptr || !TablesHaveTheirShape(tables)) {
        ScalarForm(image, tables);
        return;
    }
    const Complex w = tables.Level[3][1];
    const transforms::SpectrumThresholds& levels = transforms::Thresholds();
    // Block rows split across threads: each block's result depends on that
    // block alone.
    std::uint8_t* const pixels = image.Pixels.data();
    const int threads = threads::For(32, 0);
    threads::RunBands(32, threads::BandCount(32, threads, 2), threads, [&](int, threads::Span rows) {
        transform(pixels, w.re, w.im, levels, static_cast<int>(rows.begin), static_cast<int>(rows.end));
    });
}

}  // namespace tessoral
