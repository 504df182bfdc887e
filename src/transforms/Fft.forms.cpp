// SPDX-License-Identifier: GPL-3.0-or-later
// The four-lane forms of the FFT engine's loops (see Fft.cpp): lanes hold
// different k, two lanes to a 128-bit vector, four to a 256-bit one, so no
// sum changes its order. The tables come as plain pointers: the file
// instantiates no library template.
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "transforms/FftLanes.h"

namespace tessoral::transforms {
namespace {

typedef double Doubles __attribute__((vector_size(forms::kVectorBytes)));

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
    LanePass(const TwiddleLanes* lanes, const Complex* levelL, int n)
        : h(n / 2), q(h / S), mask(static_cast<std::size_t>(h - 1)), wl(levelL), inverse(1.0 / n) {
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
__attribute__((always_inline)) inline void FftLanesOf(Complex* row, const TwiddleLanes* lanes, const Complex* levelL,
                                                      int n) {
    const LanePass<4> pass(lanes, levelL, n);
    Complex scratch[256];
    if (n == 8) {
        LanesBody<V, 1>(row, scratch, pass);
    } else {
        LanesBody<V, 2>(row, scratch, pass);
    }
    std::memcpy(row, scratch, sizeof(Complex) * static_cast<std::size_t>(n));
}

template <typename V>
__attribute__((always_inline)) inline void RealLanesOf(const double* x, Complex* out, const TwiddleLanes* lanes,
                                                       const Complex* levelL, int n) {
    const LanePass<4> pass(lanes, levelL, n);
    if (n == 8) {
        LanesBody<V, 1>(x, out, pass);
    } else {
        LanesBody<V, 2>(x, out, pass);
    }
}

// The 256-point transform of real inputs at k = 0..63 (lanes k, k+16, k+32,
// k+48) and at k = 64 alone: out[0..64] and out[128..192].
template <typename V>
__attribute__((always_inline)) inline void HalfRealLanes256Of(const double* x, Complex* out,
                                                              const TwiddleLanes* halfLanes7, const Complex* level7,
                                                              const Complex* level8) {
    const LanePass<8> pass(halfLanes7, level8, 256);
    LanesBody<V, 2>(x, out, pass);
    // k = 64: k*j mod 128 is 0 for even j and 64 for odd j.
    const Complex* w = level7;
    double ar = 0.0, ai = 0.0, br = 0.0, bi = 0.0;
    for (int j = 0; j < 128; ++j) {
        const Complex t = w[(j & 1) * 64];
        ar += x[2 * j] * t.re;
        ai += x[2 * j] * t.im;
        br += x[2 * j + 1] * t.re;
        bi += x[2 * j + 1] * t.im;
    }
    const Complex t = level8[64];
    const double pr = br * t.re - bi * t.im;
    const double pi = bi * t.re + br * t.im;
    out[64] = {(ar + pr) * pass.inverse, (ai + pi) * pass.inverse};
    out[192] = {(ar - pr) * pass.inverse, (ai - pi) * pass.inverse};
}

}  // namespace
}  // namespace tessoral::transforms

namespace tessoral::transforms::TESSORAL_FORM {

void FftLanes(Complex* row, const TwiddleLanes* lanes, const Complex* levelL, int n) {
    FftLanesOf<Doubles>(row, lanes, levelL, n);
}

void RealLanes(const double* x, Complex* out, const TwiddleLanes* lanes, const Complex* levelL, int n) {
    RealLanesOf<Doubles>(x, out, lanes, levelL, n);
}

void HalfRealLanes256(const double* x, Complex* out, const TwiddleLanes* halfLanes7, const Complex* level7,
                      const Complex* level8) {
    HalfRealLanes256Of<Doubles>(x, out, halfLanes7, level7, level8);
}

}  // namespace tessoral::transforms::TESSORAL_FORM
