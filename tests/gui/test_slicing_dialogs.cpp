// SPDX-License-Identifier: GPL-3.0-or-later
// The real bitplane and gray-level slicing dialogs: their controls as the
// templates give them, the transfer data in at open and out on OK only, the
// one group of radio buttons, the three-character fields and Enter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <ostream>
#include <string>
#include <vector>

#include "ops/gui/SlicingDialogs.h"
#include "platform/DialogService.h"
#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

// Runs `dialog` (a QtDialogService call) while `steps` act on the modal
// widgets it brings up; fails instead of hanging when they never come.
int RunDialog(const std::function<int()>& dialog, std::vector<ModalDriver::Step> steps) {
    // The driver must be started before dialog() is called, because that call blocks until the
    // dialog closes. The driver's timer then fires inside the dialog's own event loop and hands
    // the active modal widget to the steps in order.
    ModalDriver driver;
    for (auto& s : steps) driver.Then(std::move(s));
    driver.Start();
    const int result = dialog();
    // The driver drops a step only once it has returned true, so a step that kept returning false,
    // or whose dialog never came up, is still queued here.
    EXPECT_TRUE(driver.Done()) << "not every step ran";
    return result;
}

// Casts the modal widget to the dialog class a step expects. It uses EXPECT because googletest's
// ASSERT macros need a function returning void, so the caller has to test for null itself. A step
// that then returns false is offered the widget again at the next tick, until the driver's
// deadline rejects the dialog.
template <class D>
D* As(QWidget* modal) {
    auto* d = qobject_cast<D*>(modal);
    EXPECT_NE(d, nullptr) << "the modal widget is not the expected dialog";
    return d;
}

// Lists the plane values of the checked buttons, highest first. Button k stands for 128 >> k, so
// button 0 gives 128, button 5 gives 4 and button 7 gives 1.
std::vector<int> CheckedPlanes(const BitplaneDialog* d) {
    std::vector<int> out;
    for (std::size_t k = 0; k < 8; ++k) {
        if (d->Button(k)->isChecked()) out.push_back(128 >> k);
    }
    return out;
}

// Gives null when the control is not a push button, which the template tests check before they use
// the result.
QPushButton* ButtonOf(const TemplateDialog* d, int id) { return qobject_cast<QPushButton*>(d->Control(id)); }

// ----------------------------------------------------------- Bitplane

TEST(BitplaneDialogTest, ControlsInTemplateOrder) {
    BitplaneTransfer transfer{};
    BitplaneDialog d(nullptr, transfer);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Bitplane Slicing"));
    // The order matters as well as the ids: the radio buttons are read below by position, at 1 to
    // 8, just after the first control. Their ids run downwards, from 1028 for plane 128 to 1021
    // for plane 1.
    const std::vector<int> ids = {-1, 1028, 1027, 1026, 1025, 1024, 1023, 1022, 1021, 1, 2, 1041, 1011};
    const std::vector<const char*> texts = {"128", "64", "32", "16", "8", "4", "2", "1"};
    // Ends the test on a wrong count, since the loops below index both lists by the expected size.
    ASSERT_EQ(d.Controls().size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(d.Template().controls[i].id, ids[i]) << i;
    for (std::size_t k = 0; k < 8; ++k) {
        // k + 1 steps over the control at position 0. The same button must then be reached by
        // position, by id and through Button(k).
        auto* radio = qobject_cast<QRadioButton*>(d.Controls()[k + 1]);
        ASSERT_NE(radio, nullptr) << k;
        EXPECT_EQ(radio, d.Control(BitplaneDialog::kButtonIds[k]));
        EXPECT_EQ(radio, d.Button(k));
        EXPECT_EQ(radio->text(), QString::fromLatin1(texts[k]));
        EXPECT_FALSE(radio->autoExclusive()) << "Qt's own exclusivity would clear buttons selected on open";
    }
    ASSERT_NE(ButtonOf(&d, 1), nullptr);
    ASSERT_NE(ButtonOf(&d, 2), nullptr);
    EXPECT_TRUE(ButtonOf(&d, 1)->isDefault());
    EXPECT_NE(qobject_cast<QGroupBox*>(d.Control(1041)), nullptr);
    auto* label = qobject_cast<QLabel*>(d.Control(1011));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Select the bitplane you wish to view:"));
}

TEST(BitplaneDialogTest, AllEightShowSelectedAfterOpenAndClickingFourLeavesOnlyFour) {
    // All eight words are set, a state that no click can produce in a group with one selection.
    // The dialog must show it as given and reduce it to a single button only when the user picks
    // one.
    BitplaneTransfer transfer = {1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<int> onOpen, afterClick;
    QString caption;
    const int result = RunDialog([&] { return QtDialogService().Bitplane(nullptr, transfer); },
                                 {[&](QWidget* modal) {
                                     auto* d = As<BitplaneDialog>(modal);
                                     if (d == nullptr) return false;
                                     caption = d->windowTitle();
                                     onOpen = CheckedPlanes(d);
                                     // Button 5 is plane 128 >> 5 = 4. This click does not close
                                     // the dialog, so it can run inside the step and its effect
                                     // can be read on the next line.
                                     QTest::mouseClick(d->Button(5), Qt::LeftButton);
                                     afterClick = CheckedPlanes(d);
                                     // The click on OK is posted so that it runs after the step
                                     // has returned true and the driver has marked this dialog as
                                     // handled. The dialog d is the context object, so the call is
                                     // dropped if d is destroyed first.
                                     ModalDriver::Later(d, [d] { QTest::mouseClick(ButtonOf(d, 1), Qt::LeftButton); });
                                     return true;
                                 }});
    EXPECT_EQ(caption, QStringLiteral("Bitplane Slicing"));
    EXPECT_EQ(onOpen, (std::vector<int>{128, 64, 32, 16, 8, 4, 2, 1}));
    EXPECT_EQ(afterClick, (std::vector<int>{4}));
    EXPECT_EQ(result, ID_OK);
    // The data is rewritten as a whole: the seven words that were 1 at open are now 0, and only
    // index 5 stays set.
    EXPECT_EQ(transfer, (BitplaneTransfer{0, 0, 0, 0, 0, 1, 0, 0}));
}

TEST(BitplaneDialogTest, OpensWithEachButtonAsItsWordSays) {
    // Words 1 and 7 are set, planes 128 >> 1 = 64 and 128 >> 7 = 1. Two set words tell a faithful
    // display from one that keeps only the first or the last.
    BitplaneTransfer transfer = {0, 1, 0, 0, 0, 0, 0, 1};
    std::vector<int> onOpen;
    const int result = RunDialog([&] { return QtDialogService().Bitplane(nullptr, transfer); },
                                 {[&](QWidget* modal) {
                                     auto* d = As<BitplaneDialog>(modal);
                                     if (d == nullptr) return false;
                                     onOpen = CheckedPlanes(d);
                                     // OK right away writes back what is shown.
                                     ModalDriver::Later(d, [d] { QTest::mouseClick(ButtonOf(d, 1), Qt::LeftButton); });
                                     return true;
                                 }});
    EXPECT_EQ(onOpen, (std::vector<int>{64, 1}));
    EXPECT_EQ(result, ID_OK);
    // Both words survive OK, so closing the dialog does not force a single selection; only a
    // choice made in the group does.
    EXPECT_EQ(transfer, (BitplaneTransfer{0, 1, 0, 0, 0, 0, 0, 1}));
}

TEST(BitplaneDialogTest, ArrowKeysMoveTheSelectionThroughTheGroup) {
    BitplaneTransfer transfer = {1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<int> afterDown, afterUpUp;
    const int result = RunDialog([&] { return QtDialogService().Bitplane(nullptr, transfer); },
                                 {[&](QWidget* modal) {
                                     auto* d = As<BitplaneDialog>(modal);
                                     if (d == nullptr) return false;
                                     // The arrow keys start from the focused button, so the focus
                                     // is set explicitly instead of relying on where the dialog
                                     // puts it at open.
                                     d->Button(0)->setFocus();
                                     QTest::keyClick(d->Button(0), Qt::Key_Down);
                                     // Read before the next key, because the selection moves on
                                     // with each arrow. One Down already turns the eight selected
                                     // buttons into one, 64.
                                     afterDown = CheckedPlanes(d);
                                     // The selection follows the focus through the group.
                                     EXPECT_EQ(d->focusWidget(), d->Button(1));
                                     QTest::keyClick(d->Button(1), Qt::Key_Up);
                                     EXPECT_EQ(d->focusWidget(), d->Button(0));
                                     // Button 0 is the first of the group, so this second Up goes
                                     // round to button 7, which is plane 1.
                                     QTest::keyClick(d->Button(0), Qt::Key_Up);
                                     EXPECT_EQ(d->focusWidget(), d->Button(7));
                                     afterUpUp = CheckedPlanes(d);
                                     ModalDriver::Later(d, [d] { QTest::mouseClick(ButtonOf(d, 1), Qt::LeftButton); });
                                     return true;
                                 }});
    EXPECT_EQ(afterDown, (std::vector<int>{64}));
    EXPECT_EQ(afterUpUp, (std::vector<int>{1})) << "moving up from the first button wraps to the last";
    EXPECT_EQ(result, ID_OK);
    EXPECT_EQ(transfer, (BitplaneTransfer{0, 0, 0, 0, 0, 0, 0, 1}));
}

// The ways to cancel: the Cancel button clicked, the Escape key, and Return
// or the keypad's Enter with the focus on Cancel (keypad Enter acts exactly
// as Return).
enum class CancelWay { Button, Escape, ReturnOnCancel, KeypadEnterOnCancel };
// One way to cancel, with the name that serves both as the suffix of the test name and as the
// printed form of the parameter.
struct CancelCase {
    const char* name;
    CancelWay way;
};
// Found by googletest through argument-dependent lookup, so that a failure shows the case name and
// not the bytes of the struct.
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

// Cancels `d` as `way` says; `keys` receives the Escape key.
void CancelBy(TemplateDialog* d, CancelWay way, QWidget* keys) {
    QPushButton* cancel = ButtonOf(d, 2);
    switch (way) {
    case CancelWay::Button:
        QTest::mouseClick(cancel, Qt::LeftButton);
        break;
    case CancelWay::Escape:
        // Sent to the widget the caller chose, so a test can have Escape arrive at the dialog
        // itself or at a field inside it.
        QTest::keyClick(keys, Qt::Key_Escape);
        break;
    case CancelWay::ReturnOnCancel:
        // The focus has to be on Cancel first. In the bitplane dialog OK is the default button, so
        // Return ending in a cancel shows that the focused button goes before the default one.
        cancel->setFocus();
        QTest::keyClick(cancel, Qt::Key_Return);
        break;
    case CancelWay::KeypadEnterOnCancel:
        cancel->setFocus();
        // Qt reports the keypad's Enter as a key of its own, Key_Enter with the keypad modifier,
        // so it needs a case apart from Key_Return.
        QTest::keyClick(cancel, Qt::Key_Enter, Qt::KeypadModifier);
        break;
    }
}

class BitplaneCancelTest : public ::testing::TestWithParam<CancelCase> {};

// Changes the selection before cancelling. With OK the same click would leave only index 5 set, so
// eight ones afterwards show that the edit was thrown away.
TEST_P(BitplaneCancelTest, LeavesTheTransferDataAlone) {
    BitplaneTransfer transfer = {1, 1, 1, 1, 1, 1, 1, 1};
    const CancelWay way = GetParam().way;
    const int result = RunDialog([&] { return QtDialogService().Bitplane(nullptr, transfer); },
                                 {[&](QWidget* modal) {
                                     auto* d = As<BitplaneDialog>(modal);
                                     if (d == nullptr) return false;
                                     QTest::mouseClick(d->Button(5), Qt::LeftButton);
                                     ModalDriver::Later(d, [d, way] { CancelBy(d, way, d); });
                                     return true;
                                 }});
    EXPECT_EQ(result, ID_CANCEL);
    EXPECT_EQ(transfer, (BitplaneTransfer{1, 1, 1, 1, 1, 1, 1, 1}));
}

// Shared by the cancel tests of both dialogs. The names become part of the test names, so they
// must be unique and made of letters, digits or underscores.
const CancelCase kCancels[] = {{"CancelButton", CancelWay::Button},
                               {"Escape", CancelWay::Escape},
                               {"ReturnOnCancel", CancelWay::ReturnOnCancel},
                               {"KeypadEnterOnCancel", CancelWay::KeypadEnterOnCancel}};
INSTANTIATE_TEST_SUITE_P(Ways, BitplaneCancelTest, ::testing::ValuesIn(kCancels),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------- Gray slicing

TEST(GraysliceDialogTest, ControlsInTemplateOrder) {
    SliceTransfer transfer;
    GraysliceDialog d(nullptr, transfer);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Gray level slicing"));
    // The first and the last control both have the id -1, so an id cannot tell them apart; the
    // last one is fetched by position below.
    const std::vector<int> ids = {-1, 1001, 1002, 1003, 1004, 1, 2, 1012, 1013, 1014, 1015, -1};
    ASSERT_EQ(d.Controls().size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(d.Template().controls[i].id, ids[i]) << i;
    for (std::size_t k = 0; k < 4; ++k) {
        // The four fields follow the first control, so field k sits at position k + 1.
        auto* edit = qobject_cast<QLineEdit*>(d.Controls()[k + 1]);
        ASSERT_NE(edit, nullptr) << k;
        EXPECT_EQ(edit, d.Field(k));
        EXPECT_EQ(edit->maxLength(), 3);
    }
    // The line break in the last text is part of the label and is compared too.
    const std::vector<std::pair<int, const char*>> labels = {
        {1012, "Slice range start"},
        {1013, "Slice range end"},
        {1014, "Map levels in slice range to"},
        {1015, "Map levels outside slice range to\n(blank : no change)"},
    };
    for (const auto& [id, text] : labels) {
        auto* label = qobject_cast<QLabel*>(d.Control(id));
        ASSERT_NE(label, nullptr) << id;
        EXPECT_EQ(label->text(), QString::fromLatin1(text));
    }
    auto* valid = qobject_cast<QLabel*>(d.Controls().back());
    ASSERT_NE(valid, nullptr);
    EXPECT_EQ(valid->text(), QStringLiteral("Valid values are 0 to 255"));
    ASSERT_NE(ButtonOf(&d, 1), nullptr);
    ASSERT_NE(ButtonOf(&d, 2), nullptr);
}

TEST(GraysliceDialogTest, ShowsTheTransferTextsAndRefusesAFourthCharacter) {
    // The texts need not be numbers or in order: "abc" and a start above the end are shown
    // unchanged, and OK hands such texts back as they stand.
    SliceTransfer transfer = {"10", "5", "", "abc"};
    std::vector<QString> onOpen;
    QString typedIntoEmpty, typedIntoFull, typedSigns;
    const int result = RunDialog([&] { return QtDialogService().GraySlice(nullptr, transfer); },
                                 {[&](QWidget* modal) {
                                     auto* d = As<GraysliceDialog>(modal);
                                     if (d == nullptr) return false;
                                     for (std::size_t k = 0; k < 4; ++k) onOpen.push_back(d->Field(k)->text());
                                     // Four keys into an empty field keep the first three, since
                                     // maxLength is 3.
                                     QTest::keyClicks(d->Field(2), "1234");
                                     typedIntoEmpty = d->Field(2)->text();
                                     // Puts the cursor at the end and drops any selection;
                                     // otherwise the typed character could replace selected text
                                     // and the full field would seem to accept it.
                                     d->Field(3)->end(false);
                                     QTest::keyClicks(d->Field(3), "d");
                                     typedIntoFull = d->Field(3)->text();
                                     // Emptied first so that all three characters fit within the
                                     // limit.
                                     d->Field(1)->clear();
                                     QTest::keyClicks(d->Field(1), "-+x");
                                     typedSigns = d->Field(1)->text();
                                     ModalDriver::Later(d, [d] { QTest::mouseClick(ButtonOf(d, 1), Qt::LeftButton); });
                                     return true;
                                 }});
    EXPECT_EQ(onOpen, (std::vector<QString>{"10", "5", "", "abc"}));
    EXPECT_EQ(typedIntoEmpty, QStringLiteral("123"));
    EXPECT_EQ(typedIntoFull, QStringLiteral("abc"));
    EXPECT_EQ(typedSigns, QStringLiteral("-+x")) << "a field takes characters of any kind";
    EXPECT_EQ(result, ID_OK);
    // Field 0 was not touched and keeps "10"; the other places hold what the fields showed when OK
    // was clicked.
    EXPECT_EQ(transfer, (SliceTransfer{"10", "-+x", "123", "abc"}));
}

// Return, and the keypad's Enter exactly as Return.
class GraysliceEnterTest : public ::testing::TestWithParam<bool> {};

TEST_P(GraysliceEnterTest, InAFieldEndsTheDialogWithOk) {
    const bool keypad = GetParam();
    SliceTransfer transfer = {"", "", "", ""};
    // Starts as true so that the check below fails if the step never ran.
    bool okIsDefault = true;
    const int result = RunDialog([&] { return QtDialogService().GraySlice(nullptr, transfer); },
                                 {[&](QWidget* modal) {
                                     auto* d = As<GraysliceDialog>(modal);
                                     if (d == nullptr) return false;
                                     okIsDefault = ButtonOf(d, 1)->isDefault();
                                     QTest::keyClicks(d->Field(0), "7");
                                     // A single blank, to see that it comes back as typed and is
                                     // not trimmed to an empty text.
                                     QTest::keyClicks(d->Field(3), " ");
                                     // The last field has the focus, so Enter has to end the
                                     // dialog from there and not merely move on to another field.
                                     d->Field(3)->setFocus();
                                     ModalDriver::Later(d, [d, keypad] {
                                         if (keypad) {
                                             QTest::keyClick(d->Field(3), Qt::Key_Enter, Qt::KeypadModifier);
                                         } else {
                                             QTest::keyClick(d->Field(3), Qt::Key_Return);
                                         }
                                     });
                                     return true;
                                 }});
    EXPECT_FALSE(okIsDefault) << "the OK button of this template is a plain push button";
    EXPECT_EQ(result, ID_OK);
    EXPECT_EQ(transfer, (SliceTransfer{"7", "", "", " "}));
}

// Bool() yields false and then true, which become the Return and the KeypadEnter case.
INSTANTIATE_TEST_SUITE_P(Keys, GraysliceEnterTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "KeypadEnter" : "Return"); });

class GraysliceCancelTest : public ::testing::TestWithParam<CancelCase> {};

// Edits one field by typing and another by setText(), then cancels, so that neither kind of change
// may reach the transfer data.
TEST_P(GraysliceCancelTest, AfterEditingLeavesTheTransferDataAlone) {
    SliceTransfer transfer = {"1", "2", "3", ""};
    const CancelWay way = GetParam().way;
    const int result = RunDialog([&] { return QtDialogService().GraySlice(nullptr, transfer); },
                                 {[&](QWidget* modal) {
                                     auto* d = As<GraysliceDialog>(modal);
                                     if (d == nullptr) return false;
                                     QTest::keyClicks(d->Field(0), "9");
                                     d->Field(3)->setText("x");
                                     // Escape goes to the first field here, so the key has to find
                                     // its way from an edit control to the dialog.
                                     ModalDriver::Later(d, [d, way] { CancelBy(d, way, d->Field(0)); });
                                     return true;
                                 }});
    EXPECT_EQ(result, ID_CANCEL);
    EXPECT_EQ(transfer, (SliceTransfer{"1", "2", "3", ""}));
}

INSTANTIATE_TEST_SUITE_P(Ways, GraysliceCancelTest, ::testing::ValuesIn(kCancels),
                         [](const auto& info) { return std::string(info.param.name); });

// ----------------------------------------- Through the main window's commands

TEST(SlicingDialogCommandTest, BitplaneCommandRunsTheRealDialogOwnedByTheWindow) {
    TempDir dir;
    const std::string path = WriteImage(dir / "g.bmp", 9, 5);
    // The window's own service for the bitplane dialog, scripted for Open.
    struct Mixed : ScriptedDialogs {
        // Only this dialog is real; the rest of the service stays scripted, so opening the file
        // needs no step of the driver.
        int Bitplane(QWidget* owner, BitplaneTransfer& t) override { return QtDialogService().Bitplane(owner, t); }
    };
    auto mixed = std::make_unique<Mixed>();
    // The window takes over the service in the next statement, so a plain pointer is kept for
    // scripting it. It may be used only while the window lives.
    Mixed* m = mixed.get();
    TSLWindow window(std::move(mixed));
    window.show();
    // Treats the one-time format warning as already shown, because only the open dialog has a
    // scripted answer.
    window.Doc().FormatWarningShown = true;
    m->Expect(Answer::OpenFile(path));
    ASSERT_TRUE(window.RunCommand(CM_OPEN));

    QWidget* owner = nullptr;
    // RunDialog() wants an int, so the bool of RunCommand() is turned into one. The value is not
    // used; the effects on the document are checked instead.
    RunDialog([&] { return window.RunCommand(CM_BITPLANE) ? 1 : 0; },
              {[&](QWidget* modal) {
                  auto* d = As<BitplaneDialog>(modal);
                  if (d == nullptr) return false;
                  // Read while the dialog is still up and compared after the command has returned.
                  owner = d->parentWidget();
                  QTest::mouseClick(d->Button(0), Qt::LeftButton);
                  ModalDriver::Later(d, [d] { QTest::mouseClick(ButtonOf(d, 1), Qt::LeftButton); });
                  return true;
              }});
    EXPECT_EQ(owner, &window);
    EXPECT_EQ(window.Doc().BitplaneChoice, (BitplaneTransfer{1, 0, 0, 0, 0, 0, 0, 0}));
    // The choice at index 0 becomes the mask 128 >> 0 = 128, so this follows the value from the
    // button through the transfer data into the document.
    EXPECT_EQ(window.Doc().PlaneMask, 128);
    EXPECT_TRUE(window.Doc().ImageModified);
}

}  // namespace
}  // namespace tessoral::testing
