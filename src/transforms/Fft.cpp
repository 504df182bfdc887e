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
#include <type_traits>

#include "transforms/Fft.h"
#include "transforms/RealFft.h"
#include "ops/Cpu.h"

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

// What one call of the lane loops works from: h = N/2; the four lanes hold
// k, k+q, k+2q and k+3q with q = h/S, for k below q; the S lane-table starts
// for j mod S; the mask for r = k*j mod h; the level L table and 1/N.
template <int S>
struct LanePass {
    LanePass(const TwiddleLanes* lanes, const TwiddleSet& tables, int n, int l)
        : h(n / 2), q(h / S), mask(static_cast<std::size_t>(h - 1)), wl(tables.Level[l].get()), inverse(1.0 / n) {
        for (int t = 0; t < S; ++t) base[t] = lanes + t * h;
    }
    int h;
    int q;
    const TwiddleLanes* base[S];
    std::size_t mask;
    const Complex* wl;
    // Dividing by a power of two and multiplying by its reciprocal round alike.
    double inverse;
};

// The four-lane loop, for N of 8 or more (h a multiple of 4). For lane m,
// (k + m*q) * j mod h is (r + m*q*(j mod S)) mod h with r = k*j mod h, which
// is the lane m entry of the lane table at (j mod S)*h + r: one load gives
// all four lanes their factor. V holds W of the four lanes, P = 4/W vectors
// make up one group of lanes, and G groups (k, k+1, ...) share the loads of
// the inputs. `In` is Complex, or double for real inputs, whose products by
// the zero imaginary parts are left out.
template <typename V, int G, int S, typename In>
__attribute__((always_inline)) inline void LanesBody(const In* in, Complex* out, const LanePass<S>& pass) {
    constexpr int W = sizeof(V) / sizeof(double);
    constexpr int P = 4 / W;
    const int h = pass.h, q = pass.q;
    const TwiddleLanes* const* base = pass.base;
    const std::size_t mask = pass.mask;
    for (int k = 0; k < q; k += G) {
        V ar[G][P], ai[G][P], br[G][P], bi[G][P];
        std::size_t r[G];
        for (int g = 0; g < G; ++g) {
            r[g] = 0;
            for (int p = 0; p < P; ++p) ar[g][p] = ai[g][p] = br[g][p] = bi[g][p] = V{};
        }
        for (int j = 0; j < h; j += S) {
#pragma GCC unroll 2
            for (int t = 0; t < S; ++t) {
                const In e = in[2 * (j + t)], o = in[2 * (j + t) + 1];
#pragma GCC unroll 2
                for (int g = 0; g < G; ++g) {
                    const TwiddleLanes& f = base[t][r[g]];
#pragma GCC unroll 2
                    for (int p = 0; p < P; ++p) {
                        V tr, ti;
                        std::memcpy(&tr, f.re + p * W, sizeof tr);
                        std::memcpy(&ti, f.im + p * W, sizeof ti);
                        if constexpr (std::is_same_v<In, double>) {
                            ar[g][p] += e * tr;
                            ai[g][p] += e * ti;
                            br[g][p] += o * tr;
                            bi[g][p] += o * ti;
                        } else {
                            ar[g][p] += e.re * tr - e.im * ti;
                            ai[g][p] += e.im * tr + e.re * ti;
                            br[g][p] += o.re * tr - o.im * ti;
                            bi[g][p] += o.im * tr + o.re * ti;
                        }
                    }
                    r[g] = (r[g] + static_cast<std::size_t>(k + g)) & mask;
                }
            }
        }
        CombineLanes<V, G, P>(ar, ai, br, bi, pass.wl, k, q, h, pass.inverse, out);
    }
}

// Every k below h, in place: the results go to a scratch row first.
// q is 1 for N = 8 and even from N = 16 on.
template <typename V>
__attribute__((always_inline)) inline void FftLanes(Complex* row, const TwiddleSet& tables, int n, int l) {
    const LanePass<4> pass(tables.Lanes[l - 1].get(), tables, n, l);
    Complex scratch[256];
    if (n == 8) {
        LanesBody<V, 1>(row, scratch, pass);
    } else {
        LanesBody<V, 2>(row, scratch, pass);
    }
    std::memcpy(row, scratch, sizeof(Complex) * static_cast<std::size_t>(n));
}

template <typename V>
__attribute__((always_inline)) inline void RealLanes(const double* x, Complex* out, const TwiddleSet& tables, int n,
                                                     int l) {
    const LanePass<4> pass(tables.Lanes[l - 1].get(), tables, n, l);
    if (n == 8) {
        LanesBody<V, 1>(x, out, pass);
    } else {
        LanesBody<V, 2>(x, out, pass);
    }
}

// The 256-point transform of real inputs at k = 0..63 (lanes k, k+16, k+32,
// k+48) and at k = 64 alone: out[0..64] and out[128..192].
template <typename V>
__attribute__((always_inline)) inline void HalfRealLanes256(const double* x, Complex* out, const TwiddleSet& tables) {
    const LanePass<8> pass(tables.HalfLanes7.get(), tables, 256, 8);
    LanesBody<V, 2>(x, out, pass);
    // k = 64: k*j mod 128 is 0 for even j and 64 for odd j.
    const Complex* w = tables.Level[7].get();
    double ar = 0.0, ai = 0.0, br = 0.0, bi = 0.0;
    for (int j = 0; j < 128; ++j) {
        const Complex t = w[(j & 1) * 64];
        ar += x[2 * j] * t.re;
        ai += x[2 * j] * t.im;
        br += x[2 * j + 1] * t.re;
        bi += x[2 * j + 1] * t.im;
    }
    const Complex t = tables.Level[8][64];
    const double pr = br * t.re - bi * t.im;
    const double pi = bi * t.re + br * t.im;
    out[64] = {(ar + pr) * pass.inverse, (ai + pi) * pass.inverse};
    out[192] = {(ar - pr) * pass.inverse, (ai - pi) * pass.inverse};
}

__attribute__((noinline)) void RealLanesBaseline(const double* x, Complex* out, const TwiddleSet& tables, int n,
                                                 int l) {
    RealLanes<Double2>(x, out, tables, n, l);
}

__attribute__((noinline)) void HalfRealLanesBaseline(const double* x, Complex* out, const TwiddleSet& tables) {
    HalfRealLanes256<Double2>(x, out, tables);
}

__attribute__((noinline)) void FftLanesBaseline(Complex* row, const TwiddleSet& tables, int n, int l) {
    FftLanes<Double2>(row, tables, n, l);
}

#if TESSORAL_X86
__attribute__((noinline, target("avx2"))) void RealLanesAvx2(const double* x, Complex* out,
                                                              const TwiddleSet& tables, int n, int l) {
    RealLanes<Double4>(x, out, tables, n, l);
}

__attribute__((noinline, target("avx2"))) void HalfRealLanesAvx2(const double* x, Complex* out,
                                                                  const TwiddleSet& tables) {
    HalfRealLanes256<Double4>(x, out, tables);
}

__attribute__((noinline, target("avx2"))) void FftLanesAvx2(Complex* row, const TwiddleSet& tables, int n,
                                                             int l) {
    FftLanes<Double4>(row, tables, n, l);
}
#endif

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

void transforms::FftOfReals(const double* x, Complex* out, const TwiddleSet& tables, int n, int l) {
#if TESSORAL_X86
    if (cpu::ActiveVectorForm() == cpu::VectorForm::Avx2) return RealLanesAvx2(x, out, tables, n, l);
#endif
    RealLanesBaseline(x, out, tables, n, l);
}

void transforms::HalfFftOfReals256(const double* x, Complex* out, const TwiddleSet& tables) {
#if TESSORAL_X86
    if (cpu::ActiveVectorForm() == cpu::VectorForm::Avx2) {
        HalfRealLanesAvx2(x, out, tables);
    } else {
        HalfRealLanesBaseline(x, out, tables);
    }
#else
    HalfRealLanesBaseline(x, out, tables);
#endif
    // out[256 - k] is the conjugate of out[k]: out[65..127] from out[129..191].
    for (int k = 1; k < 64; ++k) out[128 - k] = {out[128 + k].re, -out[128 + k].im};
}

void transforms::FftRow(Complex* row, const TwiddleSet& tables, int n, int l) {
    const cpu::VectorForm form = cpu::ActiveVectorForm();
    if (form == cpu::VectorForm::Scalar || n < 8) return FftScalar(row, tables, n, l);
#if TESSORAL_X86
    if (form == cpu::VectorForm::Avx2) return FftLanesAvx2(row, tables, n, l);
#endif
    FftLanesBaseline(row, tables, n, l);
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
