// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and redo of a step on a 16384 x 16384 8-bit image against a memcpy
// of its pixel bytes. The counter "x_memcpy" is the time of one undo (or
// redo) over the time of the memcpy; 2 or less wanted. Capture is what
// every step costs before it runs: a copy of the image for the history.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "document/UndoHistory.h"
#include "image/ByteOrder.h"
#include "BenchImage.h"
#include "image/DibImage.h"
#include "ops/PointOps.h"

namespace tessoral {
namespace {

constexpr int kSide = 16384;

DibImage& Image() {
    static DibImage* const image = bench::NewGrayImage(kSide);
    return *image;
}

using bench::Seconds;

double MemcpySeconds(const DibImage& image) {
    static std::vector<std::uint8_t> copy(image.Pixels.size(), 1);
    return Seconds([&] {
        std::memcpy(copy.data(), image.Pixels.data(), image.Pixels.size());
        benchmark::ClobberMemory();
    });
}

// One undo and one redo of a Negate, each timed against a memcpy.
void BM_UndoRedo(benchmark::State& state) {
    DibImage& image = Image();
    UndoHistory history;
    history.Clear();
    ImageState before;
    if (!CaptureImage(image, before)) {
        state.SkipWithError("out of memory");
        return;
    }
    Negate(image);
    history.Record("Negate", std::move(before));
    double moveTotal = 0;
    double copyTotal = 0;
    for (auto _ : state) {
        copyTotal += MemcpySeconds(image);
        const double s = Seconds([&] {
            history.Undo(image);
            benchmark::ClobberMemory();
        });
        copyTotal += MemcpySeconds(image);
        const double t = Seconds([&] {
            history.Redo(image);
            benchmark::ClobberMemory();
        });
        state.SetIterationTime(s + t);
        moveTotal += s + t;
    }
    history.Undo(image);  // the image as it was
    state.counters["x_memcpy"] = moveTotal / copyTotal;
}

// The copy each step takes of the image before it runs.
void BM_Capture(benchmark::State& state) {
    const DibImage& image = Image();
    double captureTotal = 0;
    double copyTotal = 0;
    for (auto _ : state) {
        copyTotal += MemcpySeconds(image);
        ImageState snapshot;
        const double s = Seconds([&] {
            CaptureImage(image, snapshot);
            benchmark::ClobberMemory();
        });
        state.SetIterationTime(s);
        captureTotal += s;
    }
    state.counters["x_memcpy"] = captureTotal / copyTotal;
}

BENCHMARK(BM_UndoRedo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Capture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tessoral

BENCHMARK_MAIN();
