// SPDX-License-Identifier: GPL-3.0-or-later
// The band loops of the neighbourhood operations as written down, included
// by Neighbourhood.cpp (the scalar form) and Neighbourhood.forms.cpp (each
// vector form, where the compiler turns the inner loops over a row into
// vectors). Everything here has internal linkage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ops/NeighbourhoodForms.h"

#define TESSORAL_HOOD_INLINE inline __attribute__((always_inline))

namespace tessoral::hood {
namespace {

TESSORAL_HOOD_INLINE std::size_t AlignUp(std::size_t n) { return (n + 63) / 64 * 64; }

// ------------------------------------------------------------------ Mean

// Column sums of the window's rows, then a running sum along each row of
// them (extended by the border rule); the quotient round(s / d), halves up,
// is floor((2 s + d) / (2 d)), taken as a product and a shift that are exact
// for every numerator below 2^23.
TESSORAL_HOOD_INLINE void MeanLoop(const Band& band, int size) {
    const Source& src = band.source;
    const int width = src.width;
    const int r = size / 2;
    auto* const sums = static_cast<std::uint32_t*>(band.scratch);
    std::uint32_t* const padded = sums + AlignUp(static_cast<std::size_t>(width));
    const std::uint64_t d2 = 2ull * static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(size);
    const std::uint64_t magic = ((std::uint64_t{1} << 40) + d2 - 1) / d2;
    const auto half = static_cast<std::uint32_t>(d2 / 2);
    for (int x = 0; x < width; ++x) sums[x] = 0;
    for (int i = -r; i <= r; ++i) {
        const std::uint8_t* const row = src.Row(band.y0 + i);
        for (int x = 0; x < width; ++x) sums[x] += row[x];
    }
    for (int y = band.y0; y < band.y1; ++y) {
        if (y > band.y0) {
            const std::uint8_t* const add = src.Row(y + r);
            const std::uint8_t* const sub = src.Row(y - r - 1);
            for (int x = 0; x < width; ++x) sums[x] += static_cast<std::uint32_t>(add[x]) - sub[x];
        }
        for (int x = -r; x < width + r; ++x) padded[x + r] = sums[src.Column(x)];
        std::uint8_t* const out = band.out[y];
        std::uint32_t s = 0;
        for (int i = 0; i < size; ++i) s += padded[i];
        for (int x = 0;; ++x) {
            out[x] = static_cast<std::uint8_t>((static_cast<std::uint64_t>(2 * s + half) * magic) >> 40);
            if (x + 1 >= width) break;
            s += padded[x + size] - padded[x];
        }
    }
}

// -------------------------------------------------------------- Gaussian

// Down the columns (the two rows at the same distance added first, as
// whole numbers), then along the row, in single precision.
TESSORAL_HOOD_INLINE void GaussianLoop(const Band& band, const float* weights, int size, GaussianFinish finish,
                                       void* context) {
    const Source& src = band.source;
    const int width = src.width;
    const int r = size / 2;
    const std::size_t stride = AlignUp(static_cast<std::size_t>(width + 2 * r));
    auto* const column = static_cast<float*>(band.scratch);
    float* const padded = column + stride;
    float* const result = padded + stride;
    const float centre = weights[r];
    for (int y = band.y0; y < band.y1; ++y) {
        {
            const std::uint8_t* const mid = src.Row(y);
            for (int x = 0; x < width; ++x) column[x] = centre * static_cast<float>(mid[x]);
        }
        for (int i = 1; i <= r; ++i) {
            const std::uint8_t* const above = src.Row(y - i);
            const std::uint8_t* const below = src.Row(y + i);
            const float w = weights[r + i];
            for (int x = 0; x < width; ++x)
                column[x] += w * static_cast<float>(static_cast<int>(above[x]) + static_cast<int>(below[x]));
        }
        for (int x = -r; x < width + r; ++x) padded[x + r] = column[src.Column(x)];
        for (int x = 0; x < width; ++x) result[x] = centre * padded[x + r];
        for (int i = 1; i <= r; ++i) {
            const float w = weights[r + i];
            const float* const left = padded + r - i;
            const float* const right = padded + r + i;
            for (int x = 0; x < width; ++x) result[x] += w * (left[x] + right[x]);
        }
        finish(context, y, result);
    }
}

// ------------------------------------------------------ Minimum, maximum

template <bool kMaximum>
TESSORAL_HOOD_INLINE std::uint8_t Pick(std::uint8_t a, std::uint8_t b) {
    if constexpr (kMaximum) {
        return a > b ? a : b;
    } else {
        return a < b ? a : b;
    }
}

// The extreme of the window's rows for each column, then along the row: a
// run of direct comparisons for small windows, van Herk and Gil-Werman's
// prefix and suffix extremes in blocks of `size` for larger ones.
template <bool kMaximum>
TESSORAL_HOOD_INLINE void ExtremeLoop(const Band& band, int size) {
    const Source& src = band.source;
    const int width = src.width;
    const int r = size / 2;
    const int n = width + 2 * r;
    const std::size_t stride = AlignUp(static_cast<std::size_t>(n) + static_cast<std::size_t>(size));
    auto* const column = static_cast<std::uint8_t*>(band.scratch);
    std::uint8_t* const padded = column + stride;
    std::uint8_t* const prefix = padded + stride;
    std::uint8_t* const suffix = prefix + stride;
    for (int y = band.y0; y < band.y1; ++y) {
        std::memcpy(column, src.Row(y - r), static_cast<std::size_t>(width));
        for (int i = -r + 1; i <= r; ++i) {
            const std::uint8_t* const row = src.Row(y + i);
            for (int x = 0; x < width; ++x) column[x] = Pick<kMaximum>(column[x], row[x]);
        }
        for (int x = -r; x < width + r; ++x) padded[x + r] = column[src.Column(x)];
        std::uint8_t* const out = band.out[y];
        if (size <= 9) {
            std::memcpy(out, padded, static_cast<std::size_t>(width));
            for (int i = 1; i < size; ++i) {
                const std::uint8_t* const p = padded + i;
                for (int x = 0; x < width; ++x) out[x] = Pick<kMaximum>(out[x], p[x]);
            }
            continue;
        }
        // prefix[k]: the extreme from the start of k's block to k; suffix[k]:
        // from k to the end of its block. The window [x, x + size) holds the
        // end of one block and the start of the next.
        for (int start = 0; start < n; start += size) {
            const int end = start + size < n ? start + size : n;
            prefix[start] = padded[start];
            for (int k = start + 1; k < end; ++k) prefix[k] = Pick<kMaximum>(prefix[k - 1], padded[k]);
            suffix[end - 1] = padded[end - 1];
            for (int k = end - 2; k >= start; --k) suffix[k] = Pick<kMaximum>(suffix[k + 1], padded[k]);
        }
        const std::uint8_t* const ahead = prefix + size - 1;
        for (int x = 0; x < width; ++x) out[x] = Pick<kMaximum>(suffix[x], ahead[x]);
    }
}

// ---------------------------------------------------------------- Median

constexpr int kLevels = 256;
constexpr int kCoarse = 16;

// Perreault and Hebert's constant-time median: a histogram per column of
// the window's rows, moved down a row by taking one pixel out and one in; a
// histogram of the window moved along the row by adding the column that
// comes in and taking out the one that leaves. The window's histogram has
// two levels: 16 coarse bins kept at every pixel, and 256 fine ones brought
// up to date, 16 at a time, only where the median falls.
TESSORAL_HOOD_INLINE void MedianLoop(const Band& band, int size) {
    const Source& src = band.source;
    const int width = src.width;
    const int r = size / 2;
    const int rank = size * size / 2;  // the middle of size^2 values, from 0
    auto* const fineColumns = static_cast<std::uint16_t*>(band.scratch);
    std::uint16_t* const coarseColumns = fineColumns + static_cast<std::size_t>(width) * kLevels;
    std::uint16_t* const fine = coarseColumns + static_cast<std::size_t>(width) * kCoarse;
    std::uint16_t* const coarse = fine + kLevels;
    int* const updated = reinterpret_cast<int*>(coarse + kCoarse);  // the x each fine segment holds

    std::memset(fineColumns, 0, static_cast<std::size_t>(width) * kLevels * sizeof(std::uint16_t));
    std::memset(coarseColumns, 0, static_cast<std::size_t>(width) * kCoarse * sizeof(std::uint16_t));
    for (int i = -r; i <= r; ++i) {
        const std::uint8_t* const row = src.Row(band.y0 + i);
        for (int x = 0; x < width; ++x) {
            ++fineColumns[static_cast<std::size_t>(x) * kLevels + row[x]];
            ++coarseColumns[static_cast<std::size_t>(x) * kCoarse + (row[x] >> 4)];
        }
    }
    for (int y = band.y0; y < band.y1; ++y) {
        if (y > band.y0) {
            const std::uint8_t* const add = src.Row(y + r);
            const std::uint8_t* const sub = src.Row(y - r - 1);
            for (int x = 0; x < width; ++x) {
                std::uint16_t* const f = fineColumns + static_cast<std::size_t>(x) * kLevels;
                std::uint16_t* const c = coarseColumns + static_cast<std::size_t>(x) * kCoarse;
                --f[sub[x]];
                --c[sub[x] >> 4];
                ++f[add[x]];
                ++c[add[x] >> 4];
            }
        }
        for (int b = 0; b < kCoarse; ++b) coarse[b] = 0;
        for (int i = -r; i <= r; ++i) {
            const std::uint16_t* const c = coarseColumns + static_cast<std::size_t>(src.Column(i)) * kCoarse;
            for (int b = 0; b < kCoarse; ++b) coarse[b] = static_cast<std::uint16_t>(coarse[b] + c[b]);
        }
        for (int b = 0; b < kCoarse; ++b) updated[b] = -(size + 2);  // none is up to date
        std::uint8_t* const out = band.out[y];
        for (int x = 0;; ++x) {
            int b = 0;
            int below = 0;
            while (below + coarse[b] <= rank) below += coarse[b++];
            std::uint16_t* const segment = fine + b * kCoarse;
            if (x - updated[b] > size) {
                for (int k = 0; k < kCoarse; ++k) segment[k] = 0;
                for (int i = -r; i <= r; ++i) {
                    const std::uint16_t* const f =
                        fineColumns + static_cast<std::size_t>(src.Column(x + i)) * kLevels + b * kCoarse;
                    for (int k = 0; k < kCoarse; ++k) segment[k] = static_cast<std::uint16_t>(segment[k] + f[k]);
                }
            } else {
                for (int at = updated[b] + 1; at <= x; ++at) {
                    const std::uint16_t* const in =
                        fineColumns + static_cast<std::size_t>(src.Column(at + r)) * kLevels + b * kCoarse;
                    const std::uint16_t* const gone =
                        fineColumns + static_cast<std::size_t>(src.Column(at - r - 1)) * kLevels + b * kCoarse;
                    for (int k = 0; k < kCoarse; ++k)
                        segment[k] = static_cast<std::uint16_t>(segment[k] + in[k] - gone[k]);
                }
            }
            updated[b] = x;
            int level = b * kCoarse;
            for (int k = 0;; ++k, ++level) {
                below += segment[k];
                if (below > rank) break;
            }
            out[x] = static_cast<std::uint8_t>(level);
            if (x + 1 >= width) break;
            const std::uint16_t* const in = coarseColumns + static_cast<std::size_t>(src.Column(x + 1 + r)) * kCoarse;
            const std::uint16_t* const gone = coarseColumns + static_cast<std::size_t>(src.Column(x - r)) * kCoarse;
            for (int k = 0; k < kCoarse; ++k) coarse[k] = static_cast<std::uint16_t>(coarse[k] + in[k] - gone[k]);
        }
    }
}

// The median of 3 x 3 by a network of minima and maxima over whole rows:
// each column's three values sorted, then the largest of the low ones, the
// median of the middle ones and the smallest of the high ones, and the
// median of those three.
TESSORAL_HOOD_INLINE std::uint8_t Lo(std::uint8_t a, std::uint8_t b) { return a < b ? a : b; }
TESSORAL_HOOD_INLINE std::uint8_t Hi(std::uint8_t a, std::uint8_t b) { return a > b ? a : b; }

TESSORAL_HOOD_INLINE void Median3Loop(const Band& band) {
    const Source& src = band.source;
    const int width = src.width;
    const int n = width + 2;
    const std::size_t stride = AlignUp(static_cast<std::size_t>(n));
    auto* const low = static_cast<std::uint8_t*>(band.scratch);
    std::uint8_t* const mid = low + stride;
    std::uint8_t* const high = mid + stride;
    for (int y = band.y0; y < band.y1; ++y) {
        const std::uint8_t* const a = src.Row(y - 1);
        const std::uint8_t* const b = src.Row(y);
        const std::uint8_t* const c = src.Row(y + 1);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t l = Lo(a[x], b[x]);
            const std::uint8_t h = Hi(a[x], b[x]);
            low[x + 1] = Lo(l, c[x]);
            const std::uint8_t m = Hi(l, c[x]);
            mid[x + 1] = Lo(h, m);
            high[x + 1] = Hi(h, m);
        }
        // The columns beyond the edges: those the border rule reads.
        const int left = src.Column(-1) + 1;
        const int right = src.Column(width) + 1;
        low[0] = low[left];
        mid[0] = mid[left];
        high[0] = high[left];
        low[n - 1] = low[right];
        mid[n - 1] = mid[right];
        high[n - 1] = high[right];
        std::uint8_t* const out = band.out[y];
        for (int x = 0; x < width; ++x) {
            const std::uint8_t lows = Hi(Hi(low[x], low[x + 1]), low[x + 2]);
            const std::uint8_t highs = Lo(Lo(high[x], high[x + 1]), high[x + 2]);
            const std::uint8_t m0 = mid[x], m1 = mid[x + 1], m2 = mid[x + 2];
            const std::uint8_t mids = Hi(Lo(m0, m1), Lo(Hi(m0, m1), m2));
            // median of lows, mids, highs
            out[x] = Hi(Lo(lows, mids), Lo(Hi(lows, mids), highs));
        }
    }
}

// -------------------------------------------------------------- Gradients

// The 3 x 3 Sobel and Prewitt gradients from three rows extended by the
// border rule: gx the right column less the left, gy the row below less the
// row above, each weighted 1 2 1 (Sobel) or 1 1 1 (Prewitt).
TESSORAL_HOOD_INLINE std::uint8_t RootLevel(int squares) {
    // round(sqrt(n)) for whole n: sqrt(n) is never a half, and single
    // precision holds it closer than the distance to one up to 255.5.
    if (squares >= 65281) return 255;  // 255.5^2 = 65280.25
    const float root = __builtin_sqrtf(static_cast<float>(squares));
    return static_cast<std::uint8_t>(static_cast<int>(root + 0.5f));
}

TESSORAL_HOOD_INLINE void GradientLoop(const Band& band, Gradient gradient) {
    const Source& src = band.source;
    const int width = src.width;
    const int n = width + 2;
    const std::size_t stride = AlignUp(static_cast<std::size_t>(n));
    auto* const rows = static_cast<std::uint8_t*>(band.scratch);
    std::uint8_t* const above = rows;
    std::uint8_t* const here = rows + stride;
    std::uint8_t* const below = rows + 2 * stride;
    const bool sobel = gradient == Gradient::SobelMagnitude || gradient == Gradient::SobelX ||
                       gradient == Gradient::SobelY;
    const int wide = sobel ? 2 : 1;
    const bool wantX = gradient != Gradient::SobelY && gradient != Gradient::PrewittY;
    const bool wantY = gradient != Gradient::SobelX && gradient != Gradient::PrewittX;
    const int left = src.Column(-1);
    const int right = src.Column(width);
    for (int y = band.y0; y < band.y1; ++y) {
        std::uint8_t* const targets[3] = {above, here, below};
        for (int k = 0; k < 3; ++k) {
            const std::uint8_t* const from = src.Row(y - 1 + k);
            std::memcpy(targets[k] + 1, from, static_cast<std::size_t>(width));
            targets[k][0] = from[left];
            targets[k][n - 1] = from[right];
        }
        std::uint8_t* const out = band.out[y];
        for (int x = 0; x < width; ++x) {
            int gx = 0, gy = 0;
            if (wantX) {
                gx = (above[x + 2] - above[x]) + wide * (here[x + 2] - here[x]) + (below[x + 2] - below[x]);
            }
            if (wantY) {
                gy = (below[x] - above[x]) + wide * (below[x + 1] - above[x + 1]) + (below[x + 2] - above[x + 2]);
            }
            int v;
            if (wantX && wantY) {
                v = RootLevel(gx * gx + gy * gy);
            } else {
                const int g = wantX ? gx : gy;
                v = g < 0 ? -g : g;
                v = v > 255 ? 255 : v;
            }
            out[x] = static_cast<std::uint8_t>(v);
        }
    }
}

}  // namespace
}  // namespace tessoral::hood
