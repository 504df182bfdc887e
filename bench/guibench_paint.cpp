// SPDX-License-Identifier: GPL-3.0-or-later
// Painting the client area: a 1920 x 1080 region of a 16384 x 16384 8-bit
// image at every zoom step must take at most 1.2 ms (the image converted
// straight into the paint target, a large area's rows drawn in bands side
// by side; timed at 1 thread, 2 threads and every CPU), and cost about
// what the same region of a 1024 x 1024 image costs: the work follows the
// region, not the image. The readout's cost per pointer move is printed
// beside it, and the cost of the grid and of the values at the largest
// zooms on their own (BM_RenderValues: the same region with and without
// them).
//
// Run offscreen:
//   build/bench/guibench_paint
// Each case reports ms_per_paint; BM_Paint also its ratio to writing the
// region's bytes once (memset of 1920 x 1080 x 4 bytes) and its threads;
// the "ratio" cases report the large image's time over the small one's
// for the same region.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "image/DibImage.h"
#include "ops/LevelMap.h"
#include "parallel/Threads.h"
#include "support/HeldImage.h"
#include "view/Render.h"
#include "view/ViewModel.h"
#include "view/gui/ImageView.h"

namespace {

using tessoral::ImageView;

// An n x n 8-bit image with a gray colour table and a pattern in every
// pixel, and the image view that shows it.
struct Viewed {
    tessoral::DibImage image;
    ImageView view;
};

std::unique_ptr<Viewed> ViewWithImage(int n) {
    auto viewed = std::make_unique<Viewed>();
    tessoral::DibImage& image = viewed->image;
    if (!tessoral::testing::HoldImage(image, n, n, 8, {.imageSizeField = false})) std::abort();
    const std::size_t row = image.RowLength();
    std::uint8_t* p = image.Pixels.data();
    for (std::size_t y = 0; y < static_cast<std::size_t>(n); ++y) {
        for (std::size_t x = 0; x < row; ++x) p[y * row + x] = static_cast<std::uint8_t>(x * 7 + y * 13);
    }
    viewed->view.SetImage(&image);
    viewed->view.ImageOpened();
    return viewed;
}

Viewed& ViewOf(int n) {
    static std::map<int, std::unique_ptr<Viewed>> views;
    auto& w = views[n];
    if (!w) w = ViewWithImage(n);
    return *w;
}

// Paints `region` (scrolled coordinates) into a client-sized image, the way
// the client area's paint event does; returns the seconds one paint takes.
double PaintOnce(Viewed& viewed, QImage& target, const QRect& region) {
    const auto start = std::chrono::steady_clock::now();
    QPainter painter(&target);
    painter.translate(-region.topLeft());
    viewed.view.PaintClient(painter, region);
    painter.end();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The region: 1920 x 1080 (or w x h), scrolled into the middle of the
// drawn image where it fits.
QRect RegionFor(int n, tessoral::Scale scale, int w, int h) {
    const int drawn = static_cast<int>(tessoral::DrawnExtent(n, scale));
    const int x = drawn > w ? (drawn - w) / 2 : 0;
    const int y = drawn > h ? (drawn - h) / 2 : 0;
    return {x, y, w, h};
}

tessoral::Scale StepScale(int step) { return tessoral::kZoomSteps[static_cast<std::size_t>(step)]; }

// Seconds to write the bytes of a w x h 32-bit region once.
double MemsetSeconds(int w, int h) {
    static std::map<std::pair<int, int>, double> memo;
    auto& s = memo[{w, h}];
    if (s > 0) return s;
    std::vector<std::uint32_t> buffer(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    double best = 1e9;
    for (int i = 0; i < 50; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::memset(buffer.data(), i, buffer.size() * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(buffer.data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    s = best;
    return s;
}

void BM_Paint(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int step = static_cast<int>(state.range(1));
    const int w = static_cast<int>(state.range(2));
    const int h = static_cast<int>(state.range(3));
    const int threads = static_cast<int>(state.range(4));
    tessoral::threads::Override(threads, false);
    Viewed& viewed = ViewOf(n);
    viewed.view.SetZoomStep(step, {});
    QImage target(w, h, QImage::Format_RGB32);
    target.fill(0xFF0000FFu);
    const QRect region = RegionFor(n, StepScale(step), w, h);
    PaintOnce(viewed, target, region);  // a reduced view makes its reduced image at its first paint
    double total = 0;
    for (auto _ : state) {
        const double s = PaintOnce(viewed, target, region);
        state.SetIterationTime(s);
        total += s;
        benchmark::DoNotOptimize(target.constBits());
    }
    const double ms = 1000.0 * total / static_cast<double>(state.iterations());
    state.SetLabel(tessoral::ScaleText(StepScale(step)));
    state.counters["ms_per_paint"] = ms;
    state.counters["over_memset"] = ms / 1000.0 / MemsetSeconds(w, h);
    state.counters["MPix_per_s"] =
        benchmark::Counter(static_cast<double>(w) * h * static_cast<double>(state.iterations()) / 1e6 / total);
    state.counters["threads"] = tessoral::threads::Available();
    tessoral::threads::Override(0, false);
}

// A reduced view's first paint after the pixels change, which makes the
// reduced image again from the whole image (later paints, as in BM_Paint,
// read only the reduced one).
void BM_PaintAfterChange(benchmark::State& state) {
    const int step = static_cast<int>(state.range(0));
    Viewed& viewed = ViewOf(16384);
    viewed.view.SetZoomStep(step, {});
    QImage target(1920, 1080, QImage::Format_RGB32);
    const QRect region = RegionFor(16384, StepScale(step), 1920, 1080);
    double total = 0;
    for (auto _ : state) {
        viewed.view.ImageChanged();
        const double s = PaintOnce(viewed, target, region);
        state.SetIterationTime(s);
        total += s;
    }
    state.SetLabel(tessoral::ScaleText(StepScale(step)));
    state.counters["ms_per_paint"] = 1000.0 * total / static_cast<double>(state.iterations());
}

// The pixels alone against the pixels with the grid and the values, drawn
// by the core into a 1920 x 1080 buffer at 16x, 24x and 32x: what the
// value text costs beside the squares.
void BM_RenderValues(benchmark::State& state) {
    const int step = static_cast<int>(state.range(0));
    const bool grid = state.range(1) != 0;
    const bool values = state.range(2) != 0;
    Viewed& viewed = ViewOf(16384);
    const tessoral::Scale scale = StepScale(step);
    tessoral::RenderStyle style;
    if (!tessoral::DeviceStyle(scale, 1, &style)) std::abort();
    style.gridLine = grid ? 1 : 0;
    style.values = values;
    const QRect region = RegionFor(16384, scale, 1920, 1080);
    const tessoral::PixelRect area{region.x(), region.y(), region.width(), region.height()};
    std::vector<std::uint32_t> out(1920 * 1080);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tessoral::RenderImage(viewed.image, 16384, 16384, area, style, out.data(), 1920);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(tessoral::ScaleText(scale) + (grid ? " grid" : "") + (values ? " values" : ""));
    state.counters["ms_per_paint"] = 1000.0 * total / static_cast<double>(state.iterations());
}

// The readout: one pointer move over the image, the text made and shown
// in the view's readout label (which repaints later, on its own; the
// client area is not repainted by a move).
void BM_ReadoutPerMove(benchmark::State& state) {
    Viewed& viewed = ViewOf(16384);
    viewed.view.SetZoomStep(static_cast<int>(state.range(0)), {});
    int i = 0;
    for (auto _ : state) {
        viewed.view.PointerMoved(QPoint(i % 500, (i * 7) % 300));
        ++i;
    }
    state.SetLabel(tessoral::ScaleText(viewed.view.Zoom().Current()));
    state.counters["us_per_move"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6, benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
}

// A dialog's preview of a table of levels: the same region painted through
// the table (ShowLevels) against the plain paint, alternately, at a zoom
// step and thread count. The preview reads only the pixels the region
// shows; a reduction reads every pixel of its blocks, straight from the
// image (the reduced image kept for plain paints holds the plain levels).
void BM_PaintThroughLevels(benchmark::State& state) {
    const int step = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    tessoral::threads::Override(threads, false);
    Viewed& viewed = ViewOf(16384);
    viewed.view.SetZoomStep(step, {});
    QImage target(1920, 1080, QImage::Format_RGB32);
    const QRect region = RegionFor(16384, StepScale(step), 1920, 1080);
    const tessoral::LevelTable table = tessoral::QuantizeLevels(3);
    PaintOnce(viewed, target, region);  // a reduced view makes its reduced image at its first paint
    double plain = 0;
    double levels = 0;
    for (auto _ : state) {
        plain += PaintOnce(viewed, target, region);
        viewed.view.ShowLevels(&table);
        const double s = PaintOnce(viewed, target, region);
        viewed.view.ShowLevels(nullptr);
        levels += s;
        state.SetIterationTime(s);
        benchmark::DoNotOptimize(target.constBits());
    }
    const auto n = static_cast<double>(state.iterations());
    state.SetLabel(tessoral::ScaleText(StepScale(step)));
    state.counters["ms_per_paint"] = 1000.0 * levels / n;
    state.counters["ms_plain"] = 1000.0 * plain / n;
    state.counters["over_plain"] = levels / plain;
    state.counters["threads"] = tessoral::threads::Available();
    tessoral::threads::Override(0, false);
}

// The large image's paint time over the small one's, for the same region.
void BM_RatioLargeOverSmall(benchmark::State& state) {
    const int step = static_cast<int>(state.range(0));
    const int w = static_cast<int>(state.range(1));
    const int h = static_cast<int>(state.range(2));
    Viewed& large = ViewOf(16384);
    Viewed& small = ViewOf(1024);
    large.view.SetZoomStep(step, {});
    small.view.SetZoomStep(step, {});
    QImage target(w, h, QImage::Format_RGB32);
    double tLarge = 0;
    double tSmall = 0;
    for (auto _ : state) {
        tLarge += PaintOnce(large, target, RegionFor(16384, StepScale(step), w, h));
        tSmall += PaintOnce(small, target, RegionFor(1024, StepScale(step), w, h));
    }
    state.counters["ratio"] = tLarge / tSmall;
}

}  // namespace

// Every zoom step on 1920 x 1080 of the large image; natural and double
// size of the small one too. At natural size the 1024 x 1024 image covers
// only part of a 1920 x 1080 region, so the ratio is taken there on a
// 1000 x 1000 region that both images fill.
void EveryStep(benchmark::internal::Benchmark* b) {
    for (const int threads : {1, 2, 0}) {
        for (int step = 0; step <= tessoral::kLastStep; ++step) b->Args({16384, step, 1920, 1080, threads});
    }
    b->Args({1024, tessoral::kNaturalStep, 1920, 1080, 1});
    b->Args({1024, tessoral::kDoubleStep, 1920, 1080, 1});
    b->Args({16384, tessoral::kNaturalStep, 1000, 1000, 1});
    b->Args({1024, tessoral::kNaturalStep, 1000, 1000, 1});
}
BENCHMARK(BM_Paint)
    ->ArgNames({"n", "step", "w", "h", "threads"})
    ->Apply(EveryStep)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintThroughLevels)
    ->ArgNames({"step", "threads"})
    ->ArgsProduct({{tessoral::kNaturalStep, tessoral::kDoubleStep, tessoral::kLastStep - 1, tessoral::kNaturalStep - 1,
                    0},
                   {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatioLargeOverSmall)
    ->ArgNames({"step", "w", "h"})
    ->Args({tessoral::kDoubleStep, 1920, 1080})
    ->Args({tessoral::kNaturalStep, 1000, 1000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderValues)
    ->ArgNames({"step", "grid", "values"})
    ->Args({tessoral::kLastStep - 2, 1, 0})
    ->Args({tessoral::kLastStep - 1, 0, 0})
    ->Args({tessoral::kLastStep - 1, 1, 0})
    ->Args({tessoral::kLastStep - 1, 1, 1})
    ->Args({tessoral::kLastStep, 0, 0})
    ->Args({tessoral::kLastStep, 1, 0})
    ->Args({tessoral::kLastStep, 1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintAfterChange)->ArgName("step")->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadoutPerMove)->ArgName("step")->Arg(tessoral::kNaturalStep)->Arg(12)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
