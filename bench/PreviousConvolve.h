// SPDX-License-Identifier: GPL-3.0-or-later
// The 3 x 3 filter as it ran on one thread before it was split into bands
// (both vector forms, the AVX2 one under a target attribute), kept for the
// benchmark's "against the previous form" ratios. Same bytes as Convolve3x3.
#pragma once

#include <algorithm>
#include <array>

#include "image/DibImage.h"
#include "parallel/Cpu.h"
#include "ops/Kernels.h"
#include "parallel/Vectors.h"

namespace tessoral {
namespace {

using ops::Lanes;
using ops::LoadVector;

// Rows in flight at once.
constexpr int kRows = 8;
// Blocks a row must trail the row before it. Two lets every row's partial
// sums of a step be formed before any serial pass of that step writes.
constexpr int kLag = 2;
// Largest block, in pixels.
constexpr int kMaxBlock = 64;

// The new value for a 16-bit sum: 0 for 0 or less, 255 from 2295 (9 x 255)
// up, otherwise the sum divided by 9, truncated.
constexpr std::uint8_t Level(std::int16_t sum) {
    if (sum <= 0) return 0;
    if (sum >= 2295) return 255;
    return static_cast<std::uint8_t>(sum / 9);
}

// Level for every 16-bit sum, indexed by the sum's bits as unsigned.
const std::uint8_t* LevelTable() {
    static const std::array<std::uint8_t, 65536> table = [] {
        std::array<std::uint8_t, 65536> t{};
        for (std::size_t u = 0; u < t.size(); ++u) t[u] = Level(static_cast<std::int16_t>(u));
        return t;
    }();
    return table.data();
}

struct Frame {
    std::uint8_t* pixels;
    std::size_t rowLength;
    int width;
    int height;
    std::array<std::uint16_t, 9> weights;  // Kernel, as 16-bit patterns
};

// L pixel values as 16-bit lanes.
template <int L>
TESSORAL_OPS_INLINE typename Lanes<L>::U16 Widen(const std::uint8_t* p) {
    return __builtin_convertvector(LoadVector<typename Lanes<L>::U8>(p), typename Lanes<L>::U16);
}

// Partial sums of `n` pixels of one row, starting at column j0:
// out[x] = the eight terms of pixel (row, j0 + x) without the left neighbour's.
// `below` is row i - 1 (already new), `own` row i, `above` row i + 1.
template <int L>
TESSORAL_OPS_INLINE void PartialSums(const std::uint8_t* below, const std::uint8_t* own, const std::uint8_t* above,
                                     int n, const std::array<std::uint16_t, 9>& w, std::uint16_t* out) {
    using W = typename Lanes<L>::U16;
    // below[x], above[x] are the left neighbours' columns; own[x] the pixel's.
    int x = 0;
    for (; x + L <= n; x += L) {
        W s = Widen<L>(below + x) * w[0];
        s += Widen<L>(below + x + 1) * w[1];
        s += Widen<L>(below + x + 2) * w[2];
        s += Widen<L>(own + x) * w[4];
        s += Widen<L>(own + x + 1) * w[5];
        s += Widen<L>(above + x) * w[6];
        s += Widen<L>(above + x + 1) * w[7];
        s += Widen<L>(above + x + 2) * w[8];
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
    int row = -1;          // the image row, -1 before the first
    int done = 0;          // blocks finished
    std::uint8_t left = 0;  // new value left of the next block
    bool active = false;   // takes part in this step
    int j0 = 0;            // first column of this step's block
    int n = 0;             // its pixels
};

template <int L>
TESSORAL_OPS_INLINE void Wavefront(const Frame& f) {
    const int interior = f.width - 2;
    // Enough blocks across the row for all rows to be in flight, within limits.
    int block = (interior + kLag * kRows - 1) / (kLag * kRows);
    block = std::clamp((block + 15) / 16 * 16, 16, kMaxBlock);
    const int blocks = (interior + block - 1) / block;
    const std::uint8_t* level = LevelTable();
    const std::uint16_t k3 = f.weights[3];

    alignas(32) std::uint16_t partial[kRows][kMaxBlock] = {};
    alignas(32) std::uint8_t result[kRows][kMaxBlock];
    std::uint8_t left[kRows] = {};
    RowInFlight lanes[kRows];

    const int lastRow = f.height - 2;
    int first = 1;  // lowest row not yet finished
    // Blocks finished of a row; rows below the window are complete.
    const auto doneOf = [&](int row) {
        if (row < first) return blocks;
        return lanes[row % kRows].done;
    };
    while (first <= lastRow) {
        // Partial sums of every row that may take its next block: the row
        // before it must have finished the block after that one.
        for (int k = 0; k < kRows; ++k) {
            const int row = first + k;
            RowInFlight& lane = lanes[row % kRows];
            lane.active = false;
            if (row > lastRow) continue;
            if (lane.row != row) {
                lane.row = row;
                lane.done = 0;
                lane.left = f.pixels[static_cast<std::size_t>(row) * f.rowLength];
            }
            if (lane.done == blocks || doneOf(row - 1) < std::min(lane.done + kLag, blocks)) continue;
            lane.active = true;
            lane.j0 = 1 + lane.done * block;
            lane.n = std::min(block, f.width - 1 - lane.j0);
            std::uint8_t* own = f.pixels + static_cast<std::size_t>(row) * f.rowLength + lane.j0;
            PartialSums<L>(own - f.rowLength - 1, own, own + f.rowLength - 1, lane.n, f.weights,
                           partial[row % kRows]);
        }
        for (int r = 0; r < kRows; ++r) left[r] = lanes[r].left;
        SerialPass(partial, result, left, block, k3, level);
        for (int r = 0; r < kRows; ++r) {
            RowInFlight& lane = lanes[r];
            if (!lane.active) continue;
            std::memcpy(f.pixels + static_cast<std::size_t>(lane.row) * f.rowLength + lane.j0, result[r],
                        static_cast<std::size_t>(lane.n));
            lane.left = result[r][lane.n - 1];
            ++lane.done;
        }
        while (first <= lastRow && lanes[first % kRows].row == first && lanes[first % kRows].done == blocks) ++first;
    }
}

void WavefrontBaseline(const Frame& f) { Wavefront<8>(f); }
#if TESSORAL_X86
__attribute__((target("avx2"))) void WavefrontAvx2(const Frame& f) { Wavefront<16>(f); }
#endif

// The filter as it ran before it was split across threads, in the form in use.
void PreviousConvolve3x3(DibImage& image, const Kernel3x3& weights) {
    if (image.Width < 3 || image.Height < 3) return;
    Frame f{image.Pixels.data(), image.RowLength(), image.Width, image.Height, {}};
    for (int e = 0; e < 9; ++e) f.weights[e] = static_cast<std::uint16_t>(static_cast<std::int16_t>(weights[e]));
#if TESSORAL_X86
    if (cpu::ActiveVectorForm() == cpu::VectorForm::Avx2) return WavefrontAvx2(f);
#endif
    WavefrontBaseline(f);
}

}  // namespace
}  // namespace tessoral
