// SPDX-License-Identifier: GPL-3.0-or-later
// Point operations against a memcpy of the same bytes on one core, and
// Convolve3x3 against the plain per-pixel loop and against its previous
// one-thread form, on a 16384 x 16384 8-bit image, at 1 thread, 2 threads
// and every CPU of the process (thread argument 0). The ratios are printed
// as counters: "x_memcpy" (time of the operation / time of the memcpy; at
// every CPU 0.5 or less wanted), "speedup" (time of the plain loop / time of
// Convolve3x3) and "x_previous" (time of Convolve3x3 / time of the previous
// one-thread form; 0.85 or less at one thread, 0.7 at two, 0.25 at every
// CPU). The 256 x 256 runs compare the small filter with the previous form
// too (1.05 or less wanted), and time the small point operations, which stay
// on one thread, against a memcpy of their 64 KiB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "image/ByteOrder.h"
#include "BenchImage.h"
#include "image/DibImage.h"
#include "PreviousConvolve.h"
#include "parallel/Cpu.h"
#include "ops/Convolve3x3.h"
#include "ops/Kernels.h"
#include "ops/PointOps.h"
#include "parallel/Threads.h"

namespace tessoral {
namespace {

constexpr int kSide = 16384;

DibImage* NewImage(int side) { return bench::NewGrayImage(side); }

DibImage& Image() {
    static DibImage* image = NewImage(kSide);
    return *image;
}

DibImage& SmallImage() {
    static DibImage* image = NewImage(256);
    return *image;
}

// Seconds per iteration of the plain filter loop, for the speed-up.
double& PlainSeconds() {
    static double seconds = 0;
    return seconds;
}

using bench::Seconds;

// Times `op` on the image, each run next to a memcpy of the same bytes so
// that both see the same load on the machine; x_memcpy is the ratio.
template <class F>
void AgainstMemcpy(benchmark::State& state, F op) {
    DibImage& image = Image();
    static std::vector<std::uint8_t> copy(image.Pixels.size());
    double opTotal = 0, copyTotal = 0;
    for (auto _ : state) {
        copyTotal += Seconds([&] {
            std::memcpy(copy.data(), image.Pixels.data(), image.Pixels.size());
            benchmark::ClobberMemory();
        });
        const double s = Seconds([&] {
            op(image);
            benchmark::ClobberMemory();
        });
        state.SetIterationTime(s);
        opTotal += s;
    }
    state.counters["x_memcpy"] = opTotal / copyTotal;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(image.Pixels.size()));
}

// Argument 0: the form (0 baseline, 1 AVX2); argument 1, when there is one:
// the threads (0 for every CPU of the process).
bool UseForm(benchmark::State& state) {
    const auto form = state.range(0) == 1 ? cpu::VectorForm::Avx2 : cpu::VectorForm::Baseline;
    if (!cpu::SetVectorForm(form)) {
        state.SkipWithError("this processor lacks the form");
        return false;
    }
    threads::Override(state.range(1), false);
    state.counters["threads"] = threads::Available();
    return true;
}

void BM_Negate(benchmark::State& state) {
    if (!UseForm(state)) return;
    AgainstMemcpy(state, [](DibImage& image) { Negate(image); });
}

void BM_MaskBitplane(benchmark::State& state) {
    if (!UseForm(state)) return;
    DibImage& image = Image();
    std::vector<std::uint8_t> keep(image.Pixels.data(), image.Pixels.data() + image.Pixels.size());
    AgainstMemcpy(state, [](DibImage& im) { MaskBitplane(im, 0x80); });
    std::memcpy(image.Pixels.data(), keep.data(), keep.size());
}

// Third argument: 0 for a blank outside field (values outside keep theirs),
// 1 for an outside level of 0.
void BM_SliceGrayLevels(benchmark::State& state) {
    if (!UseForm(state)) return;
    DibImage& image = Image();
    const std::int16_t outside = state.range(2) == 0 ? NoChangeLevel : std::int16_t{0};
    std::vector<std::uint8_t> keep(image.Pixels.data(), image.Pixels.data() + image.Pixels.size());
    AgainstMemcpy(state, [outside](DibImage& im) { SliceGrayLevels(im, 100, 150, 255, outside); });
    std::memcpy(image.Pixels.data(), keep.data(), keep.size());
}

// Times run() once per iteration as the benchmark's own time; returns the
// mean seconds per run.
template <class F>
double MeanSeconds(benchmark::State& state, F run) {
    double total = 0;
    for (auto _ : state) {
        const double s = Seconds(run);
        state.SetIterationTime(s);
        total += s;
    }
    return total / static_cast<double>(state.iterations());
}

// The filter as written down, with the fields read once into locals.
void PlainConvolve(DibImage& image, const Kernel3x3& weights) {
    std::uint8_t* px = image.Pixels.data();
    const std::size_t rl = image.RowLength();
    const int width = image.Width;
    const int height = image.Height;
    const Kernel3x3 kernel = weights;
    for (int i = 1; i <= height - 2; ++i) {
        for (int j = 1; j <= width - 2; ++j) {
            std::int16_t sum = 0;
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) {
                    const std::uint8_t p = px[(i + a - 1) * rl + (j + b - 1)];
                    sum = static_cast<std::int16_t>(sum + static_cast<std::int16_t>(kernel[3 * a + b] * p));
                }
            }
            std::uint8_t v;
            if (sum <= 0) v = 0;
            else if (sum >= 2295) v = 255;
            else v = static_cast<std::uint8_t>(sum / 9);
            px[i * rl + j] = v;
        }
    }
}

void BM_ConvolvePlain(benchmark::State& state) {
    DibImage& image = Image();
    PlainSeconds() = MeanSeconds(state, [&] { PlainConvolve(image, kHighpass); });
}

// Seconds per run of the previous one-thread form, by form and image.
double& PreviousSeconds(int form, bool small) {
    static double seconds[2][2] = {};
    return seconds[form][small ? 1 : 0];
}

// Argument 2: 1 for the 256 x 256 image.
void BM_ConvolvePrevious(benchmark::State& state) {
    if (!UseForm(state)) return;
    const bool small = state.range(2) == 1;
    DibImage& image = small ? SmallImage() : Image();
    PreviousSeconds(static_cast<int>(state.range(0)), small) =
        MeanSeconds(state, [&] { PreviousConvolve3x3(image, kHighpass); });
}

void BM_Convolve3x3(benchmark::State& state) {
    if (!UseForm(state)) return;
    const bool small = state.range(2) == 1;
    DibImage& image = small ? SmallImage() : Image();
    const double each = MeanSeconds(state, [&] { Convolve3x3(image, kHighpass); });
    if (PlainSeconds() > 0 && !small) state.counters["speedup"] = PlainSeconds() / each;
    const double previous = PreviousSeconds(static_cast<int>(state.range(0)), small);
    if (previous > 0) state.counters["x_previous"] = each / previous;
}

// The point operations on the 256 x 256 image, which stay on the calling
// thread, against a memcpy of its 64 KiB. Argument 1: the operation (0
// Negate, 1 MaskBitplane, 2 SliceGrayLevels keeping the values outside, 3
// SliceGrayLevels with an outside level).
void BM_PointOpsSmall(benchmark::State& state) {
    if (!cpu::SetVectorForm(state.range(0) == 1 ? cpu::VectorForm::Avx2 : cpu::VectorForm::Baseline)) {
        state.SkipWithError("this processor lacks the form");
        return;
    }
    threads::Override(0, false);
    DibImage& image = SmallImage();
    static std::vector<std::uint8_t> copy(image.Pixels.size());
    const auto op = state.range(1);
    double opTotal = 0, copyTotal = 0;
    for (auto _ : state) {
        copyTotal += Seconds([&] {
            std::memcpy(copy.data(), image.Pixels.data(), image.Pixels.size());
            benchmark::ClobberMemory();
        });
        const double s = Seconds([&] {
            switch (op) {
            case 0: Negate(image); break;
            case 1: MaskBitplane(image, 0x80); break;
            case 2: SliceGrayLevels(image, 100, 150, 255, NoChangeLevel); break;
            default: SliceGrayLevels(image, 100, 150, 255, 0); break;
            }
            benchmark::ClobberMemory();
        });
        state.SetIterationTime(s);
        opTotal += s;
        // Fresh values for the next run, outside the timing.
        std::memcpy(image.Pixels.data(), copy.data(), copy.size());
    }
    state.counters["x_memcpy"] = opTotal / copyTotal;
}

// Each form (0 baseline, 1 AVX2) at 1 thread, 2 threads and every CPU (0).
void FormsAndThreads(benchmark::internal::Benchmark* b) {
    for (int form : {0, 1})
        for (int threads : {1, 2, 0}) b->Args({form, threads});
}

// The same, for both settings of the outside level (0 blank, 1 a level).
void FormsThreadsAndOutside(benchmark::internal::Benchmark* b) {
    for (int form : {0, 1})
        for (int threads : {1, 2, 0})
            for (int outside : {0, 1}) b->Args({form, threads, outside});
}

BENCHMARK(BM_Negate)->Apply(FormsAndThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MaskBitplane)->Apply(FormsAndThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SliceGrayLevels)
    ->Apply(FormsThreadsAndOutside)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PointOpsSmall)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK(BM_ConvolvePlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ConvolvePrevious)
    ->Args({0, 1, 0})->Args({1, 1, 0})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConvolvePrevious)
    ->Args({0, 1, 1})->Args({1, 1, 1})->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_Convolve3x3)
    ->Args({0, 1, 0})->Args({0, 2, 0})->Args({0, 0, 0})->Args({1, 1, 0})->Args({1, 2, 0})->Args({1, 0, 0})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convolve3x3)
    ->Args({0, 1, 1})->Args({1, 1, 1})->Args({1, 0, 1})->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace
}  // namespace tessoral

BENCHMARK_MAIN();
