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

#include "app/TSLWindow.h"
#include "image/DibImage.h"
#include "ops/Threads.h"
#include "view/Render.h"
#include "view/ViewModel.h"

namespace {

using tessoral::TSLWindow;

void PutU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A window holding an n x n 8-bit image with a gray colour table and a
// pattern in every pixel, as Open leaves it, its display already checked.
std::unique_ptr<TSLWindow> WindowWithImage(int n) {
    auto window = std::make_unique<TSLWindow>();
    tessoral::DibImage& image = window->Doc().DibImage;
    image.Header.assign(40, 0);
    PutU32(image.Header, 0, 40);
    PutU32(image.Header, 4, static_cast<std::uint32_t>(n));
    PutU32(image.Header, 8, static_cast<std::uint32_t>(n));
    PutU16(image.Header, 12, 1);
    PutU16(image.Header, 14, 8);
    PutU32(image.Header, 32, 256);
    image.ColourCount = 256;
    image.ColourTable.resize(1024);
    for (std::size_t i = 0; i < 256; ++i) {
        for (std::size_t c = 0; c < 3; ++c) image.ColourTable[4 * i + c] = static_cast<std::uint8_t>(i);
    }
    image.Width = static_cast<std::int16_t>(n);
    image.Height = static_cast<std::int16_t>(n);
    const std::size_t row = image.RowLength();
    if (!image.Pixels.Allocate(row * static_cast<std::size_t>(n))) std::abort();
    std::uint8_t* p = image.Pixels.data();
    for (std::size_t y = 0; y < static_cast<std::size_t>(n); ++y) {
        for (std::size_t x = 0; x < row; ++x) p[y * row + x] = static_cast<std::uint8_t>(x * 7 + y * 13);
    }
    window->Doc().ImageLoaded = true;
    window->Doc().ImageWidth = image.Width;
    window->Doc().ImageHeight = image.Height;
    window->DisplayChecked = true;
    return window;
}

TSLWindow& Window(int n) {
    static std::map<int, std::unique_ptr<TSLWindow>> windows;
    auto& w = windows[n];
    if (!w) w = WindowWithImage(n);
    return *w;
}

// Paints `region` (scrolled coordinates) into a client-sized image, the way
// the client area's paint event does; returns the seconds one paint takes.
double PaintOnce(TSLWindow& window, QImage& target, const QRect& region) {
    const auto start = std::chrono::steady_clock::now();
    QPainter painter(&target);
    painter.translate(-region.topLeft());
    window.PaintClient(painter, region);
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
    TSLWindow& window = Window(n);
    window.Zoom.SetStep(step);
    QImage target(w, h, QImage::Format_RGB32);
    target.fill(0xFF0000FFu);
    const QRect region = RegionFor(n, StepScale(step), w, h);
    PaintOnce(window, target, region);  // a reduced view makes its reduced image at its first paint
    double total = 0;
    for (auto _ : state) {
        const double s = PaintOnce(window, target, region);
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
    TSLWindow& window = Window(16384);
    window.Zoom.SetStep(step);
    QImage target(1920, 1080, QImage::Format_RGB32);
    const QRect region = RegionFor(16384, StepScale(step), 1920, 1080);
    double total = 0;
    for (auto _ : state) {
        window.InvalidateClient();
        const double s = PaintOnce(window, target, region);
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
    TSLWindow& window = Window(16384);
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
        tessoral::RenderImage(window.Doc().DibImage, 16384, 16384, area, style, out.data(), 1920);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(tessoral::ScaleText(scale) + (grid ? " grid" : "") + (values ? " values" : ""));
    state.counters["ms_per_paint"] = 1000.0 * total / static_cast<double>(state.iterations());
}

// The readout: one pointer move over the image, the text made and shown
// in the status line (which repaints later, on its own; the client area is
// not repainted by a move).
void BM_ReadoutPerMove(benchmark::State& state) {
    TSLWindow& window = Window(16384);
    window.Zoom.SetStep(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        window.PointerMoved(QPoint(i % 500, (i * 7) % 300));
        ++i;
    }
    state.SetLabel(tessoral::ScaleText(window.Zoom.Current()));
    state.counters["us_per_move"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6, benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
}

// The large image's paint time over the small one's, for the same region.
void BM_RatioLargeOverSmall(benchmark::State& state) {
    const int step = static_cast<int>(state.range(0));
    const int w = static_cast<int>(state.range(1));
    const int h = static_cast<int>(state.range(2));
    TSLWindow& large = Window(16384);
    TSLWindow& small = Window(1024);
    large.Zoom.SetStep(step);
    small.Zoom.SetStep(step);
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
