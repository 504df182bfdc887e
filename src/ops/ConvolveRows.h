// SPDX-License-Identifier: GPL-3.0-or-later
// The vector form of Convolve3x3 over one band of rows, included by its
// kernel file (Convolve3x3.forms.cpp) and compiled there for each form's
// instruction set. Everything here is internal to the including file or
// always inlined, and no library template is instantiated, so no copy
// compiled for AVX2 can stand in for code that the baseline form calls.
//
// Pixel (i, j) is computed from the new values of row i - 1 and of its left
// neighbour and the old values of the rest, so the plain loop is one long
// chain of dependent pixels. This form keeps that exact order of
// dependencies and still runs wide:
//
//  * The eight terms that do not involve the left neighbour are summed for a
//    block of pixels at once with vector instructions (the "partial sums").
//    Only adding the left neighbour's term, limiting and dividing is left to
//    a serial pass, and that is one table look-up per pixel.
//  * Several consecutive rows are in flight at once, each at least two
//    blocks behind the row before it (a wavefront), and their serial passes
//    are interleaved so that the chains of the rows overlap in time.
//  * The first row of a band trails the last row of the band before it in
//    the same way, through that row's published progress, so bands run on
//    several threads at once.
//
// Sums are formed modulo 2^16, which gives the same 16-bit result as adding
// the products one by one in signed 16-bit arithmetic in any order.
#pragma once

#include <sched.h>

#include <cstring>

#include "ops/ConvolveForms.h"
#include "parallel/Vectors.h"

namespace tessoral::convolve {
namespace {

using ops::Lanes;
using ops::LoadVector;
using ops::WidenBytes;

constexpr int kRows = kRowsInFlight;
// Blocks more that the first row of a band trails the row before it, which
// another thread filters: without the slack the band would stall whenever
// that thread is a little late, and run steps with few rows in them.
constexpr int kBandSlack = 6;

// The eight weights of the partial sums, one in every lane: built once per
// band and kept in registers.
template <int L>
struct Weights {
    typename Lanes<L>::U16 w0, w1, w2, w4, w5, w6, w7, w8;
};

template <int L>
TESSORAL_OPS_INLINE Weights<L> Broadcast(const std::uint16_t* w) {
    using W = typename Lanes<L>::U16;
    const auto all = [](std::uint16_t v) { return W{} + v; };
    return Weights<L>{all(w[0]), all(w[1]), all(w[2]), all(w[4]), all(w[5]), all(w[6]), all(w[7]), all(w[8])};
}

// Partial sums of `n` pixels of one row, starting at column j0:
// out[x] = the eight terms of pixel (row, j0 + x) without the left neighbour's.
// `below` is row i - 1 (already new), `own` row i, `above` row i + 1.
template <int L>
TESSORAL_OPS_INLINE void PartialSums(const std::uint8_t* below, const std::uint8_t* own, const std::uint8_t* above,
                                     int n, const Weights<L>& v, const std::uint16_t* w, std::uint16_t* out) {
    using W = typename Lanes<L>::U16;
    // below[x], above[x] are the left neighbours' columns; own[x] the pixel's.
    int x = 0;
    for (; x + L <= n; x += L) {
        W s = WidenBytes<L>(below + x) * v.w0;
        s += WidenBytes<L>(below + x + 1) * v.w1;
        s += WidenBytes<L>(below + x + 2) * v.w2;
        s += WidenBytes<L>(own + x) * v.w4;
        s += WidenBytes<L>(own + x + 1) * v.w5;
        s += WidenBytes<L>(above + x) * v.w6;
        s += WidenBytes<L>(above + x + 1) * v.w7;
        s += WidenBytes<L>(above + x + 2) * v.w8;
        std::memcpy(out + x, &s, sizeof s);
    }
    for (; x < n; ++x) {
        out[x] = static_cast<std::uint16_t>(below[x] * w[0] + below[x + 1] * w[1] + below[x + 2] * w[2] +
                                            own[x] * w[4] + own[x + 1] * w[5] + above[x] * w[6] +
                                            above[x + 1] * w[7] + above[x + 2] * w[8]);
    }
}

// The serial pass over one block of every row in flight: each pixel adds
// its left neighbour's term to its partial sum and looks up its level. The
// rows' chains are independent and interleaved.
TESSORAL_OPS_INLINE void SerialPass(const std::uint16_t (*partial)[kMaxBlock], std::uint8_t (*result)[kMaxBlock],
                                    const std::uint8_t* left, int block, std::uint16_t k3,
                                    const std::uint8_t* level) {
    unsigned p[kRows];
    for (int r = 0; r < kRows; ++r) p[r] = left[r];
    for (int x = 0; x < block; ++x) {
#pragma GCC unroll 8
        for (int r = 0; r < kRows; ++r) {
            p[r] = level[static_cast<std::uint16_t>(partial[r][x] + k3 * p[r])];
            result[r][x] = static_cast<std::uint8_t>(p[r]);
        }
    }
}

// A row of the wavefront being filtered.
struct RowInFlight {
    int row = -1;           // the image row, -1 before the first
    int done = 0;           // blocks finished
    std::uint8_t left = 0;  // new value left of the next block
    bool active = false;    // takes part in this step
    int j0 = 0;             // first column of this step's block
    int n = 0;              // its pixels
};

// Blocks more than it needs that a band waits for once it has caught up
// with the band before it, so that it then runs several whole steps.
constexpr int kHysteresis = 4;

// The blocks of the row before a band that another thread has finished,
// once they are `needed` or more. When they are fewer, waits until they are
// needed + kHysteresis (or all `blocks`), spinning briefly, then yielding.
TESSORAL_OPS_INLINE int WaitFor(const Progress* before, int needed, int blocks) {
    int done = __atomic_load_n(&before->blocks, __ATOMIC_ACQUIRE);
    if (done >= needed) return done;
    const int wanted = needed + kHysteresis < blocks ? needed + kHysteresis : blocks;
    for (int spins = 0; done < wanted; ++spins) {
        if (spins < 256) {
#if TESSORAL_X86
            __builtin_ia32_pause();
#endif
        } else {
            sched_yield();
        }
        done = __atomic_load_n(&before->blocks, __ATOMIC_ACQUIRE);
    }
    return done;
}

template <int L>
TESSORAL_OPS_INLINE void FilterBandOf(const Frame& f, const Band& band) {
    const int block = f.block;
    const int blocks = BlocksOf(f, block);
    const std::uint8_t* level = f.level;
    // The weights in locals, out of reach of the pixel stores.
    std::uint16_t w[9];
    std::memcpy(w, f.weights, sizeof w);
    const std::uint16_t k3 = w[3];
    const Weights<L> vectorWeights = Broadcast<L>(w);

    alignas(32) std::uint16_t partial[kRows][kMaxBlock] = {};
    alignas(32) std::uint8_t result[kRows][kMaxBlock];
    std::uint8_t left[kRows] = {};
    RowInFlight rows[kRows];

    const int lastRow = band.lastRow;
    int first = band.firstRow;  // lowest row of the band not yet finished
    // Blocks of the row before the band known to be finished: all of them,
    // or as many as its thread was last seen to have published.
    int known = band.before != nullptr ? 0 : blocks;
    // Blocks finished of a row; rows below the window are complete.
    const auto doneOf = [&](int row) {
        if (row < first) return blocks;
        return rows[row % kRows].done;
    };
    while (first <= lastRow) {
        // Partial sums of every row that may take its next block: the row
        // before it must have finished the block after that one. The lowest
        // row always can, once the row before the band is far enough ahead.
        for (int k = 0; k < kRows; ++k) {
            const int row = first + k;
            RowInFlight& r = rows[row % kRows];
            r.active = false;
            if (row > lastRow) continue;
            if (r.row != row) {
                r.row = row;
                r.done = 0;
                r.left = f.pixels[static_cast<std::size_t>(row) * f.rowLength];
            }
            if (r.done == blocks) continue;
            if (row == band.firstRow) {
                // The row before is another thread's: trail it by more.
                const int needed = r.done + kLag + kBandSlack < blocks ? r.done + kLag + kBandSlack : blocks;
                if (known < needed) known = WaitFor(band.before, needed, blocks);
            } else {
                const int needed = r.done + kLag < blocks ? r.done + kLag : blocks;
                if (doneOf(row - 1) < needed) continue;
            }
            r.active = true;
            r.j0 = 1 + r.done * block;
            r.n = f.width - 1 - r.j0 < block ? f.width - 1 - r.j0 : block;
            std::uint8_t* own = f.pixels + static_cast<std::size_t>(row) * f.rowLength + r.j0;
            PartialSums<L>(own - f.rowLength - 1, own, own + f.rowLength - 1, r.n, vectorWeights, w,
                           partial[row % kRows]);
        }
        for (int r = 0; r < kRows; ++r) left[r] = rows[r].left;
        SerialPass(partial, result, left, block, k3, level);
        for (int k = 0; k < kRows; ++k) {
            RowInFlight& r = rows[k];
            if (!r.active) continue;
            std::memcpy(f.pixels + static_cast<std::size_t>(r.row) * f.rowLength + r.j0, result[k],
                        static_cast<std::size_t>(r.n));
            r.left = result[k][r.n - 1];
            ++r.done;
            if (r.row == lastRow && band.after != nullptr)
                __atomic_store_n(&band.after->blocks, r.done, __ATOMIC_RELEASE);
        }
        while (first <= lastRow && rows[first % kRows].row == first && rows[first % kRows].done == blocks) ++first;
    }
}

}  // namespace
}  // namespace tessoral::convolve
