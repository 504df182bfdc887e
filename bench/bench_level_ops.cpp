// SPDX-License-Identifier: GPL-3.0-or-later
// The table-of-levels map (MapLevels) and the adaptive equalization (Clahe)
// on a 16384 x 16384 8-bit image of random levels, in the plain loops
// (first argument 0) and in the AVX2 form (1), at 1 thread and at every CPU
// of the process (second argument 0), each run timed next to a one-thread
// memcpy of the same bytes; the counter "x_memcpy" is the ratio (MapLevels:
// 0.5 or less wanted at every CPU). bench/clahe_opencv.py prints the same
// ratio for OpenCV's CLAHE, to set beside BM_Clahe's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchImage.h"
#include "image/DibImage.h"
#include "ops/Clahe.h"
#include "ops/LevelMap.h"
#include "parallel/Cpu.h"
#include "parallel/Threads.h"

namespace tessoral {
namespace {

constexpr int kSide = 16384;

DibImage& Image() {
    static DibImage* image = bench::NewGrayImage(kSide);
    return *image;
}

template <class F>
void AgainstMemcpy(benchmark::State& state, F op) {
    if (!cpu::SetVectorForm(state.range(0) == 1 ? cpu::VectorForm::Avx2 : cpu::VectorForm::Scalar)) {
        state.SkipWithError("this processor lacks the form");
        return;
    }
    threads::Override(static_cast<int>(state.range(1)), false);
    state.counters["threads"] = threads::Available();
    DibImage& image = Image();
    static std::vector<std::uint8_t> copy(image.Pixels.size());
    double opTotal = 0, copyTotal = 0;
    for (auto _ : state) {
        copyTotal += bench::Seconds([&] {
            std::memcpy(copy.data(), image.Pixels.data(), image.Pixels.size());
            benchmark::ClobberMemory();
        });
        const double s = bench::Seconds([&] {
            op(image);
            benchmark::ClobberMemory();
        });
        state.SetIterationTime(s);
        opTotal += s;
    }
    state.counters["x_memcpy"] = opTotal / copyTotal;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(image.Pixels.size()));
    threads::Override(0, false);
    cpu::SetVectorForm(cpu::VectorForm::Automatic);
}

// A table no identity could pass for, and its inverse, so that the image
// keeps its levels from run to run.
void BM_MapLevels(benchmark::State& state) {
    LevelTable forth{}, back{};
    for (int v = 0; v < 256; ++v) {
        forth[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(255 - v);
        back[static_cast<std::size_t>(255 - v)] = static_cast<std::uint8_t>(v);
    }
    bool odd = false;
    AgainstMemcpy(state, [&](DibImage& image) {
        MapLevels(image, odd ? back : forth);
        odd = !odd;
    });
}

// Arguments: form, threads, tiles; clip 40 (OpenCV's default). The image is put
// back between runs, outside the timing.
void BM_Clahe(benchmark::State& state) {
    DibImage& image = Image();
    const std::vector<std::uint8_t> keep(image.Pixels.data(), image.Pixels.data() + image.Pixels.size());
    const int tiles = static_cast<int>(state.range(2));
    AgainstMemcpy(state, [tiles](DibImage& im) { Clahe(im, tiles, 40); });
    std::memcpy(image.Pixels.data(), keep.data(), keep.size());
}

BENCHMARK(BM_MapLevels)->ArgsProduct({{0, 1}, {1, 0}})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Clahe)->ArgsProduct({{0, 1}, {1, 0}, {8}})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tessoral

BENCHMARK_MAIN();
