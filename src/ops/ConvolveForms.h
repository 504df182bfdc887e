// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces of Convolve3x3 shared by its entry point (Convolve3x3.cpp) and
// its vector forms (Convolve3x3.forms.cpp, compiled once for each form).
#pragma once

#include <cstddef>
#include <cstdint>

#include "parallel/Forms.h"

namespace tessoral::convolve {

struct Frame {
    std::uint8_t* pixels;
    std::size_t rowLength;
    int width;
    int height;
    std::uint16_t weights[9];   // Kernel, as 16-bit patterns
    const std::uint8_t* level;  // the new value for each 16-bit sum
    int block;                  // pixels of a row per block (16 to kMaxBlock, a multiple of 16)
};

// Blocks finished of one row, as another thread sees them: written with
// release and read with acquire, one cache line each.
struct alignas(64) Progress {
    int blocks;
};

// Rows firstRow to lastRow, filtered by one thread. Row firstRow - 1 is
// complete, or, when `before` is given, filtered meanwhile by another
// thread, which publishes its progress there; the progress of lastRow is
// published in `after` when given.
struct Band {
    int firstRow;
    int lastRow;
    const Progress* before;
    Progress* after;
};

// Rows in flight at once in one band, and the rows of a band handed to a thread.
inline constexpr int kRowsInFlight = 8;
// Largest block of a row, in pixels: the block of every row but narrow ones.
inline constexpr int kMaxBlock = 64;
// Blocks a row must trail the row before it. Two lets every row's partial
// sums of a step be formed before any serial pass of that step writes.
inline constexpr int kLag = 2;

namespace {
// The blocks of `block` pixels that cover the inner pixels of a row (each
// kernel file keeps a copy of its own, as the forms' code must).
constexpr int BlocksOf(const Frame& f, int block) { return (f.width - 2 + block - 1) / block; }
}  // namespace

TESSORAL_FORMS_DECLARE(void FilterBand(const Frame& frame, const Band& band);)

}  // namespace tessoral::convolve
