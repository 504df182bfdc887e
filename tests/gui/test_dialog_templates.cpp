// SPDX-License-Identifier: GPL-3.0-or-later
// Dialogs built from templates: dialog units, the controls in template order
// with their kinds, texts and places, the radio groups, the keys that end a
// dialog, and its window style and position.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include <array>
#include <map>
#include <utility>

#include "OneModal.h"
#include "platform/TemplateDialog.h"
#include "resources/DialogTemplates.h"

namespace tessoral::testing {
namespace {

// Each row checks units * base / divisor rounded to the nearest whole pixel, with halves going
// away from zero on both sides: 97 * 6 / 4 = 145.5 gives 146, and -1 * 6 / 4 = -1.5 gives -2. The
// negative rows rule out the shortcut of adding half the divisor before an integer division, which
// would turn -1.5 into -1.
TEST(DialogUnits, RoundToTheNearestPixel) {
    struct Case {
        // `base` is a font measure in pixels. The dialog tests below pass the average character
        // width with divisor 4 for horizontal values, and the font height with divisor 8 for
        // vertical ones.
        int units, base, divisor, pixels;
    };
    const Case cases[] = {
        {0, 7, 4, 0},    {4, 7, 4, 7},     {1, 7, 4, 2},   // 1.75
        {1, 6, 4, 2},    // 1.5 rounds away from zero
        {1, 5, 4, 1},    // 1.25
        {97, 6, 4, 146}, // 145.5
        {8, 15, 8, 15},  {3, 15, 8, 6},    // 5.625
        {-1, 6, 4, -2},  {-3, 5, 4, -4},   // -3.75
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DialogUnitsToPixels(c.units, c.base, c.divisor), c.pixels)
            << c.units << " units, base " << c.base << "/" << c.divisor;
    }
}

// Every control of every template: the widget kind, its text and its place.
TEST(TemplateDialog, ControlsInTemplateOrderWithTheirPlaces) {
    for (const int id : {3001, 3002, 3003}) {
        SCOPED_TRACE(id);
        const DialogTemplate* t = FindDialogTemplate(id);
        // An ASSERT leaves the test at once, which is needed here because the next line
        // dereferences the pointer.
        ASSERT_NE(t, nullptr);
        TemplateDialog dialog(*t);
        const QFontMetrics m(dialog.font());
        // The loop below uses one index for both lists, so unequal lengths must stop the test
        // before it starts.
        ASSERT_EQ(dialog.Controls().size(), t->controls.size());
        // The client area in pixels of the dialog's own font.
        const int border = (t->style & WS_CAPTION) ? 0 : 1;
        // A dialog without a caption draws its border inside its own area, so its size grows by
        // one pixel on each side, two in each direction.
        EXPECT_EQ(dialog.size(), QSize(DialogUnitsToPixels(t->cx, m.averageCharWidth(), 4) + 2 * border,
                                       DialogUnitsToPixels(t->cy, m.height(), 8) + 2 * border));
        for (std::size_t i = 0; i < t->controls.size(); ++i) {
            const ControlTemplate& c = t->controls[i];
            QWidget* w = dialog.Controls()[i];
            SCOPED_TRACE(::testing::Message() << "control " << i << " id " << c.id);
            ASSERT_NE(w, nullptr);
            // A control with id -1 is checked by its position in the list alone. For the others,
            // lookup by id must return this very widget, so two controls sharing an id within a
            // template would fail here.
            if (c.id != -1) {
                EXPECT_EQ(dialog.Control(c.id), w);
            }
            // Places count from the client area, which starts inside the border, so a dialog
            // without a caption shifts its controls by one pixel right and down.
            const int left = DialogUnitsToPixels(c.x, m.averageCharWidth(), 4) + border;
            const int top = DialogUnitsToPixels(c.y, m.height(), 8) + border;
            EXPECT_EQ(w->pos(), QPoint(left, top));
            // The size mapped on its own, not as right edge minus left edge.
            if (c.kind != ControlKind::BorShade) {
                // With a character width of 6, a control at x = 1 that is 1 unit wide gets 1.5, so
                // 2 pixels. Taken as edges it would be 3 - 2 = 1 pixel, and the width would depend
                // on where the control stands.
                EXPECT_EQ(w->width(), DialogUnitsToPixels(c.cx, m.averageCharWidth(), 4));
            }
            EXPECT_EQ(w->height(), DialogUnitsToPixels(c.cy, m.height(), 8));
            switch (c.kind) {
            case ControlKind::Static:
            case ControlKind::BorStatic: {
                auto* label = qobject_cast<QLabel*>(w);
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(label->text().toStdString(), c.text);
                // The mask drops the vertical alignment bits, so only the horizontal choice is
                // compared.
                EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask,
                          (c.style & CS_CENTRE) ? Qt::AlignHCenter : Qt::AlignLeft);
                EXPECT_EQ(label->frameShape(), (c.style & CS_BORDER) ? QFrame::Box : QFrame::NoFrame);
                break;
            }
            case ControlKind::RadioButton:
                ASSERT_NE(qobject_cast<QRadioButton*>(w), nullptr);
                EXPECT_EQ(qobject_cast<QRadioButton*>(w)->text().toStdString(), c.text);
                break;
            case ControlKind::Edit: ASSERT_NE(qobject_cast<QLineEdit*>(w), nullptr); break;
            case ControlKind::GroupBox:
                ASSERT_NE(qobject_cast<QGroupBox*>(w), nullptr);
                EXPECT_TRUE(qobject_cast<QGroupBox*>(w)->title().isEmpty());
                break;
            case ControlKind::BorButton: {
                auto* button = qobject_cast<QPushButton*>(w);
                ASSERT_NE(button, nullptr);
                // The style's OK or Cancel icon, unless the template's
                // button is too narrow to show it beside the whole text.
                EXPECT_EQ(button->icon().isNull(), ButtonContentWidth(*button, true) > button->width());
                // The text alone has to fit even where the icon was left out. If text and icon
                // need 70 pixels, the text 50 and the button has 60, the icon goes and the text
                // stays whole.
                EXPECT_LE(ButtonContentWidth(*button, false), button->width());
                // The mnemonic's ampersand is part of the button's text, so it is removed before
                // the comparison.
                QString text = button->text();
                text.remove(QLatin1Char('&'));
                // The expected caption follows from the id, not from the template's text: 1 is OK,
                // and another id on such a button counts as Cancel.
                EXPECT_EQ(text, c.id == 1 ? QStringLiteral("OK") : QStringLiteral("Cancel"));
                EXPECT_EQ(button->isDefault(), (c.style & CS_DEFAULT) != 0);
                break;
            }
            case ControlKind::BorShade: {
                auto* line = qobject_cast<QFrame*>(w);
                ASSERT_NE(line, nullptr);
                EXPECT_EQ(line->frameShape(), QFrame::VLine);
                EXPECT_EQ(line->frameShadow(), QFrame::Sunken);
                break;
            }
            }
            // The tab bit is masked out because a focus policy may also hold the click and wheel
            // bits. Both sides become plain booleans, since the Qt flag and the template style use
            // different bit values.
            EXPECT_EQ((w->focusPolicy() & Qt::TabFocus) != 0, (c.style & CS_TABSTOP) != 0);
        }
        // The custom-control library's light gray face.
        EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(192, 192, 192));
    }
}

// Controls of one size in dialog units are of one size in pixels, wherever
// they stand (the slicing fields 30 x 12, the bitplane labels, ...).
TEST(TemplateDialog, EqualSizesInDialogUnitsAreEqualInPixels) {
    // Counts the comparisons really made. Without the check at the end, the test would also pass
    // if no two controls shared a size.
    int compared = 0;
    for (const int id : {3001, 3002, 3003}) {
        SCOPED_TRACE(id);
        const DialogTemplate* t = FindDialogTemplate(id);
        TemplateDialog dialog(*t);
        // The map starts empty for each template, because dialogs can use different fonts and the
        // same units then give different pixels.
        std::map<std::pair<int, int>, QSize> sizes;
        for (std::size_t i = 0; i < t->controls.size(); ++i) {
            const ControlTemplate& c = t->controls[i];
            if (c.kind == ControlKind::BorShade) continue;  // a dip is at least 2 pixels wide
            const QSize size = dialog.Controls()[i]->size();
            // emplace keeps the first size stored for a pair of units. When the pair is already
            // there, `fresh` is false and `at` points to that first size, which later controls are
            // measured against.
            const auto [at, fresh] = sizes.emplace(std::make_pair(c.cx, c.cy), size);
            if (!fresh) {
                ++compared;
                EXPECT_TRUE(size == at->second)
                    << "control " << i << " of " << c.cx << " x " << c.cy << " units is " << size.width() << " x "
                    << size.height() << " pixels, another " << at->second.width() << " x " << at->second.height();
            }
        }
    }
    EXPECT_GT(compared, 5);
}

TEST(TemplateDialog, AboutDialogTextsReadFromTheTop) {
    TemplateDialog about(AboutTemplate());
    // Sorted by their top edge, as the user reads them.
    std::vector<std::pair<int, QString>> shown;
    for (QWidget* w : about.Controls()) {
        if (auto* label = qobject_cast<QLabel*>(w)) shown.emplace_back(w->y(), label->text());
        if (qobject_cast<QPushButton*>(w) != nullptr) shown.emplace_back(w->y(), QStringLiteral("<OK>"));
    }
    // Only the top edges are compared and std::sort is not stable, so the fixed indexes below need
    // controls with distinct tops.
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Guards the indexes 0 to 5 used below.
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[0].second, QStringLiteral("In the name of God\nThe Most Beneficent, The Most Merciful"));
    EXPECT_EQ(shown[1].second, QStringLiteral("Tessoral 2.0\nfor 256-level monochrome bitmap images"));
    EXPECT_EQ(shown[2].second.count(QLatin1Char('\n')), 0);  // the one-line credit
    EXPECT_EQ(shown[3].second.count(QLatin1Char('\n')), 8);  // the nine-line block
    EXPECT_EQ(shown[4].second.count(QLatin1Char('\n')), 0);
    EXPECT_EQ(shown[5].second, QStringLiteral("<OK>"));
    // This looks at template order, not at the sorted order above: the control with id 9999 is the
    // first in the template.
    EXPECT_EQ(about.Control(9999), about.Controls()[0]);
    auto* ok = qobject_cast<QPushButton*>(about.Control(1));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
}

TEST(TemplateDialog, AboutHasNoCaptionAThinBorderAndScreenPosition) {
    TemplateDialog about(AboutTemplate());
    EXPECT_TRUE(about.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowSystemMenuHint);
    // Times New Roman at 10 points, as Liberation Serif on every machine.
    EXPECT_EQ(QFontInfo(about.font()).family().toStdString(), "Liberation Serif");
    EXPECT_EQ(about.font().pointSize(), 10);
    // The client area at 97, 24 dialog units from the screen's top-left corner.
    const QFontMetrics m(about.font());
    const QPoint screen = QGuiApplication::primaryScreen()->geometry().topLeft();
    const QPoint client(DialogUnitsToPixels(97, m.averageCharWidth(), 4), DialogUnitsToPixels(24, m.height(), 8));
    // ClientOrigin leaves the border out, while the window's geometry includes it. The window
    // therefore starts one pixel further left and up than the client area.
    EXPECT_EQ(about.ClientOrigin(), screen + client);
    EXPECT_EQ(about.geometry().topLeft(), screen + client - QPoint(1, 1));
    // The thin border is drawn round the face.
    about.show();
    const QImage img = about.grab().toImage();
    // The samples are the left edge at half height, the right edge near the top, and a point three
    // pixels in, which must already show the face colour.
    EXPECT_EQ(QColor(img.pixel(0, img.height() / 2)), QColor(Qt::black));
    EXPECT_EQ(QColor(img.pixel(img.width() - 1, 3)), QColor(Qt::black));
    EXPECT_EQ(QColor(img.pixel(3, 3)), QColor(192, 192, 192));
}

TEST(TemplateDialog, SlicingDialogsHaveACaptionWithoutSystemMenu) {
    for (const DialogTemplate* t : {&BitplaneTemplate(), &GraysliceTemplate()}) {
        TemplateDialog dialog(*t);
        EXPECT_EQ(dialog.windowTitle().toStdString(), t->caption);
        EXPECT_TRUE(dialog.windowFlags() & Qt::WindowTitleHint);
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(dialog.windowFlags() & Qt::FramelessWindowHint);
    }
    // The temporary dialog lives until the end of the full expression, so its font can still be
    // read here.
    EXPECT_EQ(TemplateDialog(BitplaneTemplate()).font().pointSize(), 10);
    // MS Sans Serif as Liberation Sans on every machine.
    EXPECT_EQ(QFontInfo(TemplateDialog(BitplaneTemplate()).font()).family().toStdString(), "Liberation Sans");
    EXPECT_EQ(QFontInfo(TemplateDialog(GraysliceTemplate()).font()).family().toStdString(), "Liberation Sans");
    EXPECT_EQ(TemplateDialog(GraysliceTemplate()).font().pointSize(), 8);
}

// The order is the one in which the Down key walks through the group, and it runs against the
// numbers: index 0 is 1028 and index 7 is 1021.
constexpr std::array<int, 8> kPlaneIds = {1028, 1027, 1026, 1025, 1024, 1023, 1022, 1021};

// Entry k tells whether the button kPlaneIds[k] is selected. The cast is not checked, so the
// dialog must hold a radio button under each of these ids.
std::array<bool, 8> Checked(const TemplateDialog& d) {
    std::array<bool, 8> out{};
    for (std::size_t k = 0; k < kPlaneIds.size(); ++k)
        out[k] = qobject_cast<QRadioButton*>(d.Control(kPlaneIds[k]))->isChecked();
    return out;
}

TEST(TemplateDialog, RadioButtonsMayAllShowSelectedUntilOneIsChosen) {
    TemplateDialog dialog(BitplaneTemplate());
    dialog.show();
    // Setting the buttons from code must not clear the others. Qt's own auto-exclusive handling
    // would leave only the last one, 1021, selected.
    for (const int id : kPlaneIds) qobject_cast<QRadioButton*>(dialog.Control(id))->setChecked(true);
    EXPECT_EQ(Checked(dialog), (std::array<bool, 8>{true, true, true, true, true, true, true, true}));
    // Clicking "4" leaves only "4" selected.
    QTest::mouseClick(dialog.Control(1023), Qt::LeftButton, {}, QPoint(4, dialog.Control(1023)->height() / 2));
    // Index 5 is 1023, the button just clicked.
    EXPECT_EQ(Checked(dialog), (std::array<bool, 8>{false, false, false, false, false, true, false, false}));
    // Clicking it again keeps it selected.
    QTest::mouseClick(dialog.Control(1023), Qt::LeftButton, {}, QPoint(4, dialog.Control(1023)->height() / 2));
    EXPECT_EQ(Checked(dialog), (std::array<bool, 8>{false, false, false, false, false, true, false, false}));
    // The arrow keys move through the group and select as they go, wrapping.
    dialog.Control(1023)->setFocus();
    QTest::keyClick(dialog.Control(1023), Qt::Key_Down);
    EXPECT_EQ(Checked(dialog), (std::array<bool, 8>{false, false, false, false, false, false, true, false}));
    // Selection and focus move together, so each key goes to the widget that has the focus now, or
    // to the expected button if none has it. The two presses go from 1022 to 1021 and then wrap to
    // 1028, index 0.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog.Control(1022), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog.Control(1021), Qt::Key_Down);
    EXPECT_EQ(Checked(dialog), (std::array<bool, 8>{true, false, false, false, false, false, false, false}));
    // Up from the first button wraps the other way, to 1021 at index 7.
    QTest::keyClick(dialog.Control(1028), Qt::Key_Up);
    EXPECT_EQ(Checked(dialog), (std::array<bool, 8>{false, false, false, false, false, false, false, true}));
}

TEST(TemplateDialog, TabOrderIsTemplateOrder) {
    TemplateDialog dialog(GraysliceTemplate());
    // 1001 .. 1004, then OK and Cancel, then back to 1001.
    const int order[] = {1001, 1002, 1003, 1004, 1, 2, 1001};
    // Seven entries make six pairs; the last pair, 2 and 1001, checks that the order closes into a
    // ring.
    for (std::size_t k = 0; k + 1 < std::size(order); ++k) {
        // The focus chain also holds widgets that do not take the Tab key, such as labels, so the
        // search goes on to the next one that does.
        QWidget* next = dialog.Control(order[k])->nextInFocusChain();
        while (next != nullptr && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
        EXPECT_EQ(next, dialog.Control(order[k + 1])) << "after " << order[k];
    }
}

// How a run of the dialog ends, driven from inside its modal loop.
struct EndCase {
    const char* name;
    int templateId;
    int focusId;  // 0: the focus the dialog gives itself
    // Must end the dialog. Otherwise OneModal closes it with a failure once its time limit has
    // passed.
    std::function<void(TemplateDialog*)> act;
    // What Execute returns: 1 for OK, 2 for Cancel, Escape or closing the window.
    int result;
};

TEST(TemplateDialog, KeysAndButtonsThatEndTheDialog) {
    // Returns an action to be run later, so the key is captured by value. The focus widget is
    // looked up when the action runs, after the case has set its focus, not when the table is
    // built.
    const auto key = [](Qt::Key k) {
        return [k](TemplateDialog* d) { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, k); };
    };
    // The keypad's Enter, which must act exactly as Return.
    const auto keypadEnter = [](TemplateDialog* d) {
        // Qt reports the keypad's Enter as a key code of its own, apart from Key_Return, so a
        // dialog handling only one of them would fail these cases.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Enter, Qt::KeypadModifier);
    };
    const auto click = [](int id) {
        return [id](TemplateDialog* d) { qobject_cast<QPushButton*>(d->Control(id))->click(); };
    };
    // Enter means OK from a field or a radio button, but a focused Cancel button takes it for
    // itself and gives 2. The cases cover both Enter keys for each of these.
    const EndCase cases[] = {
        {"About OK", 3001, 0, click(1), 1},
        {"About Enter", 3001, 0, key(Qt::Key_Return), 1},
        {"About Escape", 3001, 0, key(Qt::Key_Escape), 2},
        {"Bitplane OK", 3002, 0, click(1), 1},
        {"Bitplane Cancel", 3002, 0, click(2), 2},
        {"Bitplane Enter on a radio button", 3002, 1026, key(Qt::Key_Return), 1},
        {"Bitplane Escape", 3002, 0, key(Qt::Key_Escape), 2},
        // The OK of 3003 is not the default button; Enter in a field is still OK.
        {"Grayslice Enter in a field", 3003, 1003, key(Qt::Key_Return), 1},
        {"Grayslice Enter on Cancel", 3003, 2, key(Qt::Key_Return), 2},
        {"Grayslice Escape in a field", 3003, 1001, key(Qt::Key_Escape), 2},
        {"Grayslice closed", 3003, 0, [](TemplateDialog* d) { d->close(); }, 2},
        {"About keypad Enter", 3001, 0, keypadEnter, 1},
        {"Bitplane keypad Enter on a radio button", 3002, 1026, keypadEnter, 1},
        {"Bitplane Enter on Cancel", 3002, 2, key(Qt::Key_Return), 2},
        {"Bitplane keypad Enter on Cancel", 3002, 2, keypadEnter, 2},
        {"Grayslice keypad Enter in a field", 3003, 1003, keypadEnter, 1},
        {"Grayslice keypad Enter on Cancel", 3003, 2, keypadEnter, 2},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        TemplateDialog dialog(*FindDialogTemplate(c.templateId));
        // Neither end code is -1, so a result that was never assigned cannot pass.
        int result = -1;
        // The driver must exist before Execute, which blocks: its timer then fires inside the
        // dialog's own loop. It is declared after the dialog, so it is destroyed first and cannot
        // poll with a dialog that is gone.
        OneModal driver([&](QWidget* modal) {
            // A failed ASSERT leaves only this lambda. OneModal has already marked itself as
            // having acted, so the dialog would then stay open until the time limit closes it.
            ASSERT_EQ(modal, &dialog);
            if (c.focusId != 0) dialog.Control(c.focusId)->setFocus();
            c.act(&dialog);
        });
        driver.Run([&] { result = dialog.Execute(); });
        EXPECT_EQ(result, c.result);
    }
}

// A template of our own, for what the program's three do not show.
constexpr std::array<ControlTemplate, 3> kPrefixControls = {{
    {ControlKind::Static, 10, "Save && &Quit", 0, 0, 80, 10, 0},
    {ControlKind::Static, 11, "Save && &Quit", 0, 10, 80, 10, CS_NOPREFIX},
    {ControlKind::BorButton, 1, "", 0, 20, 30, 14, CS_TABSTOP},
}};
// Stands at 10, 10 and is 90 x 40 units in size. The style holds WS_CAPTION alone, without the
// absolute alignment flag, which the owner test below depends on.
constexpr DialogTemplate kPrefix{1, "Prefix", 10, 10, 90, 40, "MS Sans Serif", 8, WS_CAPTION, kPrefixControls};

// In "Save && &Quit" the doubled ampersand stands for one real ampersand and the single one marks
// the Q, leaving "Save & Quit". With CS_NOPREFIX the text stays as written.
TEST(TemplateDialog, AmpersandMarksAMnemonicUnlessNoPrefix) {
    TemplateDialog dialog(kPrefix);
    EXPECT_EQ(qobject_cast<QLabel*>(dialog.Control(10))->text(), QStringLiteral("Save & Quit"));
    EXPECT_EQ(qobject_cast<QLabel*>(dialog.Control(11))->text(), QStringLiteral("Save && &Quit"));
    // An unknown id gives null rather than some other control.
    EXPECT_EQ(dialog.Control(12345), nullptr);
}

TEST(TemplateDialog, WithoutAbsoluteAlignmentThePositionIsTheOwners) {
    QWidget owner;
    owner.setGeometry(200, 150, 300, 200);
    owner.show();
    TemplateDialog dialog(kPrefix, &owner);
    const QFontMetrics m(dialog.font());
    // The offset is measured in the dialog's font, not the owner's. With a character width of 6
    // and a height of 13, 10 units are 15 pixels across and 16.25, so 16, down.
    const QPoint offset(DialogUnitsToPixels(10, m.averageCharWidth(), 4), DialogUnitsToPixels(10, m.height(), 8));
    // The offset counts from the owner's client corner, so the owner's title bar and frame are not
    // part of it.
    EXPECT_EQ(dialog.ClientOrigin(), owner.mapToGlobal(QPoint(0, 0)) + offset);
}

}  // namespace
}  // namespace tessoral::testing
