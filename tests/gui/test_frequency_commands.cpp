// SPDX-License-Identifier: GPL-3.0-or-later
// The Frequency menu on a real main window: the spectrum window beside the
// image and how it follows it, the frequency filter's dialog with its
// transfer function and filtered spectrum, and the notch brush painting
// over a periodic pattern, each applied as one step and undone exactly.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <memory>

#include "test_shell_support.h"
#include "transforms/Frequency.h"
#include "transforms/gui/FrequencyCommands.h"
#include "transforms/gui/SpectrumWindow.h"

namespace tessoral::testing {
namespace {

int CommandOf(const char* name) {
    const OperationRow* row = FindOperation(name);
    return row != nullptr ? row->command : 0;
}

std::vector<std::uint8_t> PixelsOf(const DibImage& image) {
    return {image.Pixels.data(), image.Pixels.data() + image.Pixels.size()};
}

// Vertical stripes of period 8 over a smooth ramp: a pair of peaks at
// column offsets of +-W/8 from the centre of the spectrum.
std::string WriteStripes(const std::string& path, int width, int height) {
    WriteBytes(path, BmpBuilder(width, height, 8)
                         .Pixels([](int x, int y) {
                             const double v = 100 + y + 50 * std::sin(x * 2 * M_PI / 8);
                             return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
                         })
                         .Build());
    return path;
}

TEST(FrequencyCommands, TheMenuHasItsOwnTitleAndTheSpectrumWindowFollowsTheImage) {
    TempDir dir;
    ScriptedWindow w;
    bool found = false;
    for (QAction* menu : w->menuBar()->actions()) found = found || menu->text() == QStringLiteral("Fre&quency");
    EXPECT_TRUE(found) << "no Fre&quency menu";
    const int spectrum = CommandOf("spectrum");
    ASSERT_NE(spectrum, 0);
    EXPECT_FALSE(w->IsCommandEnabled(spectrum));

    OpenThroughDialog(w, WriteImage(dir / "g.bmp", 61, 43));
    const std::vector<std::uint8_t> opened = PixelsOf(w->Doc().DibImage);
    ASSERT_TRUE(w->RunCommand(spectrum));
    SpectrumWindow* s = SpectrumWindowOf(w.window.get());
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isVisible());
    EXPECT_FALSE(s->isModal());
    EXPECT_EQ(s->windowTitle().toStdString(), "Spectrum");
    // The image stays as it was, and no step is recorded.
    EXPECT_EQ(PixelsOf(w->Doc().DibImage), opened);
    EXPECT_FALSE(w->Doc().History.CanUndo());
    EXPECT_EQ(s->Rows(), 43u);
    EXPECT_EQ(s->Cols(), 61u);
    EXPECT_EQ(s->ShownLevels(), SpectrumLevels(ComputeSpectrum(w->Doc().DibImage, FrequencyPad::None)));

    s->SetPad(FrequencyPad::Zero);
    EXPECT_EQ(s->Rows(), 86u);
    EXPECT_EQ(s->Cols(), 122u);
    EXPECT_EQ(s->ShownLevels(), SpectrumLevels(ComputeSpectrum(w->Doc().DibImage, FrequencyPad::Zero)));

    // Every change of the image shows in the window.
    for (int id : {static_cast<int>(CM_NEGATE), static_cast<int>(CM_UNDO), static_cast<int>(CM_LOWPASS)}) {
        ASSERT_TRUE(w->RunCommand(id));
        EXPECT_EQ(s->ShownLevels(), SpectrumLevels(ComputeSpectrum(w->Doc().DibImage, FrequencyPad::Zero))) << id;
    }
    // A second Spectrum brings back the same window.
    ASSERT_TRUE(w->RunCommand(spectrum));
    EXPECT_EQ(SpectrumWindowOf(w.window.get()), s);

    // As Image makes the spectrum shown the image, as one step.
    const std::vector<std::uint8_t> filtered = PixelsOf(w->Doc().DibImage);
    const std::vector<std::uint8_t> shown = s->ShownLevels();
    ASSERT_TRUE(s->ImageButton()->isEnabled());
    QTest::mouseClick(s->ImageButton(), Qt::LeftButton);
    EXPECT_EQ(w->Doc().History.UndoName(), "Spectrum");
    ASSERT_EQ(w->Doc().DibImage.Width, 122);
    ASSERT_EQ(w->Doc().DibImage.Height, 86);
    EXPECT_EQ(w->Doc().ImageWidth, 122) << "classified again at its new size";
    const DibImage& made = w->Doc().DibImage;
    std::size_t wrong = 0;
    for (std::size_t r = 0; r < 86; ++r) {
        for (std::size_t c = 0; c < 122; ++c)
            wrong += made.Pixels.data()[(85 - r) * made.RowLength() + c] != shown[r * 122 + c] ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u) << "the image holds the levels the window showed, top row first";
    ASSERT_TRUE(w->RunCommand(CM_UNDO));
    EXPECT_EQ(w->Doc().DibImage.Width, 61);
    EXPECT_EQ(PixelsOf(w->Doc().DibImage), filtered);
}

// A main window whose parameter dialogs are scripted, with a look at the
// spectrum window after each preview.
struct WatchedWindow {
    WatchingDialogs* dialogs = nullptr;
    std::unique_ptr<TSLWindow> window;
    WatchedWindow() {
        auto d = std::make_unique<WatchingDialogs>();
        dialogs = d.get();
        window = std::make_unique<TSLWindow>(std::move(d));
        window->show();
    }
    TSLWindow* operator->() const { return window.get(); }
};

void OpenIn(WatchedWindow& w, const std::string& path) {
    w->Doc().FormatWarningShown = true;
    w.dialogs->Expect(Answer::OpenFile(path));
    ASSERT_TRUE(w->RunCommand(CM_OPEN));
}

TEST(FrequencyCommands, TheFilterDialogShowsItsTransferFunctionAndTheFilteredSpectrum) {
    TempDir dir;
    WatchedWindow w;
    OpenIn(w, WriteStripes(dir / "s.bmp", 64, 48));
    const std::vector<std::uint8_t> opened = PixelsOf(w->Doc().DibImage);
    DibImage original;
    ASSERT_TRUE(CopyImage(w->Doc().DibImage, original));
    const OperationRow& row = *FindOperation("ffilter");

    Params low = DefaultParams(row);
    low.Set("cutoff", 4.0);
    Params padded = low;
    padded.Set("cutoff", 2.0);
    padded.Set("pad", std::string("zero"));
    // What the spectrum window and the view showed at each preview.
    struct Seen {
        bool plotted = false;
        std::size_t rows = 0;
        std::vector<std::uint8_t> levels;
        bool previewed = false;
    };
    std::vector<Seen> seen;
    w.dialogs->afterPreview = [&] {
        SpectrumWindow* s = SpectrumWindowOf(w.window.get());
        ASSERT_NE(s, nullptr) << "the filter's command shows the spectrum window";
        seen.push_back({s->Plot()->HasFilter() && s->Plot()->isVisibleTo(s), s->Rows(), s->ShownLevels(),
                        w->View()->Shown() != &w->Doc().DibImage});
    };
    w.dialogs->Expect(Answer::ParametersOk({low, padded}));
    ASSERT_TRUE(w->RunCommand(row.command));
    ASSERT_EQ(seen.size(), 2u);
    FrequencyFilter f;
    f.cutoff = 4;
    EXPECT_TRUE(seen[0].plotted);
    EXPECT_TRUE(seen[0].previewed) << "the result is previewed on the image";
    EXPECT_EQ(seen[0].levels, FilteredSpectrumLevels(ComputeSpectrum(original, FrequencyPad::None), &f, nullptr))
        << "the spectrum as the filter leaves it";
    // The padding of the values shown is the spectrum's.
    f.cutoff = 2;
    EXPECT_EQ(seen[1].rows, 96u);
    EXPECT_EQ(seen[1].levels, FilteredSpectrumLevels(ComputeSpectrum(original, FrequencyPad::Zero), &f, nullptr));

    SpectrumWindow* s = SpectrumWindowOf(w.window.get());
    ASSERT_NE(s, nullptr);
    // After the dialog: the spectrum alone again, and one step.
    EXPECT_FALSE(s->Plot()->HasFilter());
    EXPECT_EQ(s->ShownLevels(), SpectrumLevels(ComputeSpectrum(w->Doc().DibImage, FrequencyPad::Zero)));
    EXPECT_EQ(w->View()->Shown(), &w->Doc().DibImage);
    ASSERT_TRUE(w->Doc().History.CanUndo());
    EXPECT_EQ(w->Doc().History.UndoName(), "Frequency Filter");
    ASSERT_TRUE(w->RunCommand(CM_UNDO));
    EXPECT_EQ(PixelsOf(w->Doc().DibImage), opened);
    DibImage expected;
    ASSERT_TRUE(CopyImage(w->Doc().DibImage, expected));
    FilterInFrequency(expected, f, FrequencyPad::Zero, ResultRange::Clip);
    ASSERT_TRUE(w->RunCommand(CM_REDO));
    EXPECT_EQ(PixelsOf(w->Doc().DibImage), PixelsOf(expected)) << "the last values shown are the ones applied";

    // The notch filter's dialog marks its notches over the spectrum.
    const OperationRow& notch = *FindOperation("notch");
    Params points = DefaultParams(notch);
    points.Set("points", std::string("0,8"));
    points.Set("radius", 1.0);
    seen.clear();
    w.dialogs->Expect(Answer::ParametersCancel({points}));
    ASSERT_TRUE(w->RunCommand(notch.command));
    ASSERT_EQ(seen.size(), 1u);
    NotchSet marked;
    marked.points = {{0, 8}};
    marked.radius = 1;
    EXPECT_FALSE(seen[0].plotted);
    EXPECT_EQ(seen[0].rows, 48u) << "the dialog's padding, none";
    EXPECT_EQ(seen[0].levels,
              FilteredSpectrumLevels(ComputeSpectrum(w->Doc().DibImage, FrequencyPad::None), nullptr, &marked));
    EXPECT_EQ(w->Doc().History.UndoName(), "Frequency Filter") << "Cancel changes nothing";
}

TEST(FrequencyCommands, TheNotchBrushRemovesAPeriodicPatternAsOneStep) {
    TempDir dir;
    ScriptedWindow w;
    OpenThroughDialog(w, WriteStripes(dir / "s.bmp", 64, 48));
    const std::vector<std::uint8_t> opened = PixelsOf(w->Doc().DibImage);
    ASSERT_TRUE(w->RunCommand(CommandOf("spectrum")));
    SpectrumWindow* s = SpectrumWindowOf(w.window.get());
    ASSERT_NE(s, nullptr);
    s->resize(480, 560);
    QApplication::processEvents();
    EXPECT_FALSE(s->ApplyButton()->isEnabled());

    // The stripes' peak: column offset 64 / 8 = 8 from the centre.
    s->SetBrush(true);
    s->SetBrushRadius(1.5);
    SpectrumView* view = s->View();
    const QPoint peak = view->PointOf(0, 8).toPoint();
    long u = 99, v = 99;
    ASSERT_TRUE(view->OffsetAt(peak, u, v));
    EXPECT_EQ(u, 0);
    EXPECT_EQ(v, 8);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, peak);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, peak);
    ASSERT_EQ(s->Notches().points.size(), 1u);
    EXPECT_EQ(s->Notches().points[0], std::make_pair(0, 8));
    EXPECT_TRUE(s->ApplyButton()->isEnabled());
    // The painted notch darkens the peak and its partner in the window, and
    // the image shows the result before it is applied.
    const std::size_t centreRow = s->Rows() / 2, centreCol = s->Cols() / 2;
    EXPECT_EQ(s->ShownLevels()[centreRow * s->Cols() + centreCol + 8], 0);
    EXPECT_EQ(s->ShownLevels()[centreRow * s->Cols() + centreCol - 8], 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->View()->Shown() != &w->Doc().DibImage; }, 5000))
        << "the notched image is previewed";
    EXPECT_EQ(PixelsOf(w->Doc().DibImage), opened);

    QTest::mouseClick(s->ApplyButton(), Qt::LeftButton);
    EXPECT_EQ(w->Doc().History.UndoName(), "Notch Filter");
    EXPECT_TRUE(s->Notches().points.empty());
    DibImage expected;
    // The stripes are gone: the spectrum has no peak at (0, +-8) any more,
    // and the result is the core's notch filter of the image.
    const Spectrum after = ComputeSpectrum(w->Doc().DibImage, FrequencyPad::None);
    const std::size_t at = centreRow * after.cols + centreCol + 8;
    EXPECT_LT(after.magnitude[at], 64.0f);
    ASSERT_TRUE(w->RunCommand(CM_UNDO));
    EXPECT_EQ(PixelsOf(w->Doc().DibImage), opened);
    const Spectrum before = ComputeSpectrum(w->Doc().DibImage, FrequencyPad::None);
    EXPECT_GT(before.magnitude[at], 10000.0f);
    ASSERT_TRUE(CopyImage(w->Doc().DibImage, expected));
    NotchSet notches;
    notches.points = {{0, 8}};
    notches.radius = 1.5;
    RejectNotches(expected, notches, FrequencyPad::None, ResultRange::Clip);
    ASSERT_TRUE(w->RunCommand(CM_REDO));
    EXPECT_EQ(PixelsOf(w->Doc().DibImage), PixelsOf(expected));
    EXPECT_EQ(w->View()->Shown(), &w->Doc().DibImage);
}

}  // namespace
}  // namespace tessoral::testing
