// SPDX-License-Identifier: GPL-3.0-or-later
// The undo history's bookkeeping on small images held in memory: the bytes
// undo and redo give back, the names of the steps, which content counts as
// saved, and the memory budget.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "document/UndoHistory.h"
#include "ops/Convolve3x3.h"
#include "ops/PointOps.h"
#include "support/HeldImage.h"

namespace tessoral {
namespace {

// These tests drive an UndoHistory over small 8-bit images, checking after each move the pixels,
// the step names or the saved flag. Each test fills an image with Hold or HoldGray8, and the
// history tests call Clear before the first step, so the history starts at the opened content.
// Step then captures the image, changes it and records the captured state, which Undo later puts
// back into the same image. The history and the image must move together, as Undo and Redo write
// into the image they are given.
std::vector<std::uint8_t> Pixels(const DibImage& image) {
    return {image.Pixels.data(), image.Pixels.data() + image.Pixels.size()};
}

// An ASSERT in a helper returns from the helper alone, so after a failure here the calling test
// still runs on.
void Hold(DibImage& image, int width, int height, std::uint8_t value) {
    ASSERT_TRUE(testing::HoldGray8(image, width, height, [value](int, int) { return value; }, 0));
}

// Runs `change` on the image as a recorded step named `name`.
template <class F>
void Step(UndoHistory& history, DibImage& image, const std::string& name, F change, bool resultIsSaved = false) {
    // The capture must come before the change: the history is given the state to go back to, not
    // the result. If the capture fails, neither the change nor the record happens.
    ImageState before;
    ASSERT_TRUE(CaptureImage(image, before));
    change(image);
    history.Record(name, std::move(before), resultIsSaved);
}

TEST(UndoHistory, UndoAndRedoGiveBackTheExactBytes) {
    DibImage image;
    // The values vary along rows and columns, so a shifted or swapped byte shows: row 2, column 3
    // holds (194 + 183) % 256 = 121.
    ASSERT_TRUE(testing::HoldGray8(image, 7, 6, [](int r, int c) { return static_cast<std::uint8_t>((r * 97 + c * 61) % 256); }, 0));
    UndoHistory history(1 << 20);
    history.Clear();
    const auto opened = Pixels(image);
    Step(history, image, "Negate", Negate);
    const auto negated = Pixels(image);
    Step(history, image, "Lowpass", [](DibImage& im) { Convolve3x3(im, {1, 1, 1, 1, 1, 1, 1, 1, 1}); });
    const auto filtered = Pixels(image);
    // If the filter left the pixels alone, the comparisons below could not tell one undo from
    // none.
    ASSERT_NE(negated, filtered);

    EXPECT_EQ(history.UndoName(), "Lowpass");
    EXPECT_EQ(history.RedoName(), "");
    ASSERT_TRUE(history.Undo(image));
    EXPECT_EQ(Pixels(image), negated);
    EXPECT_EQ(history.UndoName(), "Negate");
    EXPECT_EQ(history.RedoName(), "Lowpass");
    ASSERT_TRUE(history.Undo(image));
    EXPECT_EQ(Pixels(image), opened);
    EXPECT_FALSE(history.CanUndo());
    // An undo with nothing left returns false and must leave the pixels as they were.
    EXPECT_FALSE(history.Undo(image));
    EXPECT_EQ(Pixels(image), opened);

    ASSERT_TRUE(history.Redo(image));
    ASSERT_TRUE(history.Redo(image));
    EXPECT_EQ(Pixels(image), filtered);
    EXPECT_FALSE(history.Redo(image));
}

// A step may change the header and colour table too (Convert to Gray makes
// an 8-bit image of a 24-bit one): undo gives all of it back.
TEST(UndoHistory, HeaderColourTableAndSizeComeBack) {
    DibImage image;
    Hold(image, 6, 4, 9);
    image.ColourTable[4] = 77;
    UndoHistory history(1 << 20);
    history.Clear();
    const auto header = image.Header;
    const auto table = image.ColourTable;
    Step(history, image, "Replace", [](DibImage& im) { Hold(im, 3, 2, 1); });
    ASSERT_EQ(image.Width, 3);
    ASSERT_TRUE(history.Undo(image));
    EXPECT_EQ(image.Width, 6);
    EXPECT_EQ(image.Height, 4);
    EXPECT_EQ(image.Header, header);
    EXPECT_EQ(image.ColourTable, table);
    EXPECT_EQ(image.ColourCount, 256);
    // Rows are stepped by RowLength, not Width, because 6 one-byte pixels are padded to 8 bytes in
    // a DIB.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) EXPECT_EQ(image.Pixels.data()[r * image.RowLength() + c], 9);
}

TEST(UndoHistory, ANewStepDropsWhatCouldBeRedone) {
    DibImage image;
    Hold(image, 4, 4, 10);
    UndoHistory history(1 << 20);
    history.Clear();
    Step(history, image, "Negate", Negate);
    ASSERT_TRUE(history.Undo(image));
    ASSERT_TRUE(history.CanRedo());
    // Only the name differs from the undone step, so this shows that recording drops the redo side
    // even when the same operation is repeated.
    Step(history, image, "Highpass", Negate);
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(history.UndoSteps(), 1u);
    // One captured state remains in the count; the state held for the dropped redo no longer adds
    // to it.
    EXPECT_EQ(history.Bytes(), image.Header.size() + image.ColourTable.size() + image.Pixels.size());
}

// Which content counts as the one last opened or saved, through a table of
// moves: each row is a move and whether the image is then at the saved
// content.
TEST(UndoHistory, SavedContentFollowsOpenSaveRevertUndoAndRedo) {
    enum Move { Change, Undo, Redo, Save, Revert };
    struct Case {
        const char* name;
        std::vector<std::pair<Move, bool>> moves;
    };
    // In the revert row the first pixel goes 50, 51, 50, then back through 51 to 50 and forward
    // again. Two places in one history, the opened content and the reverted one, thus both count
    // as saved.
    const Case cases[] = {
        {"change then undo returns to the opened pixels", {{Change, false}, {Undo, true}, {Redo, false}}},
        {"two changes, two undos", {{Change, false}, {Change, false}, {Undo, false}, {Undo, true}, {Redo, false},
                                    {Redo, false}}},
        {"saved after a change", {{Change, false}, {Save, true}, {Undo, false}, {Redo, true}, {Change, false},
                                  {Undo, true}}},
        {"revert gives the saved content back", {{Change, false}, {Revert, true}, {Undo, false}, {Undo, true},
                                                  {Redo, false}, {Redo, true}}},
        {"after a save, the opened pixels are no longer the saved ones",
         {{Change, false}, {Change, false}, {Undo, false}, {Save, true}, {Undo, false}, {Redo, true}, {Redo, false}}},
        {"a new step after undo makes a new content", {{Change, false}, {Undo, true}, {Change, false}}},
    };
    for (const Case& c : cases) {
        DibImage image;
        Hold(image, 4, 3, 50);
        UndoHistory history(1 << 20);
        history.Clear();
        EXPECT_TRUE(history.AtSaved()) << c.name;
        int n = 0;
        for (const auto& [move, saved] : c.moves) {
            switch (move) {
            // AtSaved takes no image, so its answer rests on the recorded moves and not on
            // comparing pixels.
            case Change: Step(history, image, "Step", [](DibImage& im) { ++im.Pixels.data()[0]; }); break;
            case Undo: ASSERT_TRUE(history.Undo(image)) << c.name; break;
            case Redo: ASSERT_TRUE(history.Redo(image)) << c.name; break;
            case Save: history.MarkSaved(); break;
            // The 50 is the value Hold filled in, which is the saved content only because no row
            // saves before it reverts.
            case Revert: Step(history, image, "Revert to saved", [](DibImage& im) { im.Pixels.data()[0] = 50; }, true); break;
            }
            EXPECT_EQ(history.AtSaved(), saved) << c.name << ", move " << n;
            ++n;
        }
    }
}

TEST(UndoHistory, OldestStepsGoFirstWithinTheBudget) {
    DibImage image;
    Hold(image, 100, 10, 0);  // 1000 pixel bytes, 40 + 1024 of header and table
    const std::size_t one = 1000 + 40 + 1024;
    // Each step holds one full state of 2064 bytes, so the budget of 6192 fits exactly three,
    // while five would need 10320.
    UndoHistory history(3 * one);
    history.Clear();
    for (int k = 1; k <= 5; ++k)
        Step(history, image, "Step " + std::to_string(k), [k](DibImage& im) { im.Pixels.data()[0] = static_cast<std::uint8_t>(k); });
    EXPECT_EQ(history.UndoSteps(), 3u);
    EXPECT_LE(history.Bytes(), history.Budget());
    // The three newest are kept: undoing all of them gives the image after step 2.
    while (history.CanUndo()) ASSERT_TRUE(history.Undo(image));
    // Step k captured the pixel at k - 1, so the oldest step kept, Step 3, gives back 2.
    EXPECT_EQ(image.Pixels.data()[0], 2);
    EXPECT_EQ(history.RedoName(), "Step 3");
}

TEST(UndoHistory, TheLastStepStaysWhateverItsSize) {
    DibImage image;
    Hold(image, 64, 64, 7);
    UndoHistory history(10);  // far less than one image
    history.Clear();
    Step(history, image, "First", Negate);
    Step(history, image, "Second", Negate);
    EXPECT_EQ(history.UndoSteps(), 1u);
    EXPECT_EQ(history.UndoName(), "Second");
    ASSERT_TRUE(history.Undo(image));
    // The pixel goes 7, 248, 7 over the two steps, and undoing the second gives 255 - 7 = 248.
    EXPECT_EQ(image.Pixels.data()[0], 248);
    EXPECT_EQ(history.RedoSteps(), 1u);
    EXPECT_FALSE(history.CanUndo());
}

TEST(UndoHistory, ClearStartsANewHistory) {
    DibImage image;
    Hold(image, 4, 4, 1);
    UndoHistory history(1 << 20);
    history.Clear();
    Step(history, image, "Negate", Negate);
    Step(history, image, "Negate", Negate);
    // One undo leaves a step on each side, so Clear has both undo and redo to empty, and it makes
    // the once negated image the saved content.
    ASSERT_TRUE(history.Undo(image));
    history.Clear();
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(history.Bytes(), 0u);
    EXPECT_TRUE(history.AtSaved());
}

TEST(UndoHistory, BudgetIsAQuarterOfPhysicalMemory) {
    const std::size_t budget = UndoHistory::DefaultBudget();
    const std::size_t physical =
        static_cast<std::size_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<std::size_t>(::sysconf(_SC_PAGE_SIZE));
    EXPECT_LE(budget, physical / 4);
    // One page of slack allows for rounding down to whole pages: a quarter of 1001 pages of 4096
    // bytes is 1025024, but 250 whole pages are 1024000.
    EXPECT_GE(budget, physical / 4 - static_cast<std::size_t>(::sysconf(_SC_PAGE_SIZE)));
}

TEST(UndoHistory, SameImageComparesEveryPart) {
    DibImage image;
    Hold(image, 5, 5, 3);
    ImageState state;
    ASSERT_TRUE(CaptureImage(image, state));
    EXPECT_TRUE(SameImage(image, state));
    image.Pixels.data()[image.Pixels.size() - 1] ^= 1;  // a fill byte counts too
    EXPECT_FALSE(SameImage(image, state));
    // Flipping the same bit again restores the pixels, so the next mismatch can come only from the
    // colour table, here in its last byte.
    image.Pixels.data()[image.Pixels.size() - 1] ^= 1;
    image.ColourTable[1023] = 1;
    EXPECT_FALSE(SameImage(image, state));
}

}  // namespace
}  // namespace tessoral
