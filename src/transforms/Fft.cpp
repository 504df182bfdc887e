// The FFT engine: the nine twiddle tables and the in-place transform of
// WorkRow entries 0 to N-1 (positive exponent, divided by N, natural order).
//
// The transform evaluates the h-point transforms of the even and the odd
// inputs as direct sums over the level L-1 table, j rising, each product's
// parts rounded to doubles before they are added, then combines them with the
// level L table. Every form below performs exactly these operations on every
// output; the four-lane forms only hold four different k side by side, so no
// sum changes its order and the bytes stay those of the scalar loop.
#include <cmath>
#include <cstring>

#include "image/DibImage.h"
#include "transforms/FftKernels.h"
#include "transforms/KernelForm.h"

#if defined(__x86_64__) || defined(__i386__)
#define TESSORAL_X86 1
#endif

namespace tessoral {

namespace transforms {
namespace {

KernelForm g_form = KernelForm::Automatic;

}  // namespace

bool ProcessorHasAvx2() {
#ifdef TESSORAL_X86
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
#else
    return false;
#endif
}

bool SetKernelForm(KernelForm form) {
    if (form == KernelForm::Avx2 && !ProcessorHasAvx2()) return false;
    g_form = form;
    return true;
}

KernelForm ActiveKernelForm() {
    if (g_form != KernelForm::Automatic) return g_form;
    return ProcessorHasAvx2() ? KernelForm::Avx2 : KernelForm::Baseline;
}

}  // namespace transforms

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

// Vectors of doubles: two lanes for the baseline instruction set, four for AVX2.
typedef double Double2 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));

// The end of one pass of the lane loops: B times the level L factor of each
// lane, then (A + B) / N into out[k] and (A - B) / N into out[k + h].
template <typename V, int G, int P>
__attribute__((always_inline)) inline void CombineLanes(const V (&ar)[G][P], const V (&ai)[G][P],
                                                        const V (&br)[G][P], const V (&bi)[G][P], const Complex* wl,
                                                        int k, int q, int h, double inverse, Complex* out) {
    constexpr int W = sizeof(V) / sizeof(double);
    for (int g = 0; g < G; ++g) {
        for (int p = 0; p < P; ++p) {
            V tr{}, ti{};
            for (int m = 0; m < W; ++m) {
                tr[m] = wl[k + g + (p * W + m) * q].re;
                ti[m] = wl[k + g + (p * W + m) * q].im;
            }
            const V pr = br[g][p] * tr - bi[g][p] * ti;
            const V pi = bi[g][p] * tr + br[g][p] * ti;
            const V sr = (ar[g][p] + pr) * inverse, si = (ai[g][p] + pi) * inverse;
            const V dr = (ar[g][p] - pr) * inverse, di = (ai[g][p] - pi) * inverse;
            for (int m = 0; m < W; ++m) {
                const int kk = k + g + (p * W + m) * q;
                out[kk] = {sr[m], si[m]};
                out[kk + h] = {dr[m], di[m]};
            }
        }
    }
}

// What one call of the lane loops works from: h = N/2, q = h/4, the four
// lane-table starts for j mod 4, the mask for r = k*j mod h, the level L
// table and 1/N.
struct LanePass {
    LanePass(const TwiddleSet& tables, int n, int l)
        : h(n / 2), q(h / 4), mask(static_cast<std::size_t>(h - 1)), wl(tables.Level[l].get()), inverse(1.0 / n) {
        const TwiddleLanes* lanes = tables.Lanes[l - 1].get();
        for (int t = 0; t < 4; ++t) base[t] = lanes + t * h;
    }
    int h;
    int q;
    const TwiddleLanes* base[4];
    std::size_t mask;
    const Complex* wl;
    // Dividing by a power of two and multiplying by its reciprocal round alike.
    double inverse;
};

// The four-lane loop, for N of 8 or more (h a multiple of 4). With q = h/4
// the lanes hold k, k+q, k+2q and k+3q. For lane m, (k + m*q) * j mod h is
// (r + m*q*(j mod 4)) mod h with r = k*j mod h, which is the lane m entry of
// Lanes[L-1][(j mod 4)*h + r]: one load gives all four lanes their factor.
// V holds W of the four lanes, P = 4/W vectors make up one group of lanes,
// and G groups (k, k+1, ...) share the loads of the inputs.
template <typename V, int G>
__attribute__((always_inline)) inline void FftLanesBody(Complex* row, const TwiddleSet& tables, int n, int l) {
    constexpr int W = sizeof(V) / sizeof(double);
    constexpr int P = 4 / W;
    const LanePass pass(tables, n, l);
    const int h = pass.h, q = pass.q;
    const TwiddleLanes* const* base = pass.base;
    const std::size_t mask = pass.mask;
    const Complex* wl = pass.wl;
    const double inverse = pass.inverse;
    Complex scratch[256];
    for (int k = 0; k < q; k += G) {
        V ar[G][P], ai[G][P], br[G][P], bi[G][P];
        std::size_t r[G];
        for (int g = 0; g < G; ++g) {
            r[g] = 0;
            for (int p = 0; p < P; ++p) ar[g][p] = ai[g][p] = br[g][p] = bi[g][p] = V{};
        }
        for (int j = 0; j < h; j += 4) {
#pragma GCC unroll 2
            for (int t = 0; t < 4; ++t) {
                const double er = row[2 * (j + t)].re, ei = row[2 * (j + t)].im;
                const double orr = row[2 * (j + t) + 1].re, oi = row[2 * (j + t) + 1].im;
#pragma GCC unroll 2
                for (int g = 0; g < G; ++g) {
                    const TwiddleLanes& f = base[t][r[g]];
#pragma GCC unroll 2
                    for (int p = 0; p < P; ++p) {
                        V tr, ti;
                        std::memcpy(&tr, f.re + p * W, sizeof tr);
                        std::memcpy(&ti, f.im + p * W, sizeof ti);
                        ar[g][p] += er * tr - ei * ti;
                        ai[g][p] += ei * tr + er * ti;
                        br[g][p] += orr * tr - oi * ti;
                        bi[g][p] += oi * tr + orr * ti;
                    }
                    r[g] = (r[g] + static_cast<std::size_t>(k + g)) & mask;
                }
            }
        }
        CombineLanes<V, G, P>(ar, ai, br, bi, wl, k, q, h, inverse, scratch);
    }
    std::memcpy(row, scratch, sizeof(Complex) * static_cast<std::size_t>(n));
}

// q is 1 for N = 8 and even from N = 16 on.
template <typename V>
__attribute__((always_inline)) inline void FftLanes(Complex* row, const TwiddleSet& tables, int n, int l) {
    if (n == 8) {
        FftLanesBody<V, 1>(row, tables, n, l);
    } else {
        FftLanesBody<V, 2>(row, tables, n, l);
    }
}

// FftLanesBody for real inputs x (imaginary parts zero, their products
// omitted), writing to out; two groups of lanes share the loads of x when
// there are two.
template <typename V, int G>
__attribute__((always_inline)) inline void RealLanesBody(const double* x, Complex* out, const TwiddleSet& tables,
                                                         int n, int l) {
    constexpr int W = sizeof(V) / sizeof(double);
    constexpr int P = 4 / W;
    const LanePass pass(tables, n, l);
    const int h = pass.h, q = pass.q;
    const TwiddleLanes* const* base = pass.base;
    const std::size_t mask = pass.mask;
    const Complex* wl = pass.wl;
    const double inverse = pass.inverse;
    for (int k = 0; k < q; k += G) {
        V ar[G][P], ai[G][P], br[G][P], bi[G][P];
        std::size_t r[G];
        for (int g = 0; g < G; ++g) {
            r[g] = 0;
            for (int p = 0; p < P; ++p) ar[g][p] = ai[g][p] = br[g][p] = bi[g][p] = V{};
        }
        for (int j = 0; j < h; j += 4) {
#pragma GCC unroll 2
            for (int t = 0; t < 4; ++t) {
                const double e = x[2 * (j + t)], o = x[2 * (j + t) + 1];
#pragma GCC unroll 2
                for (int g = 0; g < G; ++g) {
                    const TwiddleLanes& f = base[t][r[g]];
#pragma GCC unroll 2
                    for (int p = 0; p < P; ++p) {
                        V tr, ti;
                        std::memcpy(&tr, f.re + p * W, sizeof tr);
                        std::memcpy(&ti, f.im + p * W, sizeof ti);
                        ar[g][p] += e * tr;
                        ai[g][p] += e * ti;
                        br[g][p] += o * tr;
                        bi[g][p] += o * ti;
                    }
                    r[g] = (r[g] + static_cast<std::size_t>(k + g)) & mask;
                }
            }
        }
        CombineLanes<V, G, P>(ar, ai, br, bi, wl, k, q, h, inverse, out);
    }
}

template <typename V>
__attribute__((always_inline)) inline void RealLanes(const double* x, Complex* out, const TwiddleSet& tables, int n,
                                                     int l) {
    if (n == 8) {
        RealLanesBody<V, 1>(x, out, tables, n, l);
    } else {
        RealLanesBody<V, 2>(x, out, tables, n, l);
    }
}

__attribute__((noinline)) void RealLanesBaseline(const double* x, Complex* out, const TwiddleSet& tables, int n,
                                                 int l) {
    RealLanes<Double2>(x, out, tables, n, l);
}

#ifdef TESSORAL_X86
__attribute__((noinline, target("avx2"))) void RealLanesAvx2(const double* x, Complex* out,
                                                              const TwiddleSet& tables, int n, int l) {
    RealLanes<Double4>(x, out, tables, n, l);
}
#endif

__attribute__((noinline)) void FftLanesBaseline(Complex* row, const TwiddleSet& tables, int n, int l) {
    FftLanes<Double2>(row, tables, n, l);
}

#ifdef TESSORAL_X86
__attribute__((noinline, target("avx2"))) void FftLanesAvx2(Complex* row, const TwiddleSet& tables, int n,
                                                             int l) {
    FftLanes<Double4>(row, tables, n, l);
}
#endif

}  // namespace

void transforms::FftOfReals(const double* x, Complex* out, const TwiddleSet& tables, int n, int l) {
#ifdef TESSORAL_X86
    if (transforms::ActiveKernelForm() == transforms::KernelForm::Avx2) {
        RealLanesAvx2(x, out, tables, n, l);
        return;
    }
#endif
    RealLanesBaseline(x, out, tables, n, l);
}

void DibImage::BuildTwiddleTables() {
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
    for (int l = 2; l <= 7; ++l) {
        const int h = 1 << l;
        const int q = h / 4;
        const Complex* level = tables->Level[l].get();
        auto lanes = std::make_unique<TwiddleLanes[]>(static_cast<std::size_t>(4 * h));
        for (int t = 0; t < 4; ++t) {
            for (int r = 0; r < h; ++r) {
                TwiddleLanes& g = lanes[static_cast<std::size_t>(t * h + r)];
                for (int m = 0; m < 4; ++m) {
                    const Complex& w = level[(r + m * t * q) % h];
                    g.re[m] = w.re;
                    g.im[m] = w.im;
                }
            }
        }
        tables->Lanes[l] = std::move(lanes);
    }
    TwiddleTables = std::move(tables);
}

void DibImage::FreeTwiddleTables() {
    if (!TwiddleTables) return;
    for (auto& level : TwiddleTables->Level) level.reset();
    for (auto& lanes : TwiddleTables->Lanes) lanes.reset();
    TwiddleTables.reset();
}

void DibImage::Fft(std::int16_t N, std::int16_t L) {
    const TwiddleSet& tables = *TwiddleTables;
    Complex* row = WorkRow.data();
    using transforms::KernelForm;
    const KernelForm form = transforms::ActiveKernelForm();
    if (form == KernelForm::Scalar || N < 8) {
        FftScalar(row, tables, N, L);
        return;
    }
#ifdef TESSORAL_X86
    if (form == KernelForm::Avx2) {
        FftLanesAvx2(row, tables, N, L);
        return;
    }
#endif
    FftLanesBaseline(row, tables, N, L);
}

}  // namespace tessoral
