// SPDX-License-Identifier: GPL-3.0-or-later
// The Info commands: Image Statistics in its message box, About from the
// menu, the F1 key and start-up, and the real About dialog run modally.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "OneModal.h"
#include "ScriptedDialogs.h"
#include "ViewTestSupport.h"
#include "platform/TemplateDialog.h"
#include "resources/Commands.h"

namespace tessoral::testing {
namespace {

// Statistics and About are checked first on a window whose scripted dialogs record each request
// and replay queued answers, then About alone on the real dialog service. In the scripted tests an
// image is put in with LoadInto, followed by UpdateActions, before a command or key is tried.
// Tests that press a key activate the window first. In the real dialog tests a driver gets hold of
// the modal dialog and closes it from inside.
struct StatsCase {
    const char* name;
    BmpBuilder image;
    const char* text;
};

TEST(ImageStatistics, TextCaptionAndIcon) {
    // Texts are compared whole, so the padding counts: width and height end in column 20, colours
    // in column 21. Without a count set, colours follow the depth, 4 bits giving 16; a count that
    // is set is shown as it stands, even 236 at 4 bits.
    const StatsCase cases[] = {
        {"Gray8_256x256", BmpBuilder(256, 256, 8),
         "Width:           256\nHeight:          256\nColors:           256\nBits per pixel:  8\nPlanes:           1"},
        {"Bits4_ColoursUsed0", BmpBuilder(13, 5, 4),
         "Width:            13\nHeight:            5\nColors:            16\nBits per pixel:  4\nPlanes:           1"},
        {"Bits8_ColoursUsed236", BmpBuilder(320, 200, 8).ColoursUsed(236),
         "Width:           320\nHeight:          200\nColors:           236\nBits per pixel:  8\nPlanes:           1"},
        {"Bits4_ColoursUsed236", BmpBuilder(7, 3, 4).ColoursUsed(236),
         "Width:             7\nHeight:            3\nColors:           236\nBits per pixel:  4\nPlanes:           1"},
        // Too large for 16 bits: shown at its real value.
        {"Bits24", BmpBuilder(640, 480, 24),
         "Width:           640\nHeight:          480\nColors:      16777216\nBits per pixel: 24\nPlanes:           1"},
    };
    TempDir dir;
    for (const StatsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case keeps the recorded boxes apart, so exactly one is expected
        // below.
        ScriptedWindow w;
        LoadInto(w.window.get(), dir, c.image.Build());
        w->UpdateActions();
        w.dialogs->Expect(Answer::Button(ID_OK));
        ASSERT_TRUE(w->RunCommand(CM_STATISTICS));
        const auto boxes = w.dialogs->Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, "Image Statistics");
        EXPECT_EQ(boxes[0].type, 0x40);
        w.ExpectAllAnswered();
    }
}

// Shortcuts reach only the active window.
void Activate(TSLWindow* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

TEST(ImageStatistics, NothingBeforeAnImageIsLoaded) {
    ScriptedWindow w;
    // Activated first, so that silence after F2 means the command is unavailable and not that the
    // key missed the window.
    Activate(w.window.get());
    EXPECT_FALSE(w->RunCommand(CM_STATISTICS));
    QTest::keyClick(w.window.get(), Qt::Key_F2);
    EXPECT_TRUE(w.dialogs->calls.empty());
}

TEST(ImageStatistics, TheF2Key) {
    TempDir dir;
    ScriptedWindow w;
    LoadInto(w.window.get(), dir, BmpBuilder(256, 256, 8).Build());
    w->UpdateActions();
    // Queued before the key press, because keyClick delivers the key at once and the box is asked
    // for within that call.
    w.dialogs->Expect(Answer::Button(ID_OK));
    Activate(w.window.get());
    QTest::keyClick(w.window.get(), Qt::Key_F2);
    ASSERT_EQ(w.dialogs->Boxes().size(), 1u);
    EXPECT_EQ(w.dialogs->Boxes()[0].caption, "Image Statistics");
}

TEST(About, FromTheMenuTheF1KeyAndStartUp) {
    TempDir dir;
    ScriptedWindow w;
    w->SetupHook();
    // The counts add up over the whole test: start-up makes one, the menu two, F1 three, and F1
    // with an image four.
    EXPECT_EQ(w.dialogs->Count(Answer::About), 1u);
    EXPECT_TRUE(w->RunCommand(CM_ABOUT));
    EXPECT_EQ(w.dialogs->Count(Answer::About), 2u);
    Activate(w.window.get());
    QTest::keyClick(w.window.get(), Qt::Key_F1);
    EXPECT_EQ(w.dialogs->Count(Answer::About), 3u);
    // With an image as well.
    LoadInto(w.window.get(), dir, BmpBuilder(20, 20, 24).Build());
    w->UpdateActions();
    QTest::keyClick(w.window.get(), Qt::Key_F1);
    EXPECT_EQ(w.dialogs->Count(Answer::About), 4u);
    // About is recorded as its own kind of request, not as a message box.
    EXPECT_TRUE(w.dialogs->Boxes().empty());
}

// The real dialog, run modally by the real service.
TEST(About, TheRealDialogRunsModallyUntilOk) {
    QWidget owner;
    owner.show();
    QtDialogService service;
    bool sawDialog = false;
    // The callback runs while About is still blocking inside Run, so it has to end the dialog
    // itself, here by clicking OK.
    OneModal driver([&](QWidget* modal) {
        auto* dialog = qobject_cast<TemplateDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Checked after Run, so the test cannot pass without the callback having met the expected
        // dialog type.
        sawDialog = true;
        EXPECT_EQ(dialog->Template().id, 3001);
        EXPECT_EQ(dialog->parentWidget(), &owner);
        EXPECT_TRUE(dialog->isModal());
        const auto* title = qobject_cast<QLabel*>(dialog->Control(9999));
        ASSERT_NE(title, nullptr);
        // The 2.0 is written out here, while the check below takes the first two fields of
        // TESSORAL_VERSION; 2.0.3, say, would give 2.0. A new major or minor number needs this
        // line changed, a new patch number does not.
        EXPECT_EQ(title->text(), QStringLiteral("Tessoral 2.0\nfor 256-level monochrome bitmap images"));
        // The same version as --version and the manual pages.
        EXPECT_TRUE(title->text().startsWith(QStringLiteral("Tessoral ") +
                                             QString::fromLatin1(TESSORAL_VERSION).section(QLatin1Char('.'), 0, 1) +
                                             QLatin1Char('\n')))
            << TESSORAL_VERSION;
        auto* ok = qobject_cast<QPushButton*>(dialog->Control(1));
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    driver.Run([&] { service.About(&owner); });
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(About, EscapeEndsTheRealDialog) {
    QtDialogService service;
    OneModal driver([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    // Run without an owner as well, so the dialog must cope with a null parent.
    driver.Run([&] { service.About(nullptr); });
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace tessoral::testing
