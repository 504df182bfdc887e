// SPDX-License-Identifier: GPL-3.0-or-later
// The histogram of a 16384 x 16384 8-bit image against a memcpy of its
// pixel bytes on one core, at 1 thread, 2 threads and every CPU of the
// process. The ratio is printed as the counter "x_memcpy" (time of the
// histogram / time of the memcpy; 1.5 or less wanted at every CPU), for
// random pixels and for a flat image, where every pixel hits the same
// counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "image/ByteOrder.h"
#include "BenchImage.h"
#include "image/DibImage.h"
#include "ops/Histogram.h"
#include "parallel/Threads.h"

namespace tessoral {
namespace {

constexpr int kSide = 16384;

DibImage& Image(bool flat) {
    static DibImage* const images[2] = {bench::NewGrayImage(kSide), bench::NewGrayImage(kSide, 128)};
    return *images[flat ? 1 : 0];
}

using bench::Seconds;

// Argument 0: 0 random pixels, 1 a flat image; argument 1: the threads (0
// for every CPU of the process).
void BM_Histogram(benchmark::State& state) {
    const DibImage& image = Image(state.range(0) == 1);
    threads::Override(static_cast<int>(state.range(1)), false);
    state.counters["threads"] = threads::Available();
    static std::vector<std::uint8_t> copy(image.Pixels.size(), 1);
    double histogramTotal = 0;
    double copyTotal = 0;
    double histogramLeast = 1e9;
    double copyLeast = 1e9;
    ImageHistograms histograms;
    for (auto _ : state) {
        const double c = Seconds([&] {
            std::memcpy(copy.data(), image.Pixels.data(), image.Pixels.size());
            benchmark::ClobberMemory();
        });
        copyTotal += c;
        copyLeast = std::min(copyLeast, c);
        const double s = Seconds([&] {
            ComputeHistograms(image, histograms);
            benchmark::DoNotOptimize(histograms);
        });
        state.SetIterationTime(s);
        histogramTotal += s;
        histogramLeast = std::min(histogramLeast, s);
    }
    if (histograms.Value[128] == 0) state.SkipWithError("nothing counted");
    state.counters["x_memcpy"] = histogramTotal / copyTotal;
    // The least of each over the least of the other, steadier under load.
    state.counters["x_memcpy_least"] = histogramLeast / copyLeast;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(image.Pixels.size()));
}

BENCHMARK(BM_Histogram)
    ->ArgsProduct({{0, 1}, {1, 2, 0}})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace tessoral

BENCHMARK_MAIN();
