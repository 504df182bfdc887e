// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and Redo on a real main window with real files: the exact bytes they
// give back, ImageModified, the item texts and enabling, the keys, which
// commands are steps, and the Textbook Filters setting.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <vector>

#include "ops/Convolve3x3.h"
#include "ops/Kernels.h"
#include "ops/TextbookFilter.h"
#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

// Copies the whole pixel buffer, so a snapshot taken before a command stays fixed while later
// commands change the image. The comparison covers pixel bytes only; a test that cares about the
// colour table, size or depth has to check them separately.
std::vector<std::uint8_t> Pixels(const DibImage& image) {
    return {image.Pixels.data(), image.Pixels.data() + image.Pixels.size()};
}

// The text holds the label and the key hint in one string, split by a tab, so the expected strings
// below must contain both.
std::string Text(const ScriptedWindow& w, int id) { return w->Action(id)->text().toStdString(); }

// Each test starts from a freshly opened 37 x 29 image. The window is declared after the directory
// and is therefore destroyed before it, while the image file still exists.
class Undo : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = WriteImage(dir_ / "g.bmp", 37, 29);
        OpenThroughDialog(w_, path_);
        opened_ = Pixels(w_->Doc().DibImage);
        // Opening went through a dialog that is on record. Without this clearing, a test that
        // expects no dialogs at all would fail on the one from the setup.
        w_.dialogs->calls.clear();
    }
    TempDir dir_;
    ScriptedWindow w_;
    std::string path_;
    std::vector<std::uint8_t> opened_;
};

// ImageModified is judged by content, not by the number of commands run: one undo of two leaves a
// changed image, the second reaches the opened pixels and clears the flag, and with it Save is
// disabled.
TEST_F(Undo, NegateLowpassUndoUndoGivesTheOpenedPixelsAndExitAsksNothing) {
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    ASSERT_TRUE(w_->RunCommand(CM_LOWPASS));
    const auto filtered = Pixels(w_->Doc().DibImage);
    EXPECT_EQ(Text(w_, CM_UNDO), "&Undo Lowpass\tAlt-Backspace");
    ASSERT_TRUE(w_->RunCommand(CM_UNDO));
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_EQ(Text(w_, CM_UNDO), "&Undo Negate\tAlt-Backspace");
    EXPECT_EQ(Text(w_, CM_REDO), "&Redo Lowpass\tCtrl-Y");
    ASSERT_TRUE(w_->RunCommand(CM_UNDO));
    EXPECT_EQ(Pixels(w_->Doc().DibImage), opened_);
    EXPECT_FALSE(w_->Doc().ImageModified);
    EXPECT_FALSE(w_->IsCommandEnabled(CM_UNDO));
    EXPECT_FALSE(w_->IsCommandEnabled(CM_SAVE));
    EXPECT_EQ(Text(w_, CM_UNDO), "&Undo\tAlt-Backspace");
    // Redo names the step that would come next. After both undos that is Negate, the first one
    // made, while after one undo it was Lowpass.
    EXPECT_EQ(Text(w_, CM_REDO), "&Redo Negate\tCtrl-Y");

    // Redo twice brings the lowpassed pixels back, changed again.
    ASSERT_TRUE(w_->RunCommand(CM_REDO));
    ASSERT_TRUE(w_->RunCommand(CM_REDO));
    EXPECT_EQ(Pixels(w_->Doc().DibImage), filtered);
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_FALSE(w_->IsCommandEnabled(CM_REDO));

    // Both steps are taken back again so that the exit below meets an image equal to its file and
    // has no reason to ask about saving.
    ASSERT_TRUE(w_->RunCommand(CM_UNDO));
    ASSERT_TRUE(w_->RunCommand(CM_UNDO));
    // Exit is run inside a message loop because its result is the loop's return code, here 0.
    EXPECT_EQ(RunInMessageLoop(w_.window.get(), [&] { w_->RunCommand(CM_EXIT); }), 0);
    EXPECT_TRUE(w_.dialogs->calls.empty());
}

// Every case does a command, an undo and a redo. The redo leaves the change in place, so each case
// works on the result of the one before, and the pixels to return to are taken anew each time.
TEST_F(Undo, EveryPixelCommandIsAStepNamedAfterItsItem) {
    struct Case {
        int id;
        const char* name;
        std::vector<Answer> answers;
    };
    // The braces zero every entry, so the transfer has a single non-zero element, the first.
    BitplaneTransfer plane128{};
    plane128[0] = 1;
    const Case cases[] = {
        {CM_NEGATE, "Negate", {}},
        {CM_BITPLANE, "Bitplane Slicing", {Answer::BitplaneOk(plane128)}},
        {CM_GRAYSLICE, "Gray Level Slicing", {Answer::SliceOk({"0", "200", "7", ""})}},
        {CM_LOWPASS, "Lowpass", {}},
        {CM_HIGHPASS, "Highpass", {}},
        {CM_HIGHBOOST, "High Boost", {}},
        {CM_VERTICAL, "Vertical", {}},
        {CM_HORIZONTAL, "Horizontal", {}},
        {CM_SLOPEUP, "Slope Up", {}},
        {CM_SLOPEDOWN, "Slope Down", {}},
    };
    for (const Case& c : cases) {
        const auto before = Pixels(w_->Doc().DibImage);
        // Answers have to be queued before the command, which asks for them while it runs.
        // Commands without a dialog have an empty list and queue nothing.
        for (const Answer& a : c.answers) w_.dialogs->Expect(a);
        ASSERT_TRUE(w_->RunCommand(c.id)) << c.name;
        // Makes sure the command really altered the pixels. If it had not, the comparison after
        // the undo would hold even with an undo that does nothing.
        ASSERT_NE(Pixels(w_->Doc().DibImage), before) << c.name;
        EXPECT_EQ(Text(w_, CM_UNDO), std::string("&Undo ") + c.name + "\tAlt-Backspace");
        ASSERT_TRUE(w_->RunCommand(CM_UNDO)) << c.name;
        EXPECT_EQ(Pixels(w_->Doc().DibImage), before) << c.name;
        ASSERT_TRUE(w_->RunCommand(CM_REDO)) << c.name;
    }
    w_.ExpectAllAnswered();
}

// Uses a window of its own with a 256 x 256 image, since the transforms are not available for the
// fixture's 37 x 29 one. Each transform is undone before the next, so all three are compared with
// the same opened pixels.
TEST_F(Undo, TransformsAreSteps) {
    TempDir dir;
    ScriptedWindow w;
    OpenThroughDialog(w, WriteImage(dir / "s.bmp", 256, 256));
    const auto opened = Pixels(w->Doc().DibImage);
    for (const auto& [id, name] : std::vector<std::pair<int, std::string>>{
             {CM_DCT8X8, "Discrete Cosine 8 x 8"}, {CM_DFT8X8, "Discrete Fourier 8 x 8"},
             {CM_DFT256, "Discrete Fourier 256 x 256"}}) {
        // One Yes per transform, because the confirmation is asked on every run.
        w.dialogs->Expect(Answer::Button(ID_YES));
        ASSERT_TRUE(w->RunCommand(id));
        // The step carries the menu item's name, such as "Discrete Cosine 8 x 8", which differs
        // from the caption of the confirmation box.
        EXPECT_EQ(Text(w, CM_UNDO), "&Undo " + name + "\tAlt-Backspace");
        ASSERT_TRUE(w->RunCommand(CM_UNDO));
        EXPECT_EQ(Pixels(w->Doc().DibImage), opened) << name;
        EXPECT_FALSE(w->Doc().ImageModified) << name;
    }
}

// A dialog cancelled or a transform declined changes nothing and leaves no
// step; the step that could be redone stays.
TEST_F(Undo, CommandsThatChangeNothingLeaveNoStep) {
    // Negate followed by Undo leaves exactly one step to redo and none to undo, so a step wrongly
    // recorded by a cancelled dialog would show in both items.
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    ASSERT_TRUE(w_->RunCommand(CM_UNDO));
    w_.dialogs->Expect(Answer::DialogCancel(Answer::Bitplane));
    w_.dialogs->Expect(Answer::DialogCancel(Answer::Slice));
    // RunCommand returns true even though the dialog is cancelled, so its result does not tell
    // whether the image changed.
    ASSERT_TRUE(w_->RunCommand(CM_BITPLANE));
    ASSERT_TRUE(w_->RunCommand(CM_GRAYSLICE));
    EXPECT_FALSE(w_->IsCommandEnabled(CM_UNDO));
    EXPECT_EQ(Text(w_, CM_REDO), "&Redo Negate\tCtrl-Y");
    EXPECT_FALSE(w_->Doc().ImageModified);
    w_.ExpectAllAnswered();
}

// The history becomes opened, negated, reverted. Revert clears ImageModified yet is itself a step,
// so one undo gives the negated pixels and sets the flag again, and a second undo gives the opened
// ones.
TEST_F(Undo, RevertIsAStepAndGivesBackTheSavedContent) {
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    const auto negated = Pixels(w_->Doc().DibImage);
    ASSERT_TRUE(w_->RunCommand(CM_REVERT));
    EXPECT_FALSE(w_->Doc().ImageModified);
    EXPECT_EQ(Text(w_, CM_UNDO), "&Undo Revert to saved\tAlt-Backspace");
    ASSERT_TRUE(w_->RunCommand(CM_UNDO));
    EXPECT_EQ(Pixels(w_->Doc().DibImage), negated);
    EXPECT_TRUE(w_->Doc().ImageModified);
    ASSERT_TRUE(w_->RunCommand(CM_UNDO));
    EXPECT_EQ(Pixels(w_->Doc().DibImage), opened_);
    EXPECT_FALSE(w_->Doc().ImageModified);
    ASSERT_TRUE(w_->RunCommand(CM_REDO));
    ASSERT_TRUE(w_->RunCommand(CM_REDO));
    EXPECT_EQ(Pixels(w_->Doc().DibImage), opened_);
    EXPECT_FALSE(w_->Doc().ImageModified);
    // Revert of an unchanged image changes nothing and is no step.
    ASSERT_TRUE(w_->RunCommand(CM_REVERT));
    EXPECT_EQ(Text(w_, CM_UNDO), "&Undo Revert to saved\tAlt-Backspace");
    // The item text alone could not tell a second Revert step from the first, as both have the
    // same name. Reaching the negated pixels with a single undo shows that only one was recorded.
    ASSERT_TRUE(w_->RunCommand(CM_UNDO));
    EXPECT_EQ(Pixels(w_->Doc().DibImage), negated);
}

// Saving keeps the steps but makes the negated pixels the unchanged content. Undo then leads away
// from the file and sets ImageModified, and Redo leads back to it and clears the flag.
TEST_F(Undo, SaveMovesTheContentThatCountsAsUnchanged) {
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    ASSERT_TRUE(w_->RunCommand(CM_SAVE));
    EXPECT_FALSE(w_->Doc().ImageModified);
    ASSERT_TRUE(w_->RunCommand(CM_UNDO));
    EXPECT_EQ(Pixels(w_->Doc().DibImage), opened_);
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_TRUE(w_->IsCommandEnabled(CM_SAVE));
    ASSERT_TRUE(w_->RunCommand(CM_REDO));
    EXPECT_FALSE(w_->Doc().ImageModified);
}

// Two Negates and one Undo leave one step in each direction and a changed image, so the open has
// both lists to drop and a save question to ask.
TEST_F(Undo, OpenStartsANewHistory) {
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    ASSERT_TRUE(w_->RunCommand(CM_UNDO));
    ASSERT_TRUE(w_->IsCommandEnabled(CM_UNDO));
    ASSERT_TRUE(w_->IsCommandEnabled(CM_REDO));
    w_.dialogs->Expect(Answer::Button(ID_NO));  // the changed image is not saved
    OpenThroughDialog(w_, WriteImage(dir_ / "other.bmp", 20, 10));
    EXPECT_FALSE(w_->IsCommandEnabled(CM_UNDO));
    EXPECT_FALSE(w_->IsCommandEnabled(CM_REDO));
    EXPECT_EQ(Text(w_, CM_UNDO), "&Undo\tAlt-Backspace");
    EXPECT_EQ(Text(w_, CM_REDO), "&Redo\tCtrl-Y");
    // Checks that the old steps no longer take up space in the history, beyond their items being
    // disabled.
    EXPECT_EQ(w_->Doc().History.Bytes(), 0u);
}

// The flags follow the image as Open sets them: the file replaced by a
// 24-bit image, Revert reads it, undo gives the gray image back.
TEST_F(Undo, FlagsFollowTheImageAfterUndo) {
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    const auto negated = Pixels(w_->Doc().DibImage);
    // Overwrites the opened file on disk. Revert reads the same path again, so this one step
    // changes width, height, depth and the gray flag together, and Undo has to restore all of them
    // with the pixels.
    WriteImage(path_, 50, 40, 24);
    ASSERT_TRUE(w_->RunCommand(CM_REVERT));
    ASSERT_FALSE(w_->Doc().GrayImage);
    ASSERT_EQ(w_->Doc().ImageWidth, 50);
    ASSERT_TRUE(w_->RunCommand(CM_UNDO));
    EXPECT_TRUE(w_->Doc().GrayImage);
    EXPECT_EQ(w_->Doc().ImageWidth, 37);
    EXPECT_EQ(w_->Doc().ImageHeight, 29);
    EXPECT_EQ(w_->Doc().DibImage.BitsPerPixel(), 8);
    EXPECT_EQ(Pixels(w_->Doc().DibImage), negated);
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_TRUE(w_->IsCommandEnabled(CM_NEGATE));
    ASSERT_TRUE(w_->RunCommand(CM_REDO));
    EXPECT_FALSE(w_->Doc().GrayImage);
    EXPECT_EQ(w_->Doc().DibImage.BitsPerPixel(), 24);
    // The redone image equals what Revert read from the file, so it counts as unchanged although
    // it differs from the image first opened.
    EXPECT_FALSE(w_->Doc().ImageModified);
}

// The title's notice follows the colour table through every way back: an
// 8-bit image of bright colours says so, Convert to Gray takes the notice
// away, and Undo, Redo and Revert give the title of the image then held.
TEST(UndoTitle, TheColourIndicesNoticeFollowsConvertToGrayBackAndForth) {
    TempDir dir;
    ScriptedWindow w;
    const std::string path = dir / "bright.bmp";
    // Entry i is 0xFF0000 | i, for example 0xFF0005 for i = 5. One component is 255 and another 0
    // in every entry, so none of the colours is gray.
    WriteBytes(path, BmpBuilder(30, 20, 8).Colours([](std::uint32_t i) { return 0xFF0000u | i; }).Build());
    const std::string plain = "Tessoral - bright.bmp";
    const std::string notice = plain + " (colour indices, not gray levels: Process > Convert to Gray)";
    const auto title = [&] { return w->windowTitle().toStdString(); };
    OpenThroughDialog(w, path);
    ASSERT_EQ(title(), notice);
    ASSERT_TRUE(w->RunCommand(CM_CONVERTGRAY));
    EXPECT_EQ(title(), plain);
    ASSERT_TRUE(w->RunCommand(CM_UNDO));
    EXPECT_EQ(title(), notice);
    ASSERT_TRUE(w->RunCommand(CM_REDO));
    EXPECT_EQ(title(), plain);
    // The file still holds the bright colour table, so reading it again brings the notice back.
    ASSERT_TRUE(w->RunCommand(CM_REVERT));
    EXPECT_EQ(title(), notice);
    ASSERT_TRUE(w->RunCommand(CM_UNDO));  // Revert taken back
    EXPECT_EQ(title(), plain);
    w.ExpectAllAnswered();
}

TEST_F(Undo, KeysRunUndoAndRedo) {
    w_.window->show();
    // Key shortcuts reach the actions only in an active window, so the test waits for activation
    // before it sends any key.
    w_.window->activateWindow();
    QApplication::setActiveWindow(w_.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w_.window.get()));
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    const auto negated = Pixels(w_->Doc().DibImage);
    QTest::keyClick(w_.window.get(), Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(Pixels(w_->Doc().DibImage), opened_);
    QTest::keyClick(w_.window.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Pixels(w_->Doc().DibImage), negated);
    QTest::keyClick(w_.window.get(), Qt::Key_Backspace, Qt::AltModifier);
    // Alt-Shift-Backspace is a second key for Redo beside Ctrl-Y. The Alt-Backspace just before it
    // provides the step to redo.
    QTest::keyClick(w_.window.get(), Qt::Key_Backspace, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(Pixels(w_->Doc().DibImage), negated);
    // Backspace alone is still Highpass.
    QSignalSpy highpass(w_->Action(CM_HIGHPASS), &QAction::triggered);
    // Both spies are made after the earlier key presses, so their counts cover only the plain
    // Backspace that follows.
    QSignalSpy undo(w_->Action(CM_UNDO), &QAction::triggered);
    QTest::keyClick(w_.window.get(), Qt::Key_Backspace);
    EXPECT_EQ(highpass.count(), 1);
    EXPECT_EQ(undo.count(), 0);
}

TEST_F(Undo, TheHistoryItemsSitInTheirOwnMenuAfterFile) {
    // The menus of the layout come first, in their order; menus that only
    // operations of the table name follow them.
    const QList<QAction*> bar = w_->menuBar()->actions();
    // Only a lower bound, since further menus may follow the seven named here. The Edit menu below
    // is checked for its exact size, separators included.
    ASSERT_GE(bar.size(), 7);
    const char* titles[] = {"&File", "E&dit", "&Process", "&Transform", "Filte&r", "&Edge Detection", "&Info"};
    for (int m = 0; m < 7; ++m) EXPECT_EQ(bar[m]->text().toStdString(), titles[m]);
    const QList<QAction*> edit = w_->Menu(kEditMenu)->actions();
    // Undo and Redo first; the selection and the steps as a command after
    // them, and the keys setting last.
    ASSERT_EQ(edit.size(), 7);
    EXPECT_EQ(edit[0], w_->Action(CM_UNDO));
    EXPECT_EQ(edit[1], w_->Action(CM_REDO));
    EXPECT_TRUE(edit[2]->isSeparator());
    EXPECT_EQ(edit[3], w_->Action(CM_SELECT256));
    EXPECT_EQ(edit[4], w_->Action(CM_COPYCOMMAND));
    EXPECT_TRUE(edit[5]->isSeparator());
    EXPECT_EQ(edit[6], w_->Action(CM_STANDARDKEYS));
}

// ---------------------------------------------------------- Textbook Filters

TEST(TextbookFilters, OffByDefaultCheckableAndUsedByTheSevenCommands) {
    TempDir dir;
    ScriptedWindow w;
    QAction* item = w->Action(CM_TEXTBOOK);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    EXPECT_TRUE(w->IsCommandEnabled(CM_TEXTBOOK));
    EXPECT_EQ(item->text().toStdString(), "&Textbook Filters");

    // A flat image of 128: with the setting on, Highpass gives 0 inside the ring.
    const std::string flat = dir / "flat.bmp";
    WriteBytes(flat, BmpBuilder(9, 7, 8).Pixels([](int, int) { return 128u; }).Build());
    OpenThroughDialog(w, flat);
    // Triggering a checkable action toggles it, and the window's TextbookFilters field must follow
    // the check mark.
    item->trigger();
    EXPECT_TRUE(w->TextbookFilters);
    EXPECT_TRUE(item->isChecked());
    ASSERT_TRUE(w->RunCommand(CM_HIGHPASS));
    // The outermost ring keeps its 128, and the 7 x 5 pixels inside become 0. Rows are addressed
    // through RowLength because a stored row can be longer than the 9 pixels it shows.
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 9; ++c)
            EXPECT_EQ(w->Doc().DibImage.Pixels.data()[r * w->Doc().DibImage.RowLength() + c],
                      r == 0 || r == 6 || c == 0 || c == 8 ? 128 : 0);

    // Off again: the classic results, byte for byte.
    item->trigger();
    EXPECT_FALSE(w->TextbookFilters);
    EXPECT_FALSE(item->isChecked());
    const struct {
        int id;
        Kernel3x3 weights;
    } seven[] = {{CM_LOWPASS, kLowpass},     {CM_HIGHPASS, kHighpass},     {CM_HIGHBOOST, kHighBoost},
                 {CM_VERTICAL, kVertical},   {CM_HORIZONTAL, kHorizontal}, {CM_SLOPEUP, kSlopeUp},
                 {CM_SLOPEDOWN, kSlopeDown}};
    for (const bool textbook : {false, true}) {
        // Sets the field directly, without the menu item; the commands must go by its value when
        // they run.
        w->TextbookFilters = textbook;
        for (const auto& f : seven) {
            // The filter of the previous round, or the Highpass above in the first one, left the
            // image changed, so opening the next file asks about saving. The answer is queued only
            // if that question will come.
            if (w->Doc().ImageModified) w.dialogs->Expect(Answer::Button(ID_NO));  // the changed image is not saved
            // The same image is opened anew for each of the 14 runs, so no filter works on
            // another's output.
            OpenThroughDialog(w, WriteImage(dir / "g.bmp", 41, 23));
            // A second copy loaded straight from the file is filtered by calling the convolution
            // itself, which gives the expected pixels independently of the window and its command.
            DibImage reference;
            ASSERT_TRUE(reference.LoadFromFile(dir / "g.bmp"));
            if (textbook) {
                ConvolveTextbook(reference, f.weights);
            } else {
                Convolve3x3(reference, f.weights);
            }
            ASSERT_TRUE(w->RunCommand(f.id));
            EXPECT_EQ(Pixels(w->Doc().DibImage), Pixels(reference)) << f.id << (textbook ? " textbook" : " classic");
        }
    }
}

}  // namespace
}  // namespace tessoral::testing
