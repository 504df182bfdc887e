// SPDX-License-Identifier: GPL-3.0-or-later
// A frequency filter of a 4096 x 4096 image (ffilter: the forward
// transform, the multiplication by a Butterworth, Gaussian or ideal
// low-pass and the inverse, with the conversions from and to levels)
// against FFTW's own forward plus inverse transform of that size (r2c and
// c2r in place, FFTW_ESTIMATE as the filter plans, the same number of
// threads: FFTW's own for its 2-D plans, the pool's for the filter), at one
// thread and at every CPU of the process. Prints the ratios: at most 1.5 x
// FFTW wanted at each count, and the filter at every CPU at least 3 x
// faster than at one.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "document/Document.h"
#include "image/DibImage.h"
#include "parallel/Threads.h"
#include "transforms/Frequency.h"

namespace {

using tessoral::DibImage;
constexpr int kSide = 4096;

// A photograph-like scene: smooth shapes, an edge and some noise.
void Fill(DibImage& image) {
    image.Header.assign(tessoral::kInfoHeaderSize, 0);
    image.Header[0] = 40;
    for (int b = 0; b < 4; ++b) {
        image.Header[4 + b] = static_cast<std::uint8_t>(kSide >> (8 * b));
        image.Header[8 + b] = static_cast<std::uint8_t>(kSide >> (8 * b));
    }
    image.Header[12] = 1;
    image.Header[14] = 8;
    image.ColourTable.assign(256 * 4, 0);
    image.ColourCount = 256;
    image.Width = image.Height = kSide;
    image.Pixels.Allocate(std::size_t{kSide} * kSide);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int v = 96 + ((x / 300 + y / 200) % 2) * 60 + ((x * x + y * y) >> 20) % 40 + (seed >> 28);
            image.Pixels.data()[std::size_t{static_cast<std::size_t>(y)} * kSide + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(std::min(v, 255));
        }
    }
}

const DibImage& Source() {
    static DibImage image;
    if (!image.HasBitmap()) Fill(image);
    return image;
}

int ThreadCount(long asked) { return asked == 0 ? tessoral::threads::Available() : static_cast<int>(asked); }

std::map<std::string, double>& Best() {
    static std::map<std::string, double> best;
    return best;
}

void Keep(const std::string& name, double seconds) {
    auto [it, fresh] = Best().emplace(name, seconds);
    if (!fresh) it->second = std::min(it->second, seconds);
}

const char* const kShapes[] = {"butterworth", "gaussian", "ideal"};

void BM_FrequencyFilter(benchmark::State& state) {
    tessoral::threads::Override(0, false);
    const int threads = ThreadCount(state.range(1));
    tessoral::threads::Override(threads, false);
    tessoral::FrequencyFilter filter;
    filter.shape = tessoral::ShapeNamed(kShapes[state.range(0)]);
    filter.cutoff = 200;
    DibImage image;
    tessoral::CopyImage(Source(), image);
    tessoral::FilterInFrequency(image, filter, tessoral::FrequencyPad::None, tessoral::ResultRange::Clip);  // plans
    for (auto _ : state) {
        std::memcpy(image.Pixels.data(), Source().Pixels.data(), image.Pixels.size());
        const auto start = std::chrono::steady_clock::now();
        tessoral::FilterInFrequency(image, filter, tessoral::FrequencyPad::None, tessoral::ResultRange::Clip);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        Keep(std::string(kShapes[state.range(0)]) + "/" + std::to_string(state.range(1)), s);
    }
    state.counters["threads"] = threads;
    tessoral::threads::Override(0, false);
}

// FFTW alone: r2c and c2r in place over the same grid.
void BM_FftwForwardInverse(benchmark::State& state) {
    tessoral::threads::Override(0, false);
    const int threads = ThreadCount(state.range(0));
    static const bool started = fftw_init_threads() != 0;
    if (!started) {
        state.SkipWithError("FFTW's threads do not start");
        return;
    }
    const std::size_t stride = 2 * (kSide / 2 + 1);
    auto* grid = static_cast<double*>(fftw_malloc(sizeof(double) * stride * kSide));
    auto* half = reinterpret_cast<fftw_complex*>(grid);
    fftw_plan_with_nthreads(threads);
    fftw_plan forward = fftw_plan_dft_r2c_2d(kSide, kSide, grid, half, FFTW_ESTIMATE);
    fftw_plan inverse = fftw_plan_dft_c2r_2d(kSide, kSide, half, grid, FFTW_ESTIMATE);
    // The filter's plans, made later, are of one thread each: its own
    // threads run them.
    fftw_plan_with_nthreads(1);
    for (std::size_t r = 0; r < static_cast<std::size_t>(kSide); ++r)
        for (std::size_t c = 0; c < static_cast<std::size_t>(kSide); ++c)
            grid[r * stride + c] = Source().Pixels.data()[r * kSide + c];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        fftw_execute(forward);
        fftw_execute(inverse);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        Keep("fftw/" + std::to_string(state.range(0)), s);
        // Back to the scale of the levels, untimed.
        for (std::size_t i = 0; i < stride * kSide; ++i) grid[i] *= 1.0 / (double(kSide) * kSide);
    }
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(grid);
    state.counters["threads"] = threads;
}

BENCHMARK(BM_FftwForwardInverse)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FrequencyFilter)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& best = Best();
    const int all = tessoral::threads::Available();
    std::printf("\nBest times (ms) and ratios, 4096 x 4096, 1 thread and all %d:\n", all);
    for (const char* shape : kShapes) {
        for (const char* count : {"1", "0"}) {
            const std::string filter = std::string(shape) + "/" + count, peer = std::string("fftw/") + count;
            if (!best.count(filter) || !best.count(peer)) continue;
            std::printf("  ffilter %-11s at %3s threads: %8.1f ms, FFTW r2c + c2r %8.1f ms, ratio %.2f (at most 1.5)\n",
                        shape, count[0] == '1' ? "1" : std::to_string(all).c_str(), best[filter] * 1e3,
                        best[peer] * 1e3, best[filter] / best[peer]);
        }
        const std::string one = std::string(shape) + "/1", many = std::string(shape) + "/0";
        if (best.count(one) && best.count(many))
            std::printf("  ffilter %-11s all threads %.2f x faster than one (at least 3)\n", shape,
                        best[one] / best[many]);
    }
    return 0;
}
