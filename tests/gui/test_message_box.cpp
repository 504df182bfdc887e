// SPDX-License-Identifier: GPL-3.0-or-later
// The real message box of the main window: icon, buttons, caption and text
// for each type, and the answer code of each button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

// Puts up message boxes through a real TSLWindow and answers each from inside its own modal run.
// ShowAndAnswer sets up the driver first, then makes the blocking call; the driver's step copies
// what the box shows into a Seen and sets off the press that closes it, which lets the call return
// its code. The parameterized test compares that record and code with a BoxCase row, while the
// keyboard tests look at the returned code alone.
struct BoxCase {
    const char* name;
    int type;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton press;
    int answer;
};
// GoogleTest prints a parameter with this when a case fails; without it the struct would be dumped
// as raw bytes.
std::ostream& operator<<(std::ostream& os, const BoxCase& c) { return os << c.name; }

// Holds copies of the box's properties, so the checks can run after the box has closed. If no box
// came up, shown stays false.
struct Seen {
    bool shown = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
    Qt::TextFormat format = Qt::AutoText;
};

// Shows a box through the window's message-box service, records what came
// up and presses `press` (or acts with `act` when given).
int ShowAndAnswer(TSLWindow& window, const std::string& text, const std::string& caption, int type,
                  Seen& seen, const std::function<void(QMessageBox*)>& act) {
    ModalDriver driver;
    // The step answers false, with nothing recorded, while the modal widget is not a message box
    // or is not visible yet.
    driver.Then([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr || !box->isVisible()) return false;
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.parent = box->parentWidget();
        seen.format = box->textFormat();
        // The record must be complete before this, since the action closes the box. The action is
        // captured by value, so it does not rely on this step's locals.
        ModalDriver::Later(box, [box, act] { act(box); });
        return true;
    });
    // Must come before MessageBox, which does not return until the box is answered.
    driver.Start();
    const int answer = window.MessageBox(text, caption, type);
    EXPECT_TRUE(driver.Done());
    return answer;
}

class RealMessageBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(RealMessageBox, ShowsTheTypesIconAndButtonsAndReturnsTheAnswer) {
    const BoxCase& c = GetParam();
    TSLWindow window;  // the real dialogs
    window.show();
    Seen seen;
    // The tags and the trailing space must come through unchanged: as rich text, the tags would
    // turn into bold type.
    const int answer = ShowAndAnswer(window, "Line one\nline <b>two</b> ", "Caption", c.type, seen,
                                     [&](QMessageBox* box) { box->button(c.press)->click(); });
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("Caption"));
    EXPECT_EQ(seen.text, QStringLiteral("Line one\nline <b>two</b> "));
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.buttons, c.buttons);
    EXPECT_EQ(seen.parent, &window);
    EXPECT_EQ(answer, c.answer);
}

using MB = QMessageBox;
// In these rows the high hex digit of the type goes with the icon and the low one with the
// buttons: 0x23 and 0x24 share the question icon, but only 0x23 has Cancel. The row names become
// part of the test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Types, RealMessageBox,
    ::testing::Values(BoxCase{"StopOk", 0x10, MB::Critical, MB::Ok, MB::Ok, 1},
                      BoxCase{"ExclamationOk", 0x30, MB::Warning, MB::Ok, MB::Ok, 1},
                      BoxCase{"InformationOk", 0x40, MB::Information, MB::Ok, MB::Ok, 1},
                      BoxCase{"YesNoYes", 0x24, MB::Question, MB::Yes | MB::No, MB::Yes, 6},
                      BoxCase{"YesNoNo", 0x24, MB::Question, MB::Yes | MB::No, MB::No, 7},
                      BoxCase{"YesNoCancelYes", 0x23, MB::Question, MB::Yes | MB::No | MB::Cancel, MB::Yes, 6},
                      BoxCase{"YesNoCancelNo", 0x23, MB::Question, MB::Yes | MB::No | MB::Cancel, MB::No, 7},
                      BoxCase{"YesNoCancelCancel", 0x23, MB::Question, MB::Yes | MB::No | MB::Cancel, MB::Cancel,
                              2}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

TEST(RealMessageBoxKeys, EscapeAnswersCancelInTheChangedImageQuestion) {
    TSLWindow window;
    window.show();
    Seen seen;
    const int answer = ShowAndAnswer(window, "The loaded image has changed. Do you wish to save the file first? ",
                                     "Image Change", 0x23, seen,
                                     [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    // 2 is the code the table above pairs with Cancel.
    EXPECT_EQ(answer, 2);
}

TEST(RealMessageBoxKeys, ReturnTakesTheFirstButton) {
    TSLWindow window;
    window.show();
    Seen seen;
    const int answer = ShowAndAnswer(window, "Proceed?", "Question", 0x24, seen,
                                     [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_EQ(answer, 6);
}

TEST(RealMessageBoxKeys, EscapeClosesAnOkBoxWithOk) {
    TSLWindow window;
    window.show();
    Seen seen;
    const int answer = ShowAndAnswer(window, "The image file is not usable by this program.", "Problem", 0x10, seen,
                                     [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    // OK is the only button, so Escape gives its code, 1, and not the 2 of Cancel.
    EXPECT_EQ(answer, 1);
}

}  // namespace
}  // namespace tessoral::testing
