// SPDX-License-Identifier: GPL-3.0-or-later
// Selections, the 256 x 256 selection, Crop, the histogram following the
// selection, the line profile window, the compare view and Copy as Command
// on a real main window with real files, driven by mouse and keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QTest>

#include <cstring>

#include "ops/Crop.h"
#include "ops/Histogram.h"
#include "test_shell_support.h"
#include "view/Profile.h"
#include "view/gui/HistogramWindow.h"
#include "view/gui/ProfileWindow.h"

namespace tessoral::testing {
namespace {

// A gray image of `width` x `height` whose levels differ from pixel to pixel.
std::string WritePattern(const std::string& path, int width, int height, unsigned bits = 8) {
    // The path is handed back so that a call can be nested straight into OpenThroughDialog.
    WriteBytes(path, BmpBuilder(width, height, bits).Pixels(Pattern(bits)).Build());
    return path;
}

// A mouse event on the client area at `pos` (the view at natural size from
// its top-left corner, so `pos` is also the image pixel).
void Mouse(TSLWindow* w, QEvent::Type type, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Events go to the viewport rather than to the view itself, because positions are counted from
    // the viewport's corner.
    QWidget* viewport = w->View()->viewport();
    // Qt reports the buttons still down after the event, so a release carries none. A move reports
    // the left button as held, even when no press was sent before it.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    // No button causes a move, so Qt expects NoButton here, while the held state above tells a
    // drag from a hover.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), viewport->mapToGlobal(QPointF(pos)), button, held, modifiers);
    // sendEvent delivers before it returns. The event can therefore live on the stack, and a test
    // can check the result on its next line.
    QApplication::sendEvent(viewport, &event);
}

// Both end points are pixels of the drag, so from 10 to 59 covers 59 - 10 + 1 = 50 columns. The
// stop halfway makes the view handle a move before it reaches the end.
void Drag(TSLWindow* w, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Mouse(w, QEvent::MouseButtonPress, from, modifiers);
    Mouse(w, QEvent::MouseMove, (from + to) / 2, modifiers);
    Mouse(w, QEvent::MouseMove, to, modifiers);
    Mouse(w, QEvent::MouseButtonRelease, to, modifiers);
}

// Every byte of two images.
bool SameImages(const DibImage& a, const DibImage& b) {
    // The sizes are compared before the bytes: && stops at the first difference, so memcmp never
    // runs over buffers of unequal length.
    return a.Header == b.Header && a.ColourTable == b.ColourTable && a.Width == b.Width && a.Height == b.Height &&
           a.Pixels.size() == b.Pixels.size() && std::memcmp(a.Pixels.data(), b.Pixels.data(), a.Pixels.size()) == 0;
}

// Each test starts with a 300 x 280 pattern opened in a window of its own. Members are destroyed
// in reverse order, so the window goes before the directory that holds its file.
class Regions : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = WritePattern(dir_ / "p.bmp", 300, 280);
        OpenThroughDialog(w_, path_);
        // The client area is larger than the image both ways. The whole image shows at natural
        // size without scrolling, and a strip from x 300 to 399 lies beside it.
        SetClientSize(w_.window.get(), QSize(400, 320));
    }
    ImageView* View() { return w_->View(); }
    TempDir dir_;
    ScriptedWindow w_;
    std::string path_;
};

TEST_F(Regions, DragShiftMoveResizeAndClear) {
    Drag(w_.window.get(), {10, 20}, {59, 29});
    ASSERT_TRUE(View()->Selection());
    EXPECT_EQ(*View()->Selection(), (PixelRect{10, 20, 50, 10}));
    EXPECT_EQ(View()->SelectionShown().toStdString(), "Selection 10, 20  50 x 10");
    // Shift makes a square of the longer extent.
    Drag(w_.window.get(), {100, 100}, {130, 110}, Qt::ShiftModifier);
    // The drag spans 31 columns and 11 rows, both ends counted, so the square takes 31 for both
    // sides and keeps the pressed corner.
    EXPECT_EQ(*View()->Selection(), (PixelRect{100, 100, 31, 31}));
    // Dragged from inside, it moves; by its right edge, it grows.
    Drag(w_.window.get(), {115, 115}, {125, 105});
    // The pointer went 10 right and 10 up, so the corner goes from 100, 100 to 110, 90 and the
    // size stays.
    EXPECT_EQ(*View()->Selection(), (PixelRect{110, 90, 31, 31}));
    // The selection covers columns 110 to 140, so x 141 is its right border. The pixel under the
    // pointer at the end becomes the last column: 160 - 110 + 1 = 51.
    Drag(w_.window.get(), {141, 100}, {160, 100});
    EXPECT_EQ(*View()->Selection(), (PixelRect{110, 90, 51, 31}));
    // Escape clears it.
    View()->setFocus();
    QTest::keyClick(View(), Qt::Key_Escape);
    EXPECT_FALSE(View()->Selection());
    EXPECT_EQ(View()->SelectionShown(), QString());
    // At double size two client pixels make one image pixel.
    w_->CmZoom();
    // Halved, client 20, 40 is pixel 10, 20 and client 119, 59 is pixel 59, 29, which gives the
    // same 50 x 10 rectangle as at natural size.
    Drag(w_.window.get(), {20, 40}, {119, 59});
    EXPECT_EQ(*View()->Selection(), (PixelRect{10, 20, 50, 10}));
    Drag(w_.window.get(), {119, 50}, {139, 50});  // the right edge, ten pixels on
    // Client x 139 falls in image column 69, and 69 - 10 + 1 = 60.
    EXPECT_EQ(*View()->Selection(), (PixelRect{10, 20, 60, 10}));
    w_->CmZoom();
    // A click outside a selection clears it too.
    Drag(w_.window.get(), {10, 10}, {40, 40});
    ASSERT_TRUE(View()->Selection());
    // Press and release at one point with no move between them: the click clears the old selection
    // and must not leave a new one of a single pixel.
    Mouse(w_.window.get(), QEvent::MouseButtonPress, {200, 200});
    Mouse(w_.window.get(), QEvent::MouseButtonRelease, {200, 200});
    EXPECT_FALSE(View()->Selection());
}

TEST_F(Regions, APressBesideTheImageStartsNothing) {
    // A selection is made first so that the press beside the image has something to clear.
    Drag(w_.window.get(), {10, 10}, {40, 40});
    ASSERT_TRUE(View()->Selection());
    // The client area is wider than the image: x 350 is beside it.
    Drag(w_.window.get(), {350, 100}, {250, 120});
    EXPECT_FALSE(View()->Selection()) << "the press clears the selection and the drag makes none";
    // From here a plain drag draws a profile line instead of a selection, and the same start
    // beside the image is tried with it.
    ASSERT_TRUE(w_->RunCommand(CM_PROFILE));
    Drag(w_.window.get(), {350, 100}, {250, 120});
    EXPECT_FALSE(View()->ProfileLine());
    Drag(w_.window.get(), {250, 100}, {350, 120});
    ASSERT_TRUE(View()->ProfileLine());
    // Only the start has to be on the image. The end at x 350 is pulled back to the last column,
    // 300 - 1 = 299, while y 120 is in range and stays.
    EXPECT_EQ(View()->ProfileLine()->second, (PixelPoint{299, 120})) << "the end is kept on the image";
}

TEST_F(Regions, TwoFiftySixAtThePointerThenCropTheTransformsRun) {
    DibImage original;
    ASSERT_TRUE(original.LoadFromFile(path_));
    EXPECT_FALSE(w_->IsCommandEnabled(CM_DFT256));
    // The command places its square around the last pointer position, so the pointer has to be
    // moved before the command runs.
    Mouse(w_.window.get(), QEvent::MouseMove, {150, 140});
    ASSERT_TRUE(w_->RunCommand(CM_SELECT256));
    ASSERT_TRUE(View()->Selection());
    // Half of 256 is taken off the pointer position: 150 - 128 = 22 and 140 - 128 = 12. The square
    // ends at column 278 and row 268, inside 300 x 280, so it needs no shifting.
    EXPECT_EQ(*View()->Selection(), (PixelRect{22, 12, 256, 256}));
    const OperationRow* crop = FindOperation("crop");
    ASSERT_NE(crop, nullptr);
    ASSERT_TRUE(w_->RunCommand(crop->command));
    EXPECT_EQ(w_.dialogs->Count(Answer::Parameters), 0u) << "Crop with a selection asks nothing";
    // CropImage works in place. From here on `original` is the expected result, no longer the
    // file's content.
    ASSERT_TRUE(CropImage(original, {22, 12, 256, 256}));
    EXPECT_TRUE(SameImages(w_->Doc().DibImage, original));
    EXPECT_FALSE(View()->Selection()) << "the selection goes with the image's old size";
    // The command was disabled at 300 x 280 and becomes available once the image is 256 x 256.
    EXPECT_TRUE(w_->IsCommandEnabled(CM_DFT256));
    EXPECT_EQ(w_->Doc().History.UndoName(), "Crop");
    ASSERT_TRUE(w_->RunCommand(CM_UNDO));
    EXPECT_EQ(w_->Doc().DibImage.Width, 300);
}

TEST_F(Regions, TwoFiftySixOnASmallImageSaysSo) {
    // One short side is enough: the height of 300 would do, but the width of 200 is below 256.
    OpenThroughDialog(w_, WritePattern(dir_ / "small.bmp", 200, 300));
    // The answer is queued before the command runs, since the message box is answered while
    // RunCommand is still busy.
    w_.dialogs->Expect(Answer::Button(ID_OK));
    ASSERT_TRUE(w_->RunCommand(CM_SELECT256));
    EXPECT_FALSE(View()->Selection());
    ASSERT_EQ(w_.dialogs->Boxes().size(), 1u);
    EXPECT_EQ(w_.dialogs->Boxes()[0].text, "The image is smaller than 256 x 256 pixels.");
}

TEST_F(Regions, CropWithoutASelectionAsksForTheRectangle) {
    // Starting from the defaults fills in whatever the test does not set. The four values differ,
    // so a swapped side or corner would show in the resulting size.
    Params values = DefaultParams(*FindOperation("crop"));
    values.Set("x", 5);
    values.Set("y", 6);
    values.Set("w", 7);
    values.Set("h", 8);
    w_.dialogs->Expect(Answer::ParametersOk({values}));
    ASSERT_TRUE(w_->RunCommand(FindOperation("crop")->command));
    EXPECT_EQ(w_->Doc().DibImage.Width, 7);
    EXPECT_EQ(w_->Doc().DibImage.Height, 8);
}

TEST_F(Regions, TheHistogramFollowsTheSelection) {
    ASSERT_TRUE(w_->RunCommand(CM_HISTOGRAM));
    HistogramWindow* h = w_->Histogram();
    ASSERT_NE(h, nullptr);
    // Works out the expected counts independently of the window. The file is loaded afresh on each
    // call because CropImage changes its image, and an empty `rect` means the whole image.
    const auto countsOf = [&](const std::optional<CropRect>& rect) {
        DibImage image;
        // EXPECT is used here because the lambda returns a value, and gtest's ASSERT macros need a
        // function returning void.
        EXPECT_TRUE(image.LoadFromFile(path_));
        if (rect) {
            EXPECT_TRUE(CropImage(image, *rect));
        }
        ImageHistograms counts;
        EXPECT_TRUE(ComputeHistograms(image, counts));
        return counts.Value;
    };
    EXPECT_EQ(h->Histograms().Value, countsOf(std::nullopt));
    Drag(w_.window.get(), {3, 4}, {42, 24});
    // Columns 3 to 42 and rows 4 to 24, ends included, make 40 x 21 = 840 pixels.
    EXPECT_EQ(h->Histograms().Value, countsOf(CropRect{3, 4, 40, 21}));
    EXPECT_EQ(h->Figures().PixelCount, 40u * 21u);
    EXPECT_EQ(h->windowTitle().toStdString(), "Histogram - Selection 3, 4  40 x 21");
    QTest::keyClick(View(), Qt::Key_Escape);
    // The open window goes back to the whole image as soon as the selection is cleared, without
    // the command being run again.
    EXPECT_EQ(h->Histograms().Value, countsOf(std::nullopt));
    EXPECT_EQ(h->windowTitle().toStdString(), "Histogram");
}

TEST_F(Regions, ImageStatisticsGivesTheSelectionsFigures) {
    w_.dialogs->Expect(Answer::Button(ID_OK));
    ASSERT_TRUE(w_->RunCommand(CM_STATISTICS));
    DibImage image;
    ASSERT_TRUE(image.LoadFromFile(path_));
    ASSERT_EQ(w_.dialogs->Boxes().size(), 1u);
    EXPECT_EQ(w_.dialogs->Boxes()[0].text, StatisticsText(image)) << "without a selection, as ever";
    Drag(w_.window.get(), {3, 4}, {42, 24});
    w_.dialogs->Expect(Answer::Button(ID_OK));
    ASSERT_TRUE(w_->RunCommand(CM_STATISTICS));
    // The crop comes after the first box was checked against the whole image. From here
    // StatisticsText(image) describes the 40 x 21 part alone.
    ASSERT_TRUE(CropImage(image, {3, 4, 40, 21}));
    ImageHistograms counts;
    ASSERT_TRUE(ComputeHistograms(image, counts));
    const std::string figures = FiguresText(Figures(counts.Value));
    ASSERT_EQ(w_.dialogs->Boxes().size(), 2u);
    // Boxes are kept in the order shown, so index 1 is the second one. The last character of
    // `figures` is cut off, as the box text ends without it.
    EXPECT_EQ(w_.dialogs->Boxes()[1].text, "Selection 3, 4  40 x 21\n" + StatisticsText(image) +
                                               "\n\nLevels (values) of the selection:\n" +
                                               figures.substr(0, figures.size() - 1));
    EXPECT_EQ(w_.dialogs->Boxes()[1].caption, "Image Statistics");
}

TEST_F(Regions, AltDragPlotsTheProfileLiveAndCopiesIt) {
    // The profile window does not exist until a line is drawn, and the first move of the Alt drag
    // below brings it up.
    EXPECT_EQ(w_->Profile(), nullptr);
    Mouse(w_.window.get(), QEvent::MouseButtonPress, {10, 20}, Qt::AltModifier);
    Mouse(w_.window.get(), QEvent::MouseMove, {30, 20}, Qt::AltModifier);
    ProfileWindow* p = w_->Profile();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isVisible());
    // The button is still down at this point. The line from x 10 to x 30 has one sample per pixel,
    // both ends counted: 21.
    EXPECT_EQ(p->Samples().size(), 21u) << "the plot follows while dragging";
    Mouse(w_.window.get(), QEvent::MouseMove, {60, 20}, Qt::AltModifier);
    Mouse(w_.window.get(), QEvent::MouseButtonRelease, {60, 20}, Qt::AltModifier);
    EXPECT_FALSE(View()->Selection()) << "a profile is no selection";
    // The expected samples come straight from the image, with no window involved, and also serve
    // for the clipboard text below.
    const auto expected = SampleProfile(w_->Doc().DibImage, {10, 20}, {60, 20}, ProfileSampling::Nearest);
    ASSERT_EQ(p->Samples().size(), 51u);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(p->Samples()[i].value, expected[i].value);
    p->CopySamples();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), ProfileText(expected));
    // The window samples the same line again by itself when the method changes, so no new drag is
    // needed.
    p->SetSampling(ProfileSampling::Bilinear);
    EXPECT_EQ(p->SamplesText().toStdString(),
              ProfileText(SampleProfile(w_->Doc().DibImage, {10, 20}, {60, 20}, ProfileSampling::Bilinear)));
    // The value under the pointer over the plot.
    ProfilePlot* plot = p->Plot();
    const int x = plot->width() / 2;
    {
        const QPointF at(x, plot->height() / 2);
        // A hover without any button, sent to the plot. The Mouse helper cannot be used, as it
        // aims at the image view and reports the left button held on a move.
        QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(plot, &move);
    }
    const int sample = plot->SampleAt(x);
    // A negative result has to stop the test here, because the value is cast to an unsigned index
    // below.
    ASSERT_GE(sample, 0);
    EXPECT_EQ(p->PointerText().toStdString(),
              "distance " + ProfileNumber(p->Samples()[static_cast<std::size_t>(sample)].distance) + "  value " +
                  ProfileNumber(p->Samples()[static_cast<std::size_t>(sample)].value));
    // The profile tool draws lines with a plain drag.
    ASSERT_TRUE(w_->RunCommand(CM_PROFILE));
    EXPECT_TRUE(View()->ProfileTool());
    Drag(w_.window.get(), {5, 5}, {5, 45});
    // The window opened by the Alt drag is reused: rows 5 to 45 give 41 samples.
    EXPECT_EQ(p->Samples().size(), 41u);
    EXPECT_FALSE(View()->Selection());
}

TEST_F(Regions, CompareShowsBeforeAndAfterAndFlips) {
    // The client area matches the image exactly, so the divider's starting place in the middle is
    // x 150.
    SetClientSize(w_.window.get(), QSize(300, 280));
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    ASSERT_TRUE(w_->RunCommand(CM_COMPARE));
    EXPECT_TRUE(w_->Action(CM_COMPARE)->isChecked());
    ASSERT_NE(View()->CompareBefore(), nullptr);
    DibImage original;
    ASSERT_TRUE(original.LoadFromFile(path_));
    EXPECT_TRUE(SameImages(*View()->CompareBefore(), original));
    const auto level = [](QRgb c) { return qRed(c); };
    const auto check = [&](bool flipped) {
        const QImage shot = View()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int divider = View()->DividerX();
        // Two points keep five pixels away from the divider on either side, so what is drawn for
        // the divider itself is not measured. The other two lie near opposite corners.
        for (const QPoint p : {QPoint(20, 30), QPoint(divider - 5, 100), QPoint(divider + 5, 100), QPoint(280, 250)}) {
            const int v = PixelIndex(original, p.x(), p.y());
            // The image before is on the left unless flipped. At x 20 with the divider at 150, the
            // level is v when not flipped and 255 - v, the negated level, when flipped.
            const bool beforeSide = (p.x() < divider) != flipped;
            EXPECT_EQ(level(shot.pixel(p)), beforeSide ? v : 255 - v) << p.x() << "," << p.y() << " flipped " << flipped;
        }
    };
    EXPECT_EQ(View()->DividerX(), 150);
    check(false);
    View()->setFocus();
    QTest::keyClick(View(), Qt::Key_Space);
    EXPECT_TRUE(View()->CompareFlipped());
    check(true);
    // The divider is dragged; at double size it stays at the same share.
    Drag(w_.window.get(), {150, 100}, {60, 100});
    EXPECT_DOUBLE_EQ(View()->Divider(), 60.0 / 300.0);
    check(true);
    w_->CmZoom();
    // The divider is kept as a share of the image width: 60 / 300 = 0.2, and 0.2 of the 600 pixels
    // at double size is 120.
    EXPECT_EQ(View()->DividerX(), 120);
    ASSERT_TRUE(w_->RunCommand(CM_COMPARE));
    EXPECT_EQ(View()->CompareBefore(), nullptr);
}

// Before: as Last Saved shows the content as last opened or saved, where
// the document holds it (the undo history's copy or the image itself, never
// a copy of its own); the status line names the sides; the choice is kept
// between runs.
TEST_F(Regions, CompareWithTheLastStepOrAsLastSaved) {
    SetClientSize(w_.window.get(), QSize(300, 280));
    DibImage original;
    ASSERT_TRUE(original.LoadFromFile(path_));
    Document& doc = w_->Doc();
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    ASSERT_TRUE(w_->RunCommand(CM_COMPARE));
    EXPECT_TRUE(w_->Action(CM_COMPARESTEP)->isChecked());
    EXPECT_FALSE(w_->Action(CM_COMPARESAVED)->isChecked());
    // Addresses are compared here, not pixels: the view must point at the history's own image
    // rather than at a copy.
    EXPECT_EQ(View()->CompareBefore(), doc.History.UndoState());
    EXPECT_EQ(View()->CompareShown().toStdString(), "Before Negate | Now");
    // Two steps on: the last step's image before, or the file as opened.
    ASSERT_TRUE(w_->RunCommand(CM_LOWPASS));
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    // The address is remembered to show that the next command really switches to another image.
    const DibImage* step = View()->CompareBefore();
    EXPECT_EQ(step, doc.History.UndoState());
    ASSERT_TRUE(w_->RunCommand(CM_COMPARESAVED));
    EXPECT_TRUE(w_->CompareWithSaved());
    EXPECT_TRUE(w_->Action(CM_COMPARESAVED)->isChecked());
    EXPECT_FALSE(w_->Action(CM_COMPARESTEP)->isChecked());
    ASSERT_NE(View()->CompareBefore(), nullptr);
    EXPECT_NE(View()->CompareBefore(), step);
    EXPECT_EQ(View()->CompareBefore(), doc.SavedImage());
    EXPECT_TRUE(SameImages(*View()->CompareBefore(), original));
    EXPECT_EQ(View()->CompareShown().toStdString(), "As opened | Now");
    const QImage shot = View()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(qRed(shot.pixel(20, 30)), PixelIndex(original, 20, 30));
    View()->setFocus();
    QTest::keyClick(View(), Qt::Key_Space);
    EXPECT_EQ(View()->CompareShown().toStdString(), "Now | As opened");
    // A second Space puts the saved side back on the left, which the later captions and pixel
    // checks count on.
    QTest::keyClick(View(), Qt::Key_Space);
    // Saved: the image itself is the content saved; a step later, the
    // history's copy of it.
    ASSERT_TRUE(doc.Save() == SaveOutcome::Written);
    EXPECT_EQ(View()->CompareBefore(), &doc.DibImage);
    EXPECT_EQ(View()->CompareShown().toStdString(), "As last saved | Now");
    // Saving has overwritten the opened file, so `original` no longer matches it. The new content
    // is read back as the reference for the rest of the test.
    DibImage saved;
    ASSERT_TRUE(saved.LoadFromFile(path_));
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    EXPECT_EQ(View()->CompareBefore(), doc.History.UndoState());
    EXPECT_TRUE(SameImages(*View()->CompareBefore(), saved));
    const QImage after = View()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Both points are in the left half, where the saved side is shown.
    for (const QPoint p : {QPoint(20, 30), QPoint(140, 200)})
        EXPECT_EQ(qRed(after.pixel(p)), PixelIndex(saved, p.x(), p.y())) << p.x() << "," << p.y();
    // Undone back to it, and beyond: the saved content where it is held.
    ASSERT_TRUE(w_->RunCommand(CM_UNDO));
    EXPECT_EQ(View()->CompareBefore(), &doc.DibImage);
    // The image is now one step older than the save, and the saved content can still be reached by
    // redo.
    ASSERT_TRUE(w_->RunCommand(CM_UNDO));
    ASSERT_NE(View()->CompareBefore(), nullptr);
    EXPECT_NE(View()->CompareBefore(), &doc.DibImage);
    EXPECT_TRUE(SameImages(*View()->CompareBefore(), saved));
    // No longer held (a new step drops what could be redone): read from
    // the file.
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    // This Negate repeats the step that led to the save, yet the document does not count the
    // result as the saved image: equal pixels do not make it the saved state.
    EXPECT_EQ(doc.SavedImage(), nullptr);
    ASSERT_NE(View()->CompareBefore(), nullptr);
    EXPECT_TRUE(SameImages(*View()->CompareBefore(), saved));
    EXPECT_EQ(View()->CompareShown().toStdString(), "As last saved | Now");
    // Back to the last step; the choice outlives the window.
    ASSERT_TRUE(w_->RunCommand(CM_COMPARESAVED));
    {
        // A second window made while the first is still open picks up the stored choice. Running
        // the command once more above did not switch it off.
        ScriptedWindow next;
        EXPECT_TRUE(next->CompareWithSaved());
        EXPECT_TRUE(next->Action(CM_COMPARESAVED)->isChecked());
    }
    ASSERT_TRUE(w_->RunCommand(CM_COMPARESTEP));
    EXPECT_EQ(View()->CompareBefore(), doc.History.UndoState());
    EXPECT_EQ(View()->CompareShown().toStdString(), "Before Negate | Now");
    ScriptedWindow later;
    EXPECT_FALSE(later->CompareWithSaved());
    ASSERT_TRUE(w_->RunCommand(CM_COMPARE));
    // Running Compare again ends the comparison and empties the status text.
    EXPECT_EQ(View()->CompareShown().toStdString(), "");
}

TEST_F(Regions, CopyAsCommandPutsTheStepsOnTheClipboard) {
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    Drag(w_.window.get(), {10, 20}, {59, 29});
    ASSERT_TRUE(w_->RunCommand(FindOperation("crop")->command));
    ASSERT_TRUE(w_->RunCommand(CM_LOWPASS));
    ASSERT_TRUE(w_->RunCommand(CM_COPYCOMMAND));
    // The suggested output stands beside the input, with the extension cut off and a new ending:
    // p.bmp becomes p-steps.bmp.
    const std::string stem = path_.substr(0, path_.rfind('.'));
    // The steps appear in the order they were run. Crop is written with the rectangle that came
    // from the selection, and Lowpass with its form, though neither was typed in.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "tessoral-cli apply " + ShellWord(path_) + " " + ShellWord(stem + "-steps.bmp") +
                  " negate crop:x=10,y=20,w=50,h=10 lowpass:form=classic");
    EXPECT_TRUE(w_.dialogs->Boxes().empty());
    // Back beyond the saved file: the program says why.
    ASSERT_TRUE(w_->Doc().Save() == SaveOutcome::Written);
    // The saved file already contains the Lowpass, so no list of steps applied to that file leads
    // to the image as it is after the undo.
    ASSERT_TRUE(w_->RunCommand(CM_UNDO));
    w_.dialogs->Expect(Answer::Button(ID_OK));
    ASSERT_TRUE(w_->RunCommand(CM_COPYCOMMAND));
    ASSERT_EQ(w_.dialogs->Boxes().size(), 1u);
    EXPECT_EQ(w_.dialogs->Boxes()[0].caption, "Copy as Command");
    EXPECT_NE(w_.dialogs->Boxes()[0].text.find("Undo Lowpass"), std::string::npos);
}

}  // namespace
}  // namespace tessoral::testing
