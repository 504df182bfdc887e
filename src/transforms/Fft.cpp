// SPDX-License-Identifier: GPL-3.0-or-later
// The FFT engine: the nine twiddle tables and the in-place transform of
// row entries 0 to N-1 (positive exponent, divided by N, natural order).
//
// The transform evaluates the h-point transforms of the even and the odd
// inputs as direct sums over the level L-1 table, j rising, each product's
// parts rounded to doubles before they are added, then combines them with the
// level L table. Every form below performs exactly these operations on every
// output; the four-lane forms only hold four different k side by side, so no
// sum changes its order and the bytes stay those of the scalar loop.
#include <cmath>
#include <cstring>

#include "transforms/Fft.h"
#include "transforms/RealFft.h"
#include "transforms/FftLanes.h"

namespace tessoral {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// One part of a table entry: 0 below 1e-06 in magnitude, else the value at
// 32-bit float precision.
double TablePart(double v) {
    if (std::fabs(v) < 1e-06) return 0.0;
    return static_cast<double>(static_cast<float>(v));
}

// The scalar loop, for every N. r = (k * j) mod h is kept incrementally:
// adding k < h to a value below h needs at most one subtraction of h.
void FftScalar(Complex* row, const TwiddleSet& tables, int n, int l) {
    const int h = n / 2;
    const Complex* w = tables.Level[l - 1].get();
    const Complex* wl = tables.Level[l].get();
    // Dividing by a power of two and multiplying by its reciprocal round alike.
    const double inverse = 1.0 / n;
    Complex scratch[256];
    for (int k = 0; k < h; ++k) {
        double ar = 0.0, ai = 0.0, br = 0.0, bi = 0.0;
        int r = 0;
        for (int j = 0; j < h; ++j) {
            const Complex e = row[2 * j];
            const Complex o = row[2 * j + 1];
            const Complex t = w[r];
            ar += e.re * t.re - e.im * t.im;
            ai += e.im * t.re + e.re * t.im;
            br += o.re * t.re - o.im * t.im;
            bi += o.im * t.re + o.re * t.im;
            r += k;
            if (r >= h) r -= h;
        }
        const Complex t = wl[k];
        const double pr = br * t.re - bi * t.im;
        const double pi = bi * t.re + br * t.im;
        scratch[k] = {(ar + pr) * inverse, (ai + pi) * inverse};
        scratch[k + h] = {(ar - pr) * inverse, (ai - pi) * inverse};
    }
    // Entries k and k + h for every k below h: all N are written.
    // cppcheck-suppress uninitvar
    std::memcpy(row, scratch, sizeof(Complex) * static_cast<std::size_t>(n));
}

// The twiddle factors of a level of `h` entries regrouped for the four-lane
// form in `groups` groups: lane m of entry t * h + r holds
// level[(r + m * t * h / groups) mod h].
std::unique_ptr<TwiddleLanes[]> RegroupedLanes(const Complex* level, int h, int groups) {
    const int q = h / groups;
    auto lanes = std::make_unique<TwiddleLanes[]>(static_cast<std::size_t>(groups * h));
    for (int t = 0; t < groups; ++t) {
        for (int r = 0; r < h; ++r) {
            TwiddleLanes& g = lanes[static_cast<std::size_t>(t * h + r)];
            for (int m = 0; m < 4; ++m) {
                const Complex& w = level[(r + m * t * q) % h];
                g.re[m] = w.re;
                g.im[m] = w.im;
            }
        }
    }
    return lanes;
}

}  // namespace

namespace {
// The forms of the real transforms for the form in use; without one (the
// scalar form, which never calls them) the baseline form.
template <class F>
F VectorOrBaseline(F picked, F baseline) {
    return picked != nullptr ? picked : baseline;
}
}  // namespace

void transforms::FftOfReals(const double* x, Complex* out, const TwiddleSet& tables, int n, int l) {
    const auto form = VectorOrBaseline(TESSORAL_FORM_PICK(transforms, RealLanes), &transforms::Baseline::RealLanes);
    form(x, out, tables.Lanes[l - 1].get(), tables.Level[l].get(), n);
}

void transforms::HalfFftOfReals256(const double* x, Complex* out, const TwiddleSet& tables) {
    const auto form =
        VectorOrBaseline(TESSORAL_FORM_PICK(transforms, HalfRealLanes256), &transforms::Baseline::HalfRealLanes256);
    form(x, out, tables.HalfLanes7.get(), tables.Level[7].get(), tables.Level[8].get());
    // out[256 - k] is the conjugate of out[k]: out[65..127] from out[129..191].
    for (int k = 1; k < 64; ++k) out[128 - k] = {out[128 + k].re, -out[128 + k].im};
}

void transforms::FftRow(Complex* row, const TwiddleSet& tables, int n, int l) {
    const auto form = TESSORAL_FORM_PICK(transforms, FftLanes);
    if (form == nullptr || n < 8) return FftScalar(row, tables, n, l);
    form(row, tables.Lanes[l - 1].get(), tables.Level[l].get(), n);
}

std::unique_ptr<TwiddleSet> BuildTwiddleSet() {
    auto tables = std::make_unique<TwiddleSet>();
    for (int l = 0; l <= 8; ++l) {
        const int n = static_cast<int>(std::pow(2.0, l));
        tables->Level[l] = std::make_unique<Complex[]>(static_cast<std::size_t>(n));
    }
    for (int l = 0; l <= 8; ++l) {
        const int n = static_cast<int>(std::pow(2.0, l));
        const double step = kTwoPi / n;
        Complex* level = tables->Level[l].get();
        for (int m = 0; m < n; ++m) {
            const double theta = m * step;
            level[m] = {TablePart(std::cos(theta)), TablePart(std::sin(theta))};
        }
    }
    // The regrouped copies for the four-lane form, for the levels it reads.
    for (int l = 2; l <= 7; ++l) tables->Lanes[l] = RegroupedLanes(tables->Level[l].get(), 1 << l, 4);
    tables->HalfLanes7 = RegroupedLanes(tables->Level[7].get(), 128, 8);
    return tables;
}

const TwiddleSet& Twiddles() {
    // A static local is built once, by the first caller, while any others
    // wait; a build that throws leaves it to the next call.
    static const std::unique_ptr<const TwiddleSet> tables = BuildTwiddleSet();
    return *tables;
}

void Fft(Complex* row, std::int16_t N, std::int16_t L, const TwiddleSet& tables) {
    transforms::FftRow(row, tables, N, L);
}

}  // namespace tessoral
