// SPDX-License-Identifier: GPL-3.0-or-later
// Geometry and the image calculator on a 16384 x 16384 8-bit image of
// random levels, at 1 thread and at every CPU of the process (argument 0).
// Scale (to 11585 x 11585, one over the square root of two: no whole
// factor) and the quarter turn report their milliseconds, to set beside
// OpenCV's resize and rotate at the same thread count
// (bench/geometry_opencv.py runs this program and prints both; "least_ms"
// is the least of the runs). The
// calculator is timed next to a one-thread memcpy of both operands; the
// counter "x_memcpy2" is the ratio (0.6 or less wanted at every CPU).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchImage.h"
#include "image/DibImage.h"
#include "ops/Calculator.h"
#include "ops/Geometry.h"
#include "parallel/Threads.h"

namespace tessoral {
namespace {

constexpr int kSide = 16384;
constexpr int kScaled = 11585;

DibImage& Image() {
    static DibImage* image = bench::NewGrayImage(kSide);
    return *image;
}

// A fresh copy of the image for an operation that replaces the pixels.
void Fresh(DibImage& copy) {
    const DibImage& image = Image();
    copy.Header = image.Header;
    // The identity gray ramp: the levels are interpolated as they are.
    copy.ColourTable.assign(256 * 4, 0);
    for (std::size_t i = 0; i < 256; ++i)
        copy.ColourTable[i * 4] = copy.ColourTable[i * 4 + 1] = copy.ColourTable[i * 4 + 2] = static_cast<std::uint8_t>(i);
    copy.ColourCount = image.ColourCount;
    copy.Width = image.Width;
    copy.Height = image.Height;
    if (!copy.Pixels.AllocateCopy(image.Pixels.data(), image.Pixels.size())) std::abort();
}

template <class F>
void Timed(benchmark::State& state, F op) {
    threads::Override(static_cast<int>(state.range(1)), false);
    state.counters["threads"] = threads::Available();
    {
        // One untimed run: the first touches of the pool and the pages.
        DibImage copy;
        Fresh(copy);
        op(copy);
    }
    double total = 0, least = 0;
    for (auto _ : state) {
        DibImage copy;
        Fresh(copy);
        const double s = bench::Seconds([&] {
            op(copy);
            benchmark::ClobberMemory();
        });
        state.SetIterationTime(s);
        total += s;
        least = least == 0 || s < least ? s : least;
    }
    state.counters["ms"] = 1000 * total / static_cast<double>(state.iterations());
    state.counters["least_ms"] = 1000 * least;
    threads::Override(0, false);
}

// Arguments: method (0 nearest, 1 bilinear, 2 bicubic), threads.
void BM_Scale(benchmark::State& state) {
    const auto method = static_cast<ScaleMethod>(state.range(0));
    Timed(state, [&](DibImage& image) {
        if (!Scale(image, kScaled, kScaled, method)) std::abort();
    });
}

// Arguments: degrees, threads.
void BM_Rotate(benchmark::State& state) {
    const int degrees = static_cast<int>(state.range(0));
    Timed(state, [&](DibImage& image) {
        if (!Rotate(image, degrees)) std::abort();
    });
}

void BM_Flip(benchmark::State& state) {
    const auto axis = static_cast<FlipAxis>(state.range(0));
    Timed(state, [&](DibImage& image) {
        if (!Flip(image, axis)) std::abort();
    });
}

// Arguments: operation (CalcOp), range (0 clip, 1 rescale), threads. The
// image changes from run to run; the work does not.
void BM_Calc(benchmark::State& state) {
    const auto op = static_cast<CalcOp>(state.range(0));
    const auto range = static_cast<CalcRange>(state.range(1));
    threads::Override(static_cast<int>(state.range(2)), false);
    state.counters["threads"] = threads::Available();
    static DibImage* other = bench::NewGrayImage(kSide, -1);
    static DibImage* image = [] {
        auto* im = new DibImage;
        Fresh(*im);
        // Not the other image's levels: they start from another seed.
        for (std::size_t i = 0; i < im->Pixels.size(); ++i) im->Pixels.data()[i] ^= static_cast<std::uint8_t>(i * 131);
        return im;
    }();
    static std::vector<std::uint8_t> copyA(image->Pixels.size()), copyB(other->Pixels.size());
    double opTotal = 0, copyTotal = 0;
    for (auto _ : state) {
        copyTotal += bench::Seconds([&] {
            std::memcpy(copyA.data(), image->Pixels.data(), image->Pixels.size());
            std::memcpy(copyB.data(), other->Pixels.data(), other->Pixels.size());
            benchmark::ClobberMemory();
        });
        const double s = bench::Seconds([&] {
            if (!Calculate(*image, *other, op, range)) std::abort();
            benchmark::ClobberMemory();
        });
        state.SetIterationTime(s);
        opTotal += s;
    }
    state.counters["x_memcpy2"] = opTotal / copyTotal;
    state.counters["ms"] = 1000 * opTotal / static_cast<double>(state.iterations());
    threads::Override(0, false);
}

BENCHMARK(BM_Scale)->ArgsProduct({{0, 1, 2}, {1, 0}})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Rotate)->ArgsProduct({{90, 180, 270}, {1, 0}})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Flip)->ArgsProduct({{0, 1}, {1, 0}})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Calc)
    ->ArgsProduct({{static_cast<int>(CalcOp::Add), static_cast<int>(CalcOp::AbsDiff), static_cast<int>(CalcOp::Multiply),
                    static_cast<int>(CalcOp::Difference)},
                   {0},
                   {1, 0}})
    ->Args({static_cast<int>(CalcOp::AbsDiff), 1, 1})
    ->Args({static_cast<int>(CalcOp::AbsDiff), 1, 0})
    ->Args({static_cast<int>(CalcOp::Subtract), 1, 1})
    ->Args({static_cast<int>(CalcOp::Subtract), 1, 0})
    ->Args({static_cast<int>(CalcOp::Add), 1, 1})
    ->Args({static_cast<int>(CalcOp::Add), 1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace tessoral

BENCHMARK_MAIN();
