// SPDX-License-Identifier: GPL-3.0-or-later
// Plain transcriptions of the FFT engine and the three transforms, written
// straight from their definitions with nothing reorganised. The shipped code
// must give the same bytes; the tests and the transform benchmark compare
// against these.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "image/DibImage.h"
#include "transforms/Fft.h"

namespace tessoral::reference {

// ---- Complex arithmetic: every part rounded to a double ----
inline Complex Add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex Sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
inline Complex Mul(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im}; }
inline Complex Div(Complex a, double d) { return {a.re / d, a.im / d}; }
// Square root of the summed squares; another formula, such as std::hypot, could round differently
// and change an output byte.
inline double Magnitude(Complex a) { return std::sqrt(a.re * a.re + a.im * a.im); }

// ---- Twiddle tables ----
struct Tables {
    // level[l] holds 2^l factors, entry m being cos + i sin of m / 2^l of a full turn; level[8]
    // serves the 256-point transform.
    std::vector<Complex> level[9];
};

inline Tables BuildTables() {
    Tables t;
    for (int l = 0; l <= 8; ++l) {
        const int n = static_cast<int>(std::pow(2.0, l));
        t.level[l].resize(static_cast<std::size_t>(n));
        const double step = 6.283185307179586 / n;
        for (int m = 0; m < n; ++m) {
            const double theta = m * step;
            const double c = std::cos(theta);
            const double s = std::sin(theta);
            // Each part is rounded to float and widened again, and residues below 1e-06 become
            // exactly 0. For l = 2, m = 1 the cosine of a quarter turn comes out as a tiny nonzero
            // number and is stored as 0. Keeping full doubles here would shift later results.
            t.level[l][static_cast<std::size_t>(m)] = {
                std::fabs(c) < 1e-06 ? 0.0 : static_cast<double>(static_cast<float>(c)),
                std::fabs(s) < 1e-06 ? 0.0 : static_cast<double>(static_cast<float>(s))};
        }
    }
    return t;
}

using Row = std::array<Complex, 256>;

// The transform of row[0..N-1]; r = (k * j) mod h formed as a 16-bit product.
inline void Fft(Row& row, int N, int L, const Tables& t) {
    // N must be 2^L, from 2 to 256. The even and the odd samples each get a direct transform of
    // length h, and one butterfly joins the two, so the cost grows with the square of N.
    const int h = N / 2;
    Complex scratch[256];
    for (int k = 0; k < h; ++k) {
        Complex a{0.0, 0.0};
        Complex b{0.0, 0.0};
        for (int j = 0; j < h; ++j) {
            // k and j stay below 128, so the product is at most 127 * 127 = 16129 and fits 16 bits
            // without turning negative; r is then a valid index into the h entries of level[L -
            // 1]. For N = 8, k = 3 and j = 3 give 9 % 4 = 1.
            const std::int16_t product = static_cast<std::int16_t>(k * j);
            const int r = product % h;
            const Complex w = t.level[L - 1][static_cast<std::size_t>(r)];
            a = Add(a, Mul(row[static_cast<std::size_t>(2 * j)], w));
            b = Add(b, Mul(row[static_cast<std::size_t>(2 * j + 1)], w));
        }
        b = Mul(b, t.level[L][static_cast<std::size_t>(k)]);
        // Dividing by N in each pass makes a two-pass transform yield the mean at frequency 0.
        // Output k + h uses the same a and b, since its twiddle is the negative of the one for k.
        scratch[k] = Div(Add(a, b), static_cast<double>(N));
        scratch[k + h] = Div(Sub(a, b), static_cast<double>(N));
    }
    // Copied back only now, because every k reads all the input samples.
    for (int i = 0; i < N; ++i) row[static_cast<std::size_t>(i)] = scratch[i];
}

inline std::uint8_t SpectrumByte(Complex c, bool clamp) {
    // cppcheck-suppress unpreciseMathCall
    const int n = static_cast<int>(39.844 * std::log(Magnitude(c) + 1.0));
    return static_cast<std::uint8_t>(clamp && n > 255 ? 255 : n);
}

// ---- Blockwise 8x8 DFT over 65,536 pixels, 256 per stored row ----
inline void Dft8x8(std::vector<std::uint8_t>& p, const Tables& t, Row& work) {
    for (int by = 0; by < 32; ++by) {
        for (int bx = 0; bx < 32; ++bx) {
            Complex blockMatrix[8][8];
            // Row r, column c of the block: by = 1, bx = 2, r = 3, c = 4 is byte 256 * 11 + 20 =
            // 2836.
            auto at = [&](int r, int c) -> std::uint8_t& {
                return p[static_cast<std::size_t>(256 * (8 * by + r) + 8 * bx + c)];
            };
            // Rows first, kept as complex values; the column pass needs their phase and fractions,
            // which the bytes of p could not hold.
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) work[static_cast<std::size_t>(c)] = {static_cast<double>(at(r, c)), 0.0};
                Fft(work, 8, 3, t);
                for (int u = 0; u < 8; ++u) blockMatrix[r][u] = work[static_cast<std::size_t>(u)];
            }
            for (int u = 0; u < 8; ++u) {
                for (int r = 0; r < 8; ++r) work[static_cast<std::size_t>(r)] = blockMatrix[r][u];
                Fft(work, 8, 3, t);
                // Overwriting the block is possible here because the row pass has read all its
                // pixels. No clamp is asked for: both passes divide by 8, so magnitudes stay near
                // 255 at most, about byte 220.
                for (int v = 0; v < 8; ++v) at(v, u) = SpectrumByte(work[static_cast<std::size_t>(v)], false);
            }
        }
    }
}

// ---- Centred 256x256 DFT spectrum ----
inline void Dft256x256(std::vector<std::uint8_t>& p, const Tables& t, Row& work) {
    auto** spectrumRows = new Complex*[256];
    for (int y = 0; y < 256; ++y) spectrumRows[y] = new Complex[256];
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const double v = p[static_cast<std::size_t>(256 * y + x)];
            // Alternating the sign along x moves frequency 0 from column 0 to column 128.
            work[static_cast<std::size_t>(x)] = {x % 2 == 0 ? v : -v, 0.0};
        }
        Fft(work, 256, 8, t);
        for (int u = 0; u < 256; ++u) spectrumRows[y][u] = work[static_cast<std::size_t>(u)];
    }
    for (int u = 0; u < 256; ++u) {
        for (int y = 0; y < 256; ++y) {
            // The alternating sign does the same for rows, so frequency 0 lands at byte 256 * 128
            // + 128. The factor 256 undoes one of the two divisions by 256; a mean of 3 becomes
            // 768 there and is clamped to 255. The overall minus does not affect the magnitude.
            const double f = y % 2 == 0 ? -256.0 : 256.0;
            work[static_cast<std::size_t>(y)] = {spectrumRows[y][u].re * f, spectrumRows[y][u].im * f};
        }
        Fft(work, 256, 8, t);
        for (int v = 0; v < 256; ++v)
            p[static_cast<std::size_t>(256 * v + u)] = SpectrumByte(work[static_cast<std::size_t>(v)], true);
    }
    for (int y = 0; y < 256; ++y) delete[] spectrumRows[y];
    delete[] spectrumRows;
}

// ---- Blockwise 8x8 DCT ----
inline void Dct8x8(std::vector<std::uint8_t>& p) {
    // BasisTable[u][v][x][y] as nested arrays of eight.
    auto**** basis = new float***[8];
    for (int u = 0; u < 8; ++u) {
        basis[u] = new float**[8];
        for (int v = 0; v < 8; ++v) {
            basis[u][v] = new float*[8];
            for (int x = 0; x < 8; ++x) basis[u][v][x] = new float[8];
        }
    }
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            // Scale factors of the orthonormal 8x8 DCT: 1/4, 1/(4 * sqrt 2) when one index is 0,
            // and 1/8 when both are. The constant 0.19634954 below is pi / 16 cut to eight
            // decimals, and its digits affect the floats stored.
            const double n = (u != 0 && v != 0) ? 0.25 : (u != 0 || v != 0) ? 0.176776695 : 0.125;
            for (int x = 0; x < 8; ++x) {
                for (int y = 0; y < 8; ++y) {
                    basis[u][v][x][y] = static_cast<float>(n * std::cos(((2 * x + 1) * 0.19634954) * u) *
                                                           std::cos(((2 * y + 1) * 0.19634954) * v));
                }
            }
        }
    }
    for (int bp = 0; bp < 32; ++bp) {
        for (int bq = 0; bq < 32; ++bq) {
            auto at = [&](int x, int y) -> std::uint8_t& {
                return p[static_cast<std::size_t>(256 * (8 * bp + x) + 8 * bq + y)];
            };
            float coefficients[8][8];
            // All 64 coefficients are formed before any is stored, as each one reads every pixel
            // of the block.
            for (int u = 0; u < 8; ++u) {
                for (int v = 0; v < 8; ++v) {
                    coefficients[u][v] = 0.0f;
                    for (int x = 0; x < 8; ++x) {
                        for (int y = 0; y < 8; ++y) {
                            const unsigned pixel = at(x, y);
                            const float product = static_cast<float>(pixel) * basis[u][v][x][y];
                            // The sum is kept in float and runs along the rows; another order of
                            // additions could round differently.
                            coefficients[u][v] = coefficients[u][v] + product;
                        }
                    }
                }
            }
            for (int u = 0; u < 8; ++u) {
                for (int v = 0; v < 8; ++v) {
                    const float c = coefficients[u][v];
                    // Limited before the cast, then truncated. A flat block of 10 gives 64 * 10 *
                    // 0.125 = 80 at u = v = 0, a flat block of 200 gives 1600 and is stored as
                    // 255, and negative coefficients become 0.
                    at(u, v) = c > 255.0f ? 255 : c < 0.0f ? 0 : static_cast<std::uint8_t>(static_cast<int>(c));
                }
            }
        }
    }
    // Freed from the innermost arrays outwards, since each pointer is reached through the level
    // above it.
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            for (int x = 0; x < 8; ++x) delete[] basis[u][v][x];
            delete[] basis[u][v];
        }
        delete[] basis[u];
    }
    delete[] basis;
}

// ---- Test images: 65,536 pixels, stored row y at 256 * y ----
using Pixels = std::vector<std::uint8_t>;

inline Pixels RandomImage(std::uint32_t seed, int low = 0, int high = 255) {
    std::mt19937 gen(seed);
    Pixels p(65536);
    // Both ends are included, so 10 to 20 spans 11 values; low must not exceed high, and both must
    // fit a byte. Taking the remainder of raw mt19937 output gives the same image for a seed with
    // any standard library.
    const std::uint32_t span = static_cast<std::uint32_t>(high - low + 1);
    for (auto& v : p) v = static_cast<std::uint8_t>(low + static_cast<int>(gen() % span));
    return p;
}

inline Pixels UniformImage(std::uint8_t value) { return Pixels(65536, value); }

// 255 where row + column is even, 0 elsewhere.
inline Pixels CheckerboardImage() {
    // Holds only the mean and the fastest alternation: in the centred spectrum these are the
    // middle and byte 0, both clamped to 255.
    Pixels p(65536);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) p[static_cast<std::size_t>(256 * y + x)] = (x + y) % 2 == 0 ? 255 : 0;
    return p;
}

// Each pixel 0 or 255 at random: the largest swings between neighbours.
inline Pixels RandomTwoLevelImage(std::uint32_t seed) {
    std::mt19937 gen(seed);
    Pixels p(65536);
    for (auto& v : p) v = (gen() & 1) != 0 ? 255 : 0;
    return p;
}

inline Pixels GradientImage() {
    Pixels p(65536);
    // The largest value is (255 + 765) / 4 = 255, so the cast loses nothing.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) p[static_cast<std::size_t>(256 * y + x)] = static_cast<std::uint8_t>((x + 3 * y) / 4);
    return p;
}

// Concentric rings whose frequency rises with the distance from the centre.
inline Pixels ZonePlateImage() {
    Pixels p(65536);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const double dx = x - 128.0, dy = y - 128.0;
            // The phase step between neighbours reaches pi at 128 pixels from the centre, the
            // fastest change the grid can show. The value stays within 0 to 255, so rounding fits
            // the byte.
            const double v = 127.5 + 127.5 * std::cos(3.14159265358979 * (dx * dx + dy * dy) / 256.0);
            p[static_cast<std::size_t>(256 * y + x)] = static_cast<std::uint8_t>(std::lround(v));
        }
    }
    return p;
}

// A smooth picture with soft shapes, as a photograph might give.
inline Pixels SceneImage() {
    Pixels p(65536);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            double v = 60.0 + 0.3 * x + 40.0 * std::sin(y / 23.0) * std::cos(x / 31.0);
            const double dx = x - 90.0, dy = y - 160.0;
            // A disc of radius 45 raised by 70 adds an edge to the slow waves.
            if (dx * dx + dy * dy < 45.0 * 45.0) v += 70.0;
            // Replaces the top right corner with a fine texture of levels 20 to 26.
            if (x > 170 && y < 90) v = 20.0 + (x ^ y) % 7;
            p[static_cast<std::size_t>(256 * y + x)] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    return p;
}

}  // namespace tessoral::reference
