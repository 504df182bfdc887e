// SPDX-License-Identifier: GPL-3.0-or-later
// The histogram window on a real main window with real files: what F3
// shows, how it follows the image, its channels, the pointer readout and
// the logarithmic scale.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QTest>

#include "ops/Histogram.h"
#include "test_shell_support.h"
#include "view/gui/HistogramWindow.h"

namespace tessoral::testing {
namespace {

// The counts of `channel` of the image the window holds now, from the core.
LevelCounts CoreCounts(const TSLWindow& w, HistogramChannel channel) {
    ImageHistograms h;
    EXPECT_TRUE(ComputeHistograms(w.Doc().DibImage, h));
    return h.Of(channel);
}

TEST(HistogramWindow, F3ShowsTheHistogramAndItFollowsTheImage) {
    TempDir dir;
    ScriptedWindow w;
    EXPECT_FALSE(w->IsCommandEnabled(CM_HISTOGRAM));
    OpenThroughDialog(w, WriteImage(dir / "g.bmp", 61, 43));
    ASSERT_TRUE(w->Action(CM_HISTOGRAM)->shortcuts().contains(QKeySequence(Qt::Key_F3)));
    ASSERT_TRUE(w->RunCommand(CM_HISTOGRAM));
    HistogramWindow* h = w->Histogram();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->isVisible());
    EXPECT_EQ(h->windowTitle().toStdString(), "Histogram");
    EXPECT_FALSE(h->isModal());
    EXPECT_EQ(h->Channel(), HistogramChannel::Value);
    const LevelCounts opened = CoreCounts(*w.window, HistogramChannel::Value);
    EXPECT_EQ(h->Histograms().Value, opened);
    EXPECT_EQ(h->Figures().PixelCount, 61u * 43u);

    struct Move {
        const char* name;
        int id;
        std::vector<Answer> answers;
    };
    const Move moves[] = {
        {"Negate", CM_NEGATE, {}},       {"Lowpass", CM_LOWPASS, {}}, {"Undo", CM_UNDO, {}},
        {"Redo", CM_REDO, {}},           {"Revert", CM_REVERT, {}},   {"Undo Revert", CM_UNDO, {}},
        {"Open", CM_OPEN, {Answer::Button(ID_NO), Answer::OpenFile(WriteImage(dir / "h.bmp", 30, 20, 24))}},
    };
    for (const Move& m : moves) {
        for (const Answer& a : m.answers) w.dialogs->Expect(a);
        ASSERT_TRUE(w->RunCommand(m.id)) << m.name;
        const HistogramChannel channel = h->Channel();
        EXPECT_EQ(h->Histograms().Of(channel), CoreCounts(*w.window, channel)) << m.name;
        const HistogramFigures f = Figures(CoreCounts(*w.window, channel));
        EXPECT_NE(h->FiguresText().indexOf(QString::fromStdString(MedianText(f.Median))), -1) << m.name;
    }
    // After Negate the counts are mirrored.
    EXPECT_EQ(w->Doc().DibImage.BitsPerPixel(), 24);
    EXPECT_EQ(h->Channel(), HistogramChannel::Luma);
    w.ExpectAllAnswered();
}

TEST(HistogramWindow, NegateMirrorsTheCounts) {
    TempDir dir;
    ScriptedWindow w;
    OpenThroughDialog(w, WriteImage(dir / "g.bmp", 40, 30));
    ASSERT_TRUE(w->RunCommand(CM_HISTOGRAM));
    const LevelCounts before = w->Histogram()->Histograms().Value;
    ASSERT_TRUE(w->RunCommand(CM_NEGATE));
    const LevelCounts after = w->Histogram()->Histograms().Value;
    for (int v = 0; v < 256; ++v) EXPECT_EQ(after[static_cast<std::size_t>(255 - v)], before[static_cast<std::size_t>(v)]);
}

TEST(HistogramWindow, FiguresAsTheUserReadsThem) {
    TempDir dir;
    ScriptedWindow w;
    const std::string path = dir / "known.bmp";
    WriteBytes(path, BmpBuilder(3, 2, 8).Pixels([](int x, int y) {
                    const std::uint32_t rows[2][3] = {{10, 10, 250}, {10, 20, 30}};
                    return rows[y][x];
                }).Build());
    OpenThroughDialog(w, path);
    ASSERT_TRUE(w->RunCommand(CM_HISTOGRAM));
    EXPECT_EQ(w->Histogram()->FiguresText().toStdString(),
              "Pixels:               6\n"
              "Minimum:             10\n"
              "Maximum:            250\n"
              "Mean:            55.000\n"
              "Std. dev.:       87.512\n"
              "Median:              15\n"
              "Distinct:             4");
}

TEST(HistogramWindow, ColourImagesShowLumaAndEachChannel) {
    TempDir dir;
    ScriptedWindow w;
    OpenThroughDialog(w, WriteImage(dir / "c.bmp", 33, 17, 24));
    ASSERT_TRUE(w->RunCommand(CM_HISTOGRAM));
    HistogramWindow* h = w->Histogram();
    EXPECT_EQ(h->Channel(), HistogramChannel::Luma);
    EXPECT_FALSE(h->SelectChannel(HistogramChannel::Value));
    for (const HistogramChannel c :
         {HistogramChannel::Red, HistogramChannel::Green, HistogramChannel::Blue, HistogramChannel::Luma}) {
        ASSERT_TRUE(h->SelectChannel(c));
        EXPECT_EQ(h->Channel(), c);
        EXPECT_EQ(Figures(CoreCounts(*w.window, c)).Mean, h->Figures().Mean);
    }
    // A palette image offers its pixel values as well.
    OpenThroughDialog(w, WriteImage(dir / "p.bmp", 20, 20, 4));
    EXPECT_EQ(h->Channel(), HistogramChannel::Luma);
    EXPECT_TRUE(h->SelectChannel(HistogramChannel::Value));
}

TEST(HistogramWindow, PointerShowsLevelAndCount) {
    TempDir dir;
    ScriptedWindow w;
    OpenThroughDialog(w, WriteImage(dir / "g.bmp", 40, 30));
    ASSERT_TRUE(w->RunCommand(CM_HISTOGRAM));
    HistogramWindow* h = w->Histogram();
    HistogramPlot* plot = h->Plot();
    // Clear of the main window: the test platform's small screen has it
    // open over the main window, and the pointer would be the main window's.
    h->move(w->frameGeometry().right() + 10, 50);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h));
    // The middle of level 100's bar.
    int x = 0;
    while (x < plot->width() && plot->LevelAt(x) != 100) ++x;
    ASSERT_LT(x, plot->width());
    QTest::mouseMove(plot, QPoint(x + 1, plot->height() / 2));
    QApplication::processEvents();
    EXPECT_EQ(plot->Hovered(), 100);
    const std::uint64_t n = h->Histograms().Value[100];
    EXPECT_EQ(h->PointerText().toStdString(), "Level: 100\nCount: " + std::to_string(n));
    EXPECT_EQ(plot->LevelAt(-5), -1);
    EXPECT_EQ(plot->LevelAt(plot->width() + 5), -1);
}

// One level with many pixels, one with a single pixel: its bar is one pixel
// high on the linear scale and far higher on the logarithmic one.
TEST(HistogramWindow, LogarithmicScaleLiftsSmallCounts) {
    TempDir dir;
    ScriptedWindow w;
    const std::string path = dir / "few.bmp";
    WriteBytes(path, BmpBuilder(100, 100, 8).Pixels([](int x, int y) { return x + y == 0 ? 200u : 50u; }).Build());
    OpenThroughDialog(w, path);
    ASSERT_TRUE(w->RunCommand(CM_HISTOGRAM));
    HistogramWindow* h = w->Histogram();
    HistogramPlot* plot = h->Plot();
    int x = 0;
    while (x < plot->width() && plot->LevelAt(x) != 200) ++x;
    ASSERT_LT(x, plot->width());
    const auto barHeight = [&] {
        const QImage shot = plot->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() < 100 && c.green() < 100 && c.blue() < 100) ++n;
        }
        return n;
    };
    EXPECT_FALSE(h->LogScale());
    const int linear = barHeight();
    h->SetLogScale(true);
    const int log = barHeight();
    EXPECT_EQ(linear, 1);
    EXPECT_GT(log, 10 * linear);
    EXPECT_EQ(h->Figures().DistinctLevels, 2);  // the figures do not depend on the scale
}

}  // namespace
}  // namespace tessoral::testing
