// Blockwise 8x8 DFT: each 8x8 block of the 256x256 image is replaced by the
// log-scaled magnitudes of its two-dimensional transform, frequency 0 at the
// block's first stored row and column, not centred.
//
// The scalar form runs Fft(8, 3) on WorkRow sixteen times per block. The
// vector forms perform the same operations with the 8-point transform
// written out: four lanes hold the frequencies k = 0..3, as in Fft's own
// four-lane form, with the twiddle factors kept in registers. The row pass
// has real inputs and leaves out the products by their zero imaginary parts,
// which changes no value (a zero result may only change its sign, which the
// magnitude ignores).
#include <cstring>

#include "image/DibImage.h"
#include "ops/Cpu.h"
#include "transforms/Spectrum.h"

namespace tessoral {
namespace {

typedef double Double2 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));

void ScalarForm(DibImage& image) {
    std::uint8_t* const pixels = image.Pixels.data();
    Complex block[8][8];  // [block row][horizontal frequency]
    for (int by = 0; by < 32; ++by) {
        for (int bx = 0; bx < 32; ++bx) {
            std::uint8_t* const origin = pixels + 256 * (8 * by) + 8 * bx;
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) image.WorkRow[c] = {static_cast<double>(origin[256 * r + c]), 0.0};
                image.Fft(8, 3);
                for (int u = 0; u < 8; ++u) block[r][u] = image.WorkRow[u];
            }
            for (int u = 0; u < 8; ++u) {
                for (int r = 0; r < 8; ++r) image.WorkRow[r] = block[r][u];
                image.Fft(8, 3);
                // |F| never exceeds 255, so the level stays at or below 220.
                for (int v = 0; v < 8; ++v)
                    origin[256 * v + u] =
                        static_cast<std::uint8_t>(transforms::SpectrumLevelExact(transforms::Magnitude(image.WorkRow[v])));
            }
        }
    }
}

// V holds W of the four lanes k = 0..3; P = 4/W vectors hold all four.
template <typename V>
__attribute__((always_inline)) inline void VectorBody(std::uint8_t* pixels, const TwiddleSet& tables) {
    constexpr int W = sizeof(V) / sizeof(double);
    constexpr int P = 4 / W;
    // For N = 8 (h = 4, q = 1) lane k of input pair j takes W_2[(k*j) mod 4],
    // entry j*4 of the regrouped level 2; the combination takes W_3[k].
    V tr[4][P], ti[4][P], lr[P], li[P];
    for (int j = 0; j < 4; ++j) {
        for (int p = 0; p < P; ++p) {
            std::memcpy(&tr[j][p], tables.Lanes[2][j * 4].re + p * W, sizeof(V));
            std::memcpy(&ti[j][p], tables.Lanes[2][j * 4].im + p * W, sizeof(V));
        }
    }
    for (int p = 0; p < P; ++p) {
        for (int m = 0; m < W; ++m) {
            lr[p][m] = tables.Level[3][p * W + m].re;
            li[p][m] = tables.Level[3][p * W + m].im;
        }
    }
    for (int by = 0; by < 32; ++by) {
        for (int bx = 0; bx < 32; ++bx) {
            std::uint8_t* const origin = pixels + 256 * (8 * by) + 8 * bx;
            // The row transforms, by horizontal frequency u, then block row r.
            double re[8][8], im[8][8];
            for (int r = 0; r < 8; ++r) {
                const std::uint8_t* const row = origin + 256 * r;
                for (int p = 0; p < P; ++p) {
                    V ar{}, ai{}, br{}, bi{};
                    for (int j = 0; j < 4; ++j) {
                        const double e = row[2 * j], o = row[2 * j + 1];
                        ar += e * tr[j][p];
                        ai += e * ti[j][p];
                        br += o * tr[j][p];
                        bi += o * ti[j][p];
                    }
                    const V pr = br * lr[p] - bi * li[p];
                    const V pi = bi * lr[p] + br * li[p];
                    const V sr = (ar + pr) * 0.125, si = (ai + pi) * 0.125;
                    const V dr = (ar - pr) * 0.125, di = (ai - pi) * 0.125;
                    for (int m = 0; m < W; ++m) {
                        const int k = p * W + m;
                        re[k][r] = sr[m];
                        im[k][r] = si[m];
                        re[k + 4][r] = dr[m];
                        im[k + 4][r] = di[m];
                    }
                }
            }
            // The column transforms; the result at vertical frequency v goes
            // to block row v of column u.
            double squared[8][8];  // |F|^2 by [u][v]
            for (int u = 0; u < 8; ++u) {
                for (int p = 0; p < P; ++p) {
                    V ar{}, ai{}, br{}, bi{};
                    for (int j = 0; j < 4; ++j) {
                        const double er = re[u][2 * j], ei = im[u][2 * j];
                        const double orr = re[u][2 * j + 1], oi = im[u][2 * j + 1];
                        ar += er * tr[j][p] - ei * ti[j][p];
                        ai += ei * tr[j][p] + er * ti[j][p];
                        br += orr * tr[j][p] - oi * ti[j][p];
                        bi += oi * tr[j][p] + orr * ti[j][p];
                    }
                    const V pr = br * lr[p] - bi * li[p];
                    const V pi = bi * lr[p] + br * li[p];
                    const V sr = (ar + pr) * 0.125, si = (ai + pi) * 0.125;
                    const V dr = (ar - pr) * 0.125, di = (ai - pi) * 0.125;
                    const V low = sr * sr + si * si;
                    const V high = dr * dr + di * di;
                    for (int m = 0; m < W; ++m) {
                        squared[u][p * W + m] = low[m];
                        squared[u][p * W + m + 4] = high[m];
                    }
                }
            }
            // |F| never exceeds 255, so the level stays at or below 220.
            int level[8][8];  // [u][v]
            transforms::SpectrumLevels(&squared[0][0], 64, &level[0][0]);
            for (int v = 0; v < 8; ++v) {
                for (int u = 0; u < 8; ++u) origin[256 * v + u] = static_cast<std::uint8_t>(level[u][v]);
            }
        }
    }
}

__attribute__((noinline)) void BaselineForm(std::uint8_t* pixels, const TwiddleSet& tables) {
    VectorBody<Double2>(pixels, tables);
}

#if TESSORAL_X86
__attribute__((noinline, target("avx2"))) void Avx2Form(std::uint8_t* pixels, const TwiddleSet& tables) {
    VectorBody<Double4>(pixels, tables);
}
#endif

}  // namespace

void DibImage::Dft8x8() {
    switch (cpu::ActiveVectorForm()) {
    case cpu::VectorForm::Scalar:
        ScalarForm(*this);
        break;
#if TESSORAL_X86
    case cpu::VectorForm::Avx2:
        Avx2Form(Pixels.data(), *TwiddleTables);
        break;
#endif
    default:
        BaselineForm(Pixels.data(), *TwiddleTables);
        break;
    }
}

}  // namespace tessoral
