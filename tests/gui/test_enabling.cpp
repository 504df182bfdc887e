// SPDX-License-Identifier: GPL-3.0-or-later
// Command enabling across the document states, from the menus and from the
// keyboard, on a real main window with real files.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <set>
#include <vector>

#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

using Rules = std::set<EnabledWhen>;
using enum EnabledWhen;

// Every command of the menu table.
std::vector<int> AllCommands() {
    std::vector<int> ids;
    for (const MenuItemSpec& item : kMenuItems) {
        // Rows with id 0 carry no command. Left in, two of them would look like a duplicate
        // command, and Count() would ask the window for an action with id 0.
        if (item.id != 0) ids.push_back(item.id);
    }
    return ids;
}

TEST(CommandTable, EachCommandHasOneRow) {
    std::set<int> seen;
    // insert() returns false in its second member when the id is already in the set, so the second
    // row of a command fails here and names its id.
    for (int id : AllCommands()) EXPECT_TRUE(seen.insert(id).second) << "command " << id << " has two rows";
    // Although rows with id 0 are part of the table, a lookup of 0 must not return one of them. Id
    // 1 stands for a command that no row has.
    EXPECT_EQ(FindCommand(0), nullptr);
    EXPECT_EQ(FindCommand(1), nullptr);
}

// The rules of the commands that the program has always had.
TEST(CommandTable, TheFirstCommandsKeepTheirEnablingRules) {
    const std::set<int> always = {CM_OPEN, CM_EXIT, CM_ABOUT};
    const std::set<int> loaded = {CM_SAVEAS, CM_REVERT, CM_ZOOM, CM_STATISTICS};
    const std::set<int> gray = {CM_NEGATE,    CM_BITPLANE, CM_GRAYSLICE,  CM_LOWPASS, CM_HIGHPASS,
                                CM_HIGHBOOST, CM_VERTICAL, CM_HORIZONTAL, CM_SLOPEUP, CM_SLOPEDOWN};
    const std::set<int> square = {CM_DCT8X8, CM_DFT8X8, CM_DFT256};
    // The groups point at the sets above rather than copying them, so those sets must outlive this
    // vector.
    const std::vector<std::pair<const std::set<int>*, EnabledWhen>> groups = {
        {&always, Always}, {&loaded, Loaded}, {&gray, Gray}, {&square, Square256}};
    for (const auto& [ids, rule] : groups) {
        for (int id : *ids) {
            const MenuItemSpec* item = FindCommand(id);
            // The assertion ends the test before a null row is read on the next line.
            ASSERT_NE(item, nullptr) << "command " << id;
            EXPECT_EQ(item->enabledWhen, rule) << "command " << id;
        }
    }
    ASSERT_NE(FindCommand(CM_SAVE), nullptr);
    EXPECT_EQ(FindCommand(CM_SAVE)->enabledWhen, Saveable);
}

// The key text at the right of an item is the key that runs it.
TEST(CommandTable, EachItemShowsTheKeyThatRunsIt) {
    ScriptedWindow w;
    for (const MenuItemSpec& item : kMenuItems) {
        if (item.id == 0 || item.accel.kind == Accelerator::None) continue;
        const std::string text = item.text;
        // The key text follows the tab. For a text without a tab, find() gives npos, npos + 1
        // wraps to 0, and the whole text is compared, so the missing key text shows up as a
        // failure below.
        const std::string shown = text.substr(text.find('\t') + 1);
        QKeySequence key;
        if (item.accel.kind == Accelerator::Ctrl) {
            EXPECT_EQ(shown, std::string("Ctrl-") + static_cast<char>(item.accel.code)) << text;
            // Qt numbers the letter keys in sequence, so code 'O' gives Key_A + 14, which is
            // Key_O. This needs the table to hold capital letters.
            key = QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_A + (item.accel.code - 'A')));
        } else {
            EXPECT_EQ(shown, "F" + std::to_string(item.accel.code)) << text;
            // Function keys count from 1: code 2 gives Key_F1 + 1, which is Key_F2.
            key = QKeySequence(static_cast<Qt::Key>(Qt::Key_F1 + (item.accel.code - 1)));
        }
        ASSERT_NE(w->Action(item.id), nullptr) << text;
        // The key has to be among the action's shortcuts, not the sole one: Highpass, for one,
        // answers to both Backspace and Ctrl+H.
        EXPECT_TRUE(w->Action(item.id)->shortcuts().contains(key)) << text;
    }
}

// One document state and the full set of rules expected to hold in it. A rule left out of the set
// is tested too: its commands must then be disabled.
struct StateCase {
    const char* name;
    int width, height;
    unsigned bits;  // 0: no image
    bool modified, readOnly;
    Rules holding;  // the enabling rules that hold in this state
};
// GoogleTest prints a failing parameter through this operator, so the report shows the state's
// name.
std::ostream& operator<<(std::ostream& os, const StateCase& c) { return os << c.name; }

class EnablingTable : public ::testing::TestWithParam<StateCase> {};

// Brings a window into the state, then compares every command with the rule in its table row. With
// Gray256x200, for example, CM_NEGATE (Gray) must be enabled and CM_DCT8X8 (Square256) disabled.
TEST_P(EnablingTable, EveryCommandFollowsTheFlags) {
    const StateCase& c = GetParam();
    TempDir dir;
    ScriptedWindow w;
    if (c.bits != 0) {
        OpenThroughDialog(w, WriteImage(dir / "image.bmp", c.width, c.height, c.bits), c.readOnly);
        // Checks that the read-only choice reached the document before the cases that depend on it
        // are judged.
        ASSERT_EQ(w->Doc().ReadOnly, c.readOnly);
    }
    // What a pixel-changing command leaves behind.
    if (c.modified) w->Doc().ImageModified = true;
    // The flag above was written straight into the document, so the actions have to be brought up
    // to date by hand.
    w->UpdateActions();

    // Each menu recomputes its items as it opens.
    for (int m = 0; m < kMenuCount; ++m) emit w->Menu(m)->aboutToShow();
    for (const MenuItemSpec& item : kMenuItems) {
        if (item.id == 0) continue;
        const bool expected = c.holding.count(item.enabledWhen) != 0;
        // The window's own answer and the state of the QAction are checked separately, since
        // commands can be run by id as well as from a menu or key.
        EXPECT_EQ(w->IsCommandEnabled(item.id), expected) << "command " << item.id;
        ASSERT_NE(w->Action(item.id), nullptr) << "command " << item.id;
        EXPECT_EQ(w->Action(item.id)->isEnabled(), expected) << "command " << item.id;
    }
    w.ExpectAllAnswered();
}

// Neighbouring cases differ in little, so a failure points at one condition. 256x200 shows that
// one side of 256 is not enough for Square256, and the modified read-only cases show that a change
// alone does not make an image Saveable.
INSTANTIATE_TEST_SUITE_P(
    DocumentStates, EnablingTable,
    ::testing::Values(StateCase{"NoImage", 0, 0, 0, false, false, {Always}},
                      StateCase{"TrueColour", 120, 90, 24, false, false, {Always, Loaded, ZoomIn, ZoomOut, NotGrayLevels}},
                      StateCase{"TrueColourReadOnly", 120, 90, 24, false, true, {Always, Loaded, ZoomIn, ZoomOut, NotGrayLevels}},
                      StateCase{"Gray320x240", 320, 240, 8, false, false, {Always, Loaded, ZoomIn, ZoomOut, Gray}},
                      StateCase{"Gray320x240Modified", 320, 240, 8, true, false, {Always, Loaded, ZoomIn, ZoomOut, Gray, Saveable}},
                      StateCase{"Gray320x240ModifiedReadOnly", 320, 240, 8, true, true, {Always, Loaded, ZoomIn, ZoomOut, Gray}},
                      StateCase{"Gray256x256", 256, 256, 8, false, false, {Always, Loaded, ZoomIn, ZoomOut, Gray, Square256}},
                      StateCase{"Gray256x256Modified", 256, 256, 8, true, false,
                                {Always, Loaded, ZoomIn, ZoomOut, Gray, Square256, Saveable}},
                      StateCase{"Gray256x256ReadOnly", 256, 256, 8, true, true, {Always, Loaded, ZoomIn, ZoomOut, Gray, Square256}},
                      StateCase{"Gray256x200", 256, 200, 8, false, false, {Always, Loaded, ZoomIn, ZoomOut, Gray}},
                      StateCase{"SixteenColours", 64, 64, 4, false, false, {Always, Loaded, ZoomIn, ZoomOut, NotGrayLevels}}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST(Enabling, ADisabledCommandDoesNotRunThroughTheCommandTable) {
    ScriptedWindow w;
    // No image: Save As would ask for a file, Toggle Zoom would flip the flag.
    EXPECT_FALSE(w->RunCommand(CM_SAVEAS));
    EXPECT_FALSE(w->RunCommand(CM_ZOOM));
    EXPECT_FALSE(w->RunCommand(CM_REVERT));
    EXPECT_FALSE(w->Zoomed());
    // A Save As that had run would have left a dialog call here.
    EXPECT_TRUE(w.dialogs->calls.empty());
}

TEST(Enabling, TheFilterItemsGrayedInTheMenuTableComeOnWithAGrayImage) {
    TempDir dir;
    ScriptedWindow w;
    for (int id : {CM_LOWPASS, CM_HIGHPASS, CM_HIGHBOOST}) EXPECT_FALSE(w->Action(id)->isEnabled());
    OpenThroughDialog(w, WriteImage(dir / "g.bmp", 40, 30));
    // The menu is not really popped up, so the signal that makes it recompute its items is sent by
    // hand.
    emit w->Menu(kFilterMenu)->aboutToShow();
    for (int id : {CM_LOWPASS, CM_HIGHPASS, CM_HIGHBOOST}) EXPECT_TRUE(w->Action(id)->isEnabled()) << id;
}

// ---------------------------------------------------------------- Accelerators

class Accelerators : public ::testing::Test {
protected:
    // Qt delivers window shortcuts to the active window, and activation may arrive late, so the
    // wait comes before any key. A failed assertion here keeps the test body from running.
    void SetUp() override {
        w_.window->activateWindow();
        QApplication::setActiveWindow(w_.window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(w_.window.get()));
    }
    // How often each command's action fired.
    std::map<int, int> Count(const std::function<void()>& keys) {
        // A QSignalSpy cannot be copied or moved, so the map holds pointers.
        std::map<int, std::unique_ptr<QSignalSpy>> spies;
        for (int id : AllCommands()) spies[id] = std::make_unique<QSignalSpy>(w_->Action(id), &QAction::triggered);
        // The spies must be connected before the keys are sent, or the triggers would be missed.
        keys();
        std::map<int, int> out;
        for (auto& [id, spy] : spies) {
            // Commands that did not fire are left out. An empty map therefore means that nothing
            // ran, and a match with {CM_OPEN: 1} also proves that no other command did.
            if (!spy->isEmpty()) out[id] = static_cast<int>(spy->count());
        }
        return out;
    }
    ScriptedWindow w_;
    TempDir dir_;
};

TEST_F(Accelerators, CtrlORunsOpen) {
    // The answer is queued first because the command asks for its file while the key click is
    // still being handled.
    w_.dialogs->Expect(Answer::CancelOpen());
    const auto fired = Count([&] { QTest::keyClick(w_.window.get(), Qt::Key_O, Qt::ControlModifier); });
    EXPECT_EQ(fired, (std::map<int, int>{{CM_OPEN, 1}}));
    EXPECT_EQ(w_.dialogs->Count(Answer::Open), 1u);
    w_.ExpectAllAnswered();
}

TEST_F(Accelerators, KeysOfDisabledCommandsDoNothingBeforeAnImageIsOpened) {
    const auto fired = Count([&] {
        QTest::keyClick(w_.window.get(), Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(w_.window.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w_.window.get(), Qt::Key_R, Qt::ControlModifier);
        QTest::keyClick(w_.window.get(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(w_.window.get(), Qt::Key_F2);
        QTest::keyClick(w_.window.get(), Qt::Key_Backspace);
    });
    EXPECT_TRUE(fired.empty());
    EXPECT_FALSE(w_->Zoomed());
    EXPECT_TRUE(w_.dialogs->calls.empty());
}

TEST_F(Accelerators, BackspaceRunsHighpassWhenAGrayImageIsLoaded) {
    OpenThroughDialog(w_, WriteImage(dir_ / "g.bmp", 64, 48));
    const auto fired = Count([&] { QTest::keyClick(w_.window.get(), Qt::Key_Backspace); });
    EXPECT_EQ(fired, (std::map<int, int>{{CM_HIGHPASS, 1}}));
    // This call makes new spies, so the count starts from zero again and the Backspace above is
    // not included.
    const auto again = Count([&] { QTest::keyClick(w_.window.get(), Qt::Key_H, Qt::ControlModifier); });
    EXPECT_EQ(again, (std::map<int, int>{{CM_HIGHPASS, 1}}));
}

TEST_F(Accelerators, BackspaceDoesNothingForATrueColourImage) {
    // A 24-bit image meets NotGrayLevels but not Gray, the rule of Highpass.
    OpenThroughDialog(w_, WriteImage(dir_ / "c.bmp", 64, 48, 24));
    const auto fired = Count([&] { QTest::keyClick(w_.window.get(), Qt::Key_Backspace); });
    EXPECT_TRUE(fired.empty());
}

TEST_F(Accelerators, CtrlSDoesNotWriteARead_onlyImage) {
    const std::string path = WriteImage(dir_ / "g.bmp", 64, 48);
    const Bytes before = ReadBytes(path);
    OpenThroughDialog(w_, path, /*readOnly=*/true);
    // Flipping all eight bits guarantees a different value (0x12 becomes 0xED), so a write to the
    // file could not go unnoticed below.
    w_->Doc().DibImage.Pixels.data()[0] ^= 0xFF;  // a changed pixel
    w_->Doc().ImageModified = true;
    w_->UpdateActions();
    const auto fired = Count([&] { QTest::keyClick(w_.window.get(), Qt::Key_S, Qt::ControlModifier); });
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(ReadBytes(path), before);
    // The change still counts as unsaved, since nothing was written.
    EXPECT_TRUE(w_->Doc().ImageModified);
}

TEST_F(Accelerators, CtrlSWritesAModifiedImage) {
    const std::string path = WriteImage(dir_ / "g.bmp", 64, 48);
    const Bytes before = ReadBytes(path);
    OpenThroughDialog(w_, path);
    w_->Doc().DibImage.Pixels.data()[0] ^= 0xFF;
    w_->Doc().ImageModified = true;
    // Without this update Save could still be disabled from before the change, and its key would
    // do nothing.
    w_->UpdateActions();
    const auto fired = Count([&] { QTest::keyClick(w_.window.get(), Qt::Key_S, Qt::ControlModifier); });
    EXPECT_EQ(fired, (std::map<int, int>{{CM_SAVE, 1}}));
    const Bytes after = ReadBytes(path);
    // Only a pixel value changed, so the file keeps its length while its bytes differ.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NE(after, before);
    EXPECT_FALSE(w_->Doc().ImageModified);
}

TEST_F(Accelerators, CtrlZTogglesTheZoomOfALoadedImage) {
    // A true-colour image is enough, as Zoom needs just Loaded. The second press must bring the
    // flag back to where it began.
    OpenThroughDialog(w_, WriteImage(dir_ / "c.bmp", 64, 48, 24));
    QTest::keyClick(w_.window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(w_->Zoomed());
    QTest::keyClick(w_.window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(w_->Zoomed());
}

}  // namespace
}  // namespace tessoral::testing
