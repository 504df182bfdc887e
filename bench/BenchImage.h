// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks share: a square 8-bit image of seeded random levels
// (or of one level throughout), and the wall time of one call.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "image/DibImage.h"
#include "support/HeldImage.h"

namespace tessoral::bench {

// A side x side 8-bit image with a 256-entry colour table; its levels are
// random from a fixed seed, or all `flatLevel` when that is 0 to 255.
// Never freed: the benchmarks keep it for the whole run.
inline DibImage* NewGrayImage(int side, int flatLevel = -1) {
    auto* im = new DibImage;
    if (!testing::HoldImage(*im, side, side, 8, {.table = testing::HeldFields::Table::Zeros, .imageSizeField = false}))
        std::abort();
    std::mt19937 rng(1);
    std::uint8_t* p = im->Pixels.data();
    for (std::size_t i = 0; i < im->Pixels.size(); ++i) {
        p[i] = flatLevel >= 0 ? static_cast<std::uint8_t>(flatLevel) : static_cast<std::uint8_t>(rng() >> 24);
    }
    return im;
}

// Seconds of wall time that run() takes.
template <class F>
double Seconds(F run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace tessoral::bench
