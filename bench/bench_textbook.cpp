// SPDX-License-Identifier: GPL-3.0-or-later
// The textbook 3 x 3 lowpass filter beside the classic (causal) one on
// square 8-bit images of random levels, at one thread and at every CPU of
// the process: one line "FILTER SIDE THREADS MILLISECONDS" per case, the
// least of several runs on the image restored before each.
// bench/textbook_opencv.py sets these beside OpenCV's blur and prints the
// ratios.
//
// Usage: bench_textbook [RUNS] [SIDE...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchImage.h"
#include "image/DibImage.h"
#include "ops/Convolve3x3.h"
#include "ops/Kernels.h"
#include "ops/TextbookFilter.h"
#include "parallel/Threads.h"

int main(int argc, char** argv) {
    using namespace tessoral;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<int> sides;
    for (int a = 2; a < argc; ++a) sides.push_back(std::atoi(argv[a]));
    if (sides.empty()) sides = {8192, 16384};
    for (int side : sides) {
        DibImage* image = bench::NewGrayImage(side);
        const std::vector<std::uint8_t> keep(image->Pixels.data(), image->Pixels.data() + image->Pixels.size());
        for (int count : {1, 0}) {
            threads::Override(count, false);
            double textbook = 1e9, classic = 1e9;
            // In turn, so that a change of load falls on both.
            for (int r = 0; r < runs; ++r) {
                std::memcpy(image->Pixels.data(), keep.data(), keep.size());
                textbook = std::min(textbook, bench::Seconds([&] { ConvolveTextbook(*image, kLowpass); }));
                std::memcpy(image->Pixels.data(), keep.data(), keep.size());
                classic = std::min(classic, bench::Seconds([&] { Convolve3x3(*image, kLowpass); }));
            }
            std::printf("textbook %d %d %.3f\n", side, threads::Available(), textbook * 1e3);
            std::printf("classic %d %d %.3f\n", side, threads::Available(), classic * 1e3);
            std::fflush(stdout);
        }
        threads::Override(0, false);
        delete image;
    }
}
