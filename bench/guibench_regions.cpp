// SPDX-License-Identifier: GPL-3.0-or-later
// Dragging over a 16384 x 16384 8-bit image in the main window, 1920 x 1080
// client area: one frame is one pointer move of the drag handled and
// everything it invalidated painted (the view, and for a profile the plot
// of the profile window following the line). Wanted: at most 16 ms a
// frame at every zoom, for a new selection, moving and resizing a large
// one, and a profile line (the plot within the same frame); and the
// compare view's divider. Kinds: 0 new selection, 1 move, 2 resize,
// 3 profile, 4 divider.
//
// Run offscreen:
//   build/bench/guibench_regions
// Each case reports ms_per_frame and the paints of the client area per
// frame (1: every move painted).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/TSLWindow.h"
#include "support/HeldImage.h"
#include "view/gui/ImageView.h"
#include "view/gui/ProfileWindow.h"

namespace {

using tessoral::ImageView;
using tessoral::TSLWindow;

constexpr int kSide = 16384;

TSLWindow& Window() {
    static TSLWindow* const window = [] {
        auto* w = new TSLWindow;
        tessoral::DibImage& image = w->Doc().DibImage;
        if (!tessoral::testing::HoldImage(image, kSide, kSide, 8, {.imageSizeField = false})) std::abort();
        const std::size_t row = image.RowLength();
        std::uint8_t* p = image.Pixels.data();
        for (std::size_t y = 0; y < static_cast<std::size_t>(kSide); ++y) {
            for (std::size_t x = 0; x < row; ++x) p[y * row + x] = static_cast<std::uint8_t>(x * 7 + y * 13 + x * y);
        }
        w->Doc().ImageLoaded = true;
        w->Doc().ClassifyImage();
        w->View()->SetImage(&image);
        w->View()->ImageOpened();
        w->show();
        for (int i = 0; i < 8 && w->View()->viewport()->size() != QSize(1920, 1080); ++i) {
            w->resize(w->size() + QSize(1920, 1080) - w->View()->viewport()->size());
            QApplication::processEvents();
        }
        return w;
    }();
    return *window;
}

void Mouse(QEvent::Type type, QPoint pos, Qt::KeyboardModifiers modifiers) {
    QWidget* viewport = Window().View()->viewport();
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), viewport->mapToGlobal(QPointF(pos)), button, held, modifiers);
    QApplication::sendEvent(viewport, &event);
}

// Counts the paints of the client area, so that a frame is seen to paint.
struct PaintCounter : QObject {
    long paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

enum Kind { kNewSelection, kMoveSelection, kResizeSelection, kProfile, kDivider };

// One drag of `kind` at zoom `step`: the press, then frames of one move each.
void BM_Drag(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const int step = static_cast<int>(state.range(1));
    TSLWindow& w = Window();
    ImageView* view = w.View();
    view->SetZoomStep(step, {});
    view->ClearSelection();
    view->SetProfileLine(std::nullopt);
    QApplication::processEvents();
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QPoint at(100, 100);
    if (kind == kMoveSelection || kind == kResizeSelection) {
        // A selection over most of the client area, dragged by its middle or
        // its bottom-right corner.
        Mouse(QEvent::MouseButtonPress, {40, 40}, modifiers);
        Mouse(QEvent::MouseMove, {1800, 1000}, modifiers);
        Mouse(QEvent::MouseButtonRelease, {1800, 1000}, modifiers);
        QApplication::processEvents();
        const tessoral::PixelRect r = *view->Selection();
        const double s = static_cast<double>(view->Zoom().Current().num) / view->Zoom().Current().den;
        at = kind == kMoveSelection ? QPoint(static_cast<int>((r.x + r.width / 2) * s), static_cast<int>((r.y + r.height / 2) * s))
                                    : QPoint(static_cast<int>((r.x + r.width) * s) - 1, static_cast<int>((r.y + r.height) * s) - 1);
    }
    if (kind == kProfile) modifiers = Qt::AltModifier;
    // The compare view's divider, the image before a copy of the image.
    static tessoral::DibImage before;
    if (kind == kDivider) {
        if (!before.HasBitmap() && !tessoral::CopyImage(w.Doc().DibImage, before)) std::abort();
        view->ShowCompare(&before);
        view->SetDivider(0.5);
        at = QPoint(view->DividerX() - view->ScrollPosition().x(), 300);
    }
    Mouse(QEvent::MouseButtonPress, at, modifiers);
    QApplication::processEvents();
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    int i = 0;
    double total = 0;
    for (auto _ : state) {
        // Back and forth over the client area, a few pixels a move.
        const int t = i++ % 400;
        const int d = t < 200 ? t : 400 - t;
        const QPoint to = kind == kNewSelection || kind == kProfile ? QPoint(300 + d * 8, 200 + d * 4)
                          : kind == kDivider                        ? QPoint(100 + d * 8, 300)
                                                                    : at + QPoint(d * 3 - 300, d * 2 - 200);
        const auto start = std::chrono::steady_clock::now();
        Mouse(QEvent::MouseMove, to, modifiers);
        QApplication::processEvents();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    view->viewport()->removeEventFilter(&counter);
    Mouse(QEvent::MouseButtonRelease, at, modifiers);
    view->ShowCompare(nullptr);
    QApplication::processEvents();
    state.counters["paints_per_frame"] = static_cast<double>(counter.paints) / static_cast<double>(state.iterations());
    state.SetLabel(tessoral::ScaleText(view->Zoom().Current()));
    state.counters["ms_per_frame"] = 1000.0 * total / static_cast<double>(state.iterations());
    if (kind == kProfile && w.Profile() != nullptr)
        state.counters["samples"] = static_cast<double>(w.Profile()->Samples().size());
}

}  // namespace

BENCHMARK(BM_Drag)
    ->ArgNames({"kind", "step"})
    ->ArgsProduct({{kNewSelection, kMoveSelection, kResizeSelection, kProfile, kDivider},
                   {0, 2, tessoral::kNaturalStep, tessoral::kDoubleStep, 11}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
