// SPDX-License-Identifier: GPL-3.0-or-later
// The spatial filters on an 8192 x 8192 image of random levels, at one
// thread and at every thread (argument 0): median 3, 5, 7, 15, 31, 63 and
// 99, mean 3, 15 and 31, Gaussian sigma 2 and 8, minimum and maximum 3, 15
// and 31, the Sobel magnitude. Each run is put back to the same image
// first, outside the time, after one run to warm up; the least time of the
// iterations is the counter least_ms. bench/spatial_opencv.py runs this
// and OpenCV's own functions on the same size and prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "BenchImage.h"
#include "ops/Neighbourhood.h"
#include "parallel/Threads.h"

namespace tessoral {
namespace {

constexpr int kSide = 8192;

enum Op : int { kMedian, kMean, kGaussian, kMin, kMax, kSobel };

void BM_Spatial(benchmark::State& state) {
    static DibImage* source = bench::NewGrayImage(kSide);
    static DibImage* work = bench::NewGrayImage(kSide);
    const auto op = static_cast<Op>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    threads::Override(static_cast<int>(state.range(2)), false);
    const auto run = [&] {
        switch (op) {
        case kMedian: MedianFilter(*work, size, Border::Replicate); break;
        case kMean: MeanFilter(*work, size, Border::Replicate); break;
        case kGaussian: GaussianFilter(*work, size, GaussianSize(size), Border::Replicate); break;
        case kMin: MinFilter(*work, size, Border::Replicate); break;
        case kMax: MaxFilter(*work, size, Border::Replicate); break;
        case kSobel: GradientFilter(*work, GradientKernel::Sobel, GradientPart::Magnitude, Border::Replicate); break;
        }
    };
    run();  // warm up, as the OpenCV side does: the pages of the copy are touched once
    double least = 1e30;
    for (auto _ : state) {
        std::memcpy(work->Pixels.data(), source->Pixels.data(), source->Pixels.size());
        const double seconds = bench::Seconds(run);
        least = std::min(least, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["least_ms"] = 1e3 * least;  // the least of the iterations, which spatial_opencv.py takes
    threads::Override(0, false);
}

// Arguments: operation, size (sigma for the Gaussian), threads (0: all).
BENCHMARK(BM_Spatial)
    ->ArgsProduct({{kMedian}, {3, 5, 7, 15, 31, 63, 99}, {1, 0}})
    ->ArgsProduct({{kMean}, {3, 15, 31}, {1, 0}})
    ->ArgsProduct({{kGaussian}, {2, 8}, {1, 0}})
    ->ArgsProduct({{kMin, kMax}, {3, 15, 31}, {1, 0}})
    ->ArgsProduct({{kSobel}, {3}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace tessoral

BENCHMARK_MAIN();
