// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter dialog built from an operation's row, with real widgets: the
// fields each kind of parameter gets, with their defaults and ranges; the
// preview of the values shown, coalesced and switchable; OK, Cancel and the
// values; the row's check in place of OK; Automatic; Reset; Browse; keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "OneModal.h"
#include "operations/Operations.h"
#include "platform/DialogService.h"
#include "platform/KernelGrid.h"
#include "platform/ParameterDialog.h"

namespace tessoral {

// Params as a failed expectation shows them: the keys these tests use.
void PrintTo(const Params& p, std::ostream* out) {
    for (const char* key : {"level", "radius", "gamma", "channel", "textbook", "kernel", "other", "low", "unknown"}) {
        *out << key << "=";
        if (!p.Given(key)) {
            *out << "(unset) ";
        } else if (const std::string& text = p.Text(key); !text.empty()) {
            *out << '"' << text << "\" ";
        } else {
            *out << p.Number(key) << " ";
        }
    }
}

}  // namespace tessoral

namespace tessoral::testing {
namespace {

// One parameter of each kind, two integers (one too long to slide through)
// and an optional one; the check refuses an empty kernel and a low above
// the level.
ParamSpec MakeParam(const char* key, const char* label, ParamKind kind, const char* help) {
    ParamSpec param;
    param.key = key;
    param.label = label;
    param.kind = kind;
    param.help = help;
    return param;
}

ParamSpec Ranged(ParamSpec param, double minimum, double maximum, double fallback, int decimals = 0) {
    param.minimum = minimum;
    param.maximum = maximum;
    param.fallback = fallback;
    param.decimals = decimals;
    return param;
}

OperationRow TestRow() {
    OperationRow row;
    row.name = "test";
    row.itemText = "&Test Operation...\tCtrl+T";
    const ParamSpec level = Ranged(MakeParam("level", "&Level", ParamKind::Integer, "the level to keep"), 0, 255, 128);
    const ParamSpec radius =
        Ranged(MakeParam("radius", "&Radius", ParamKind::Integer, "pixels around the centre"), 1, 1000, 3);
    const ParamSpec gamma = Ranged(MakeParam("gamma", "&Gamma", ParamKind::Real, "the exponent"), 0.1, 10, 1, 2);
    ParamSpec channel = MakeParam("channel", "C&hannel", ParamKind::Choice, "what is counted");
    channel.choices = {"value", "red", "green", "blue"};
    channel.fallbackText = "value";
    const ParamSpec textbook = MakeParam("textbook", "Te&xtbook form", ParamKind::Flag, "from a copy");
    ParamSpec kernel = MakeParam("kernel", "&Kernel", ParamKind::Text, "the weights");
    kernel.fallbackText = "1 1 1";
    const ParamSpec other = MakeParam("other", "&Other image", ParamKind::File, "the second image");
    ParamSpec low =
        Ranged(MakeParam("low", "L&ow", ParamKind::Integer, "the darkest level; automatic: the image's"), 0, 255, 0);
    low.optional = true;
    row.params = {level, radius, gamma, channel, textbook, kernel, other, low};
    row.check = [](const Params& v) -> std::string {
        if (v.Text("kernel").empty()) return "The kernel needs at least one weight.";
        if (v.Given("low") && v.Integer("low") > v.Integer("level")) return "Low must not be above the level.";
        return "";
    };
    return row;
}

// The values of the row's defaults, as the dialog gives them back.
Params Defaults() {
    Params p;
    p.Set("level", 128.0);
    p.Set("radius", 3.0);
    p.Set("gamma", 1.0);
    p.Set("channel", std::string("value"));
    p.Set("textbook", 0.0);
    p.Set("kernel", std::string("1 1 1"));
    p.Set("other", std::string());
    p.Unset("low");
    return p;
}

template <class W>
W* Get(const ParameterDialog& d, const std::string& key) {
    auto* w = qobject_cast<W*>(d.Field(key));
    EXPECT_NE(w, nullptr) << key << " is not the expected kind of field";
    return w;
}

// Lets the event loop run until `done` holds; false when it never does.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QTest::qWait(5);
    }
    return true;
}

// Long enough for any preview still waiting to have run.
void Settle() { QTest::qWait(ParameterDialog::kPreviewDelayMs * 4); }

// Every preview call, in order.
struct Previews {
    std::vector<Params> calls;
    ParameterDialog::Preview Function() {
        return [this](const Params& p) { calls.push_back(p); };
    }
};

// Runs `d` modally while `act` works on it from inside its loop; returns
// what Execute returned.
int RunModal(ParameterDialog& d, const std::function<void(ParameterDialog&)>& act) {
    int result = -1;
    OneModal driver([&](QWidget* modal) {
        ASSERT_EQ(modal, &d);
        act(d);
    });
    driver.Run([&] { result = d.Execute(); });
    return result;
}

ParameterDialog::Browse NoBrowse() {
    return [](QWidget*, const std::string&) { return std::string(); };
}

// ---------------------------------------------------------------- Fields

TEST(ParameterDialog, TitleIsTheItemTextWithoutMnemonicAcceleratorAndEllipsis) {
    const std::pair<const char*, const char*> cases[] = {
        {"&Test Operation...\tCtrl+T", "Test Operation"},
        {"&Gamma", "Gamma"},
        {"Save && &Quit...", "Save & Quit"},
        {"Histogram &Equalization\u2026", "Histogram Equalization"},
    };
    for (const auto& [item, title] : cases) EXPECT_EQ(ParameterDialog::TitleOf(item), QString::fromUtf8(title)) << item;
    const OperationRow row = TestRow();
    ParameterDialog d(row, Params{}, {}, NoBrowse());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Test Operation"));
}

TEST(ParameterDialog, EachKindGetsItsFieldWithTheDefaultsAndRanges) {
    const OperationRow row = TestRow();
    ParameterDialog d(row, Params{}, {}, NoBrowse());

    auto* level = Get<QSpinBox>(d, "level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->value(), 128);
    EXPECT_EQ(level->minimum(), 0);
    EXPECT_EQ(level->maximum(), 255);
    ASSERT_NE(d.Slider("level"), nullptr) << "a range of 256 values has a slider";
    EXPECT_EQ(d.Slider("level")->minimum(), 0);
    EXPECT_EQ(d.Slider("level")->maximum(), 255);
    EXPECT_EQ(d.Slider("level")->value(), 128);

    auto* radius = Get<QSpinBox>(d, "radius");
    ASSERT_NE(radius, nullptr);
    EXPECT_EQ(radius->value(), 3);
    EXPECT_EQ(radius->minimum(), 1);
    EXPECT_EQ(radius->maximum(), 1000);
    EXPECT_EQ(d.Slider("radius"), nullptr) << "a range of 1000 values has none";

    auto* gamma = Get<QDoubleSpinBox>(d, "gamma");
    ASSERT_NE(gamma, nullptr);
    EXPECT_DOUBLE_EQ(gamma->value(), 1.0);
    EXPECT_DOUBLE_EQ(gamma->minimum(), 0.1);
    EXPECT_DOUBLE_EQ(gamma->maximum(), 10.0);
    EXPECT_EQ(gamma->decimals(), 2);
    ASSERT_NE(d.Slider("gamma"), nullptr);

    auto* channel = Get<QComboBox>(d, "channel");
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->count(), 4);
    EXPECT_EQ(channel->itemText(3), QStringLiteral("blue"));
    EXPECT_EQ(channel->currentText(), QStringLiteral("value"));

    auto* textbook = Get<QCheckBox>(d, "textbook");
    ASSERT_NE(textbook, nullptr);
    EXPECT_FALSE(textbook->isChecked());
    EXPECT_EQ(textbook->text(), QStringLiteral("Te&xtbook form"));

    auto* kernel = Get<QLineEdit>(d, "kernel");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(kernel->text(), QStringLiteral("1 1 1"));

    auto* other = Get<QLineEdit>(d, "other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->text(), QString());
    ASSERT_NE(d.BrowseButton("other"), nullptr);
    EXPECT_EQ(d.BrowseButton("other")->text(), QStringLiteral("Browse..."));
    EXPECT_EQ(d.BrowseButton("kernel"), nullptr);

    // Only the optional parameter has an Automatic box; ticked, its field greyed.
    for (const ParamSpec& param : row.params) {
        EXPECT_EQ(d.AutomaticBox(param.key) != nullptr, param.optional) << param.key;
    }
    ASSERT_NE(d.AutomaticBox("low"), nullptr);
    EXPECT_EQ(d.AutomaticBox("low")->text(), QStringLiteral("Automatic"));
    EXPECT_TRUE(d.AutomaticBox("low")->isChecked());
    EXPECT_FALSE(d.Field("low")->isEnabled());
    EXPECT_FALSE(d.Slider("low")->isEnabled());

    // Labels carry the mnemonic, lead to their field, and the help is the tooltip.
    ASSERT_NE(d.Label("gamma"), nullptr);
    EXPECT_EQ(d.Label("gamma")->text(), QStringLiteral("&Gamma"));
    EXPECT_EQ(d.Label("gamma")->buddy(), d.Field("gamma"));
    EXPECT_EQ(d.Label("other")->buddy(), d.Field("other"));
    EXPECT_EQ(d.Field("gamma")->toolTip(), QStringLiteral("the exponent"));
    EXPECT_EQ(d.Label("gamma")->toolTip(), QStringLiteral("the exponent"));

    ASSERT_NE(d.PreviewBox(), nullptr);
    EXPECT_TRUE(d.PreviewBox()->isChecked());
    EXPECT_TRUE(d.OkButton()->isEnabled());
    EXPECT_TRUE(d.OkButton()->isDefault());
    EXPECT_TRUE(d.MessageLabel()->text().isEmpty());
    EXPECT_EQ(d.Values(), Defaults());
}

// The fields open with the values given; a non-optional key given unset (or
// not given at all) shows its default; a key the row does not know stays.
TEST(ParameterDialog, OpensWithTheValuesGiven) {
    const OperationRow row = TestRow();
    Params start;
    start.Set("level", 7.0);
    start.Set("gamma", 2.5);
    start.Set("channel", std::string("green"));
    start.Set("textbook", 1.0);
    start.Set("kernel", std::string("-1 2 -1"));
    start.Set("other", std::string("/tmp/b.png"));
    start.Set("low", 3.0);
    start.Set("unknown", 42.0);
    ParameterDialog d(row, start, {}, NoBrowse());
    EXPECT_EQ(Get<QSpinBox>(d, "level")->value(), 7);
    EXPECT_EQ(d.Slider("level")->value(), 7);
    EXPECT_EQ(Get<QSpinBox>(d, "radius")->value(), 3);
    EXPECT_DOUBLE_EQ(Get<QDoubleSpinBox>(d, "gamma")->value(), 2.5);
    EXPECT_EQ(Get<QComboBox>(d, "channel")->currentText(), QStringLiteral("green"));
    EXPECT_TRUE(Get<QCheckBox>(d, "textbook")->isChecked());
    EXPECT_EQ(Get<QLineEdit>(d, "other")->text(), QStringLiteral("/tmp/b.png"));
    EXPECT_FALSE(d.AutomaticBox("low")->isChecked());
    EXPECT_TRUE(d.Field("low")->isEnabled());
    EXPECT_EQ(Get<QSpinBox>(d, "low")->value(), 3);
    Params expected = start;
    expected.Set("radius", 3.0);
    EXPECT_EQ(d.Values(), expected);
}

// --------------------------------------------------------------- Preview

// The dialog shows the starting values at once; then a slider dragged
// through all its values, or several fields changed before the wait is
// over, run the preview once, with the values shown at its end.
TEST(ParameterDialog, PreviewRunsOnceForChangesThatComeTogether) {
    const OperationRow row = TestRow();
    Previews previews;
    ParameterDialog d(row, Params{}, previews.Function(), NoBrowse());
    std::vector<std::size_t> counts;
    const int result = RunModal(d, [&](ParameterDialog& dlg) {
        ASSERT_TRUE(WaitFor([&] { return !previews.calls.empty(); })) << "no preview of the values opened with";
        Settle();
        counts.push_back(previews.calls.size());

        QSlider* slider = dlg.Slider("level");
        for (int v = 0; v <= 255; ++v) slider->setValue(v);
        for (int v = 255; v >= 40; --v) slider->setValue(v);
        ASSERT_TRUE(WaitFor([&] { return previews.calls.size() > counts.back(); }));
        Settle();
        counts.push_back(previews.calls.size());

        Get<QComboBox>(dlg, "channel")->setCurrentIndex(2);
        QCheckBox* textbook = Get<QCheckBox>(dlg, "textbook");
        QTest::mouseClick(textbook, Qt::LeftButton, {}, QPoint(textbook->height() / 2, textbook->height() / 2));
        Get<QDoubleSpinBox>(dlg, "gamma")->setValue(0.5);
        ASSERT_TRUE(WaitFor([&] { return previews.calls.size() > counts.back(); }));
        Settle();
        counts.push_back(previews.calls.size());
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(result, ID_OK);
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 3}));
    ASSERT_EQ(previews.calls.size(), 3u) << "no preview after OK";
    EXPECT_EQ(previews.calls[0], Defaults());
    Params dragged = Defaults();
    dragged.Set("level", 40.0);
    EXPECT_EQ(previews.calls[1], dragged);
    Params edited = dragged;
    edited.Set("channel", std::string("green"));
    edited.Set("textbook", 1.0);
    edited.Set("gamma", 0.5);
    EXPECT_EQ(previews.calls[2], edited);
}

// With Preview off, changes run no preview; switching it on runs one, with
// the values shown then.
TEST(ParameterDialog, PreviewOffRunsNothingAndSwitchingItOnRunsItOnce) {
    const OperationRow row = TestRow();
    Previews previews;
    ParameterDialog d(row, Params{}, previews.Function(), NoBrowse());
    std::size_t whileOff = 99, afterOn = 0;
    const int result = RunModal(d, [&](ParameterDialog& dlg) {
        ASSERT_TRUE(WaitFor([&] { return previews.calls.size() == 1; }));
        QTest::mouseClick(dlg.PreviewBox(), Qt::LeftButton);
        ASSERT_FALSE(dlg.PreviewBox()->isChecked());
        Get<QSpinBox>(dlg, "level")->setValue(10);
        Settle();
        Get<QSpinBox>(dlg, "radius")->setValue(20);
        Settle();
        whileOff = previews.calls.size();
        QTest::mouseClick(dlg.PreviewBox(), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return previews.calls.size() > whileOff; }));
        Settle();
        afterOn = previews.calls.size();
        dlg.reject();
    });
    EXPECT_EQ(result, ID_CANCEL);
    EXPECT_EQ(whileOff, 1u);
    EXPECT_EQ(afterOn, 2u);
    Params shown = Defaults();
    shown.Set("level", 10.0);
    shown.Set("radius", 20.0);
    ASSERT_EQ(previews.calls.size(), 2u);
    EXPECT_EQ(previews.calls[1], shown);
}

// ------------------------------------------------------- OK and Cancel

// Through the dialog service: OK writes back what the fields show (a key
// outside the row stays); every way of cancelling leaves the values exactly
// as they were, whatever was edited and previewed.
TEST(ParameterDialog, OkWritesTheValuesBackAndEveryCancelLeavesThemAlone) {
    const OperationRow row = TestRow();
    Params start = Defaults();
    start.Set("unknown", 5.0);
    struct Case {
        const char* name;
        std::function<void(ParameterDialog*)> end;
        int result;
    };
    const Case cases[] = {
        {"OK clicked", [](ParameterDialog* d) { QTest::mouseClick(d->OkButton(), Qt::LeftButton); }, ID_OK},
        {"Return in a spin box", [](ParameterDialog* d) { QTest::keyClick(d->Field("radius"), Qt::Key_Return); },
         ID_OK},
        {"Return in a line edit", [](ParameterDialog* d) { QTest::keyClick(d->Field("kernel"), Qt::Key_Return); },
         ID_OK},
        {"Cancel clicked", [](ParameterDialog* d) { QTest::mouseClick(d->CancelButton(), Qt::LeftButton); },
         ID_CANCEL},
        {"Escape", [](ParameterDialog* d) { QTest::keyClick(d->Field("level"), Qt::Key_Escape); }, ID_CANCEL},
        {"closed", [](ParameterDialog* d) { d->close(); }, ID_CANCEL},
    };
    Params edited = start;
    edited.Set("radius", 9.0);
    edited.Set("kernel", std::string("1 2 1"));
    edited.Set("low", 12.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Params values = start;
        Previews previews;
        int result = -1;
        OneModal driver([&](QWidget* modal) {
            auto* d = qobject_cast<ParameterDialog*>(modal);
            ASSERT_NE(d, nullptr);
            Get<QSpinBox>(*d, "radius")->setValue(9);
            Get<QLineEdit>(*d, "kernel")->setText(QStringLiteral("1 2 1"));
            QTest::mouseClick(d->AutomaticBox("low"), Qt::LeftButton);
            Get<QSpinBox>(*d, "low")->setValue(12);
            ASSERT_TRUE(WaitFor([&] { return !previews.calls.empty() && previews.calls.back() == edited; }));
            c.end(d);
        });
        driver.Run([&] { result = QtDialogService().Parameters(nullptr, row, values, previews.Function()); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(values, c.result == ID_OK ? edited : start);
        ASSERT_FALSE(previews.calls.empty());
        EXPECT_EQ(previews.calls.back(), edited);
    }
}

// ----------------------------------------------------- The row's check

// Values the check refuses grey OK and show its message in the dialog (no
// message box), run no preview, and Return does not end the dialog; values
// it accepts bring OK back and clear the message.
TEST(ParameterDialog, TheCheckMessageTakesThePlaceOfOk) {
    const OperationRow row = TestRow();
    Previews previews;
    ParameterDialog d(row, Params{}, previews.Function(), NoBrowse());
    struct Seen {
        bool okEnabled;
        QString message;
        std::size_t previews;
    };
    std::vector<Seen> seen;
    QColor messageColour;
    bool stillOpenAfterReturn = false;
    const int result = RunModal(d, [&](ParameterDialog& dlg) {
        ASSERT_TRUE(WaitFor([&] { return previews.calls.size() == 1; }));
        // Records what shows once the previews expected by now have run.
        auto look = [&](std::size_t expected) {
            EXPECT_TRUE(WaitFor([&] { return previews.calls.size() >= expected; }));
            Settle();
            seen.push_back({dlg.OkButton()->isEnabled(), dlg.MessageLabel()->text(), previews.calls.size()});
        };
        Get<QLineEdit>(dlg, "kernel")->clear();
        look(1);
        messageColour = dlg.MessageLabel()->palette().color(QPalette::WindowText);
        QTest::keyClick(dlg.Field("kernel"), Qt::Key_Return);
        stillOpenAfterReturn = dlg.isVisible() && QApplication::activeModalWidget() == &dlg;
        QTest::keyClicks(dlg.Field("kernel"), QStringLiteral("4"));
        look(2);
        QTest::mouseClick(dlg.AutomaticBox("low"), Qt::LeftButton);
        Get<QSpinBox>(dlg, "low")->setValue(200);
        look(2);
        Get<QSpinBox>(dlg, "level")->setValue(200);
        look(3);
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(result, ID_OK);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FALSE(seen[0].okEnabled);
    EXPECT_EQ(seen[0].message, QStringLiteral("The kernel needs at least one weight."));
    EXPECT_EQ(seen[0].previews, 1u) << "refused values are not previewed";
    EXPECT_TRUE(stillOpenAfterReturn) << "Return must not end the dialog while OK is greyed";
    EXPECT_GT(messageColour.red(), 150);
    EXPECT_LT(messageColour.green(), 60);
    EXPECT_LT(messageColour.blue(), 60);
    EXPECT_TRUE(seen[1].okEnabled);
    EXPECT_EQ(seen[1].message, QString());
    EXPECT_EQ(seen[1].previews, 2u);
    EXPECT_FALSE(seen[2].okEnabled);
    EXPECT_EQ(seen[2].message, QStringLiteral("Low must not be above the level."));
    EXPECT_EQ(seen[2].previews, 2u);
    EXPECT_TRUE(seen[3].okEnabled);
    Params accepted = Defaults();
    accepted.Set("kernel", std::string("4"));
    accepted.Set("low", 200.0);
    accepted.Set("level", 200.0);
    EXPECT_EQ(d.Values(), accepted);
    EXPECT_EQ(previews.calls.back(), accepted);
}

// ------------------------------------------------ Automatic and Reset

// Ticking Automatic leaves the value unset and greys the field; unticking
// sets the value the field shows.
TEST(ParameterDialog, AutomaticLeavesTheValueUnset) {
    const OperationRow row = TestRow();
    Params start = Defaults();
    start.Set("low", 30.0);
    ParameterDialog d(row, start, {}, NoBrowse());
    QCheckBox* automatic = d.AutomaticBox("low");
    ASSERT_FALSE(automatic->isChecked());
    EXPECT_EQ(d.Values().Integer("low"), 30);
    automatic->setChecked(true);
    EXPECT_FALSE(d.Values().Given("low"));
    EXPECT_FALSE(d.Field("low")->isEnabled());
    EXPECT_FALSE(d.Slider("low")->isEnabled());
    automatic->setChecked(false);
    EXPECT_TRUE(d.Field("low")->isEnabled());
    ASSERT_TRUE(d.Values().Given("low"));
    EXPECT_EQ(d.Values().Integer("low"), 30);
}

// Reset puts every field back to its default and Automatic back on, and
// previews that once.
TEST(ParameterDialog, ResetShowsTheDefaults) {
    const OperationRow row = TestRow();
    Params start;
    start.Set("level", 7.0);
    start.Set("radius", 500.0);
    start.Set("gamma", 9.99);
    start.Set("channel", std::string("blue"));
    start.Set("textbook", 1.0);
    start.Set("kernel", std::string("2"));
    start.Set("other", std::string("/tmp/x.bmp"));
    start.Set("low", 3.0);
    Previews previews;
    ParameterDialog d(row, start, previews.Function(), NoBrowse());
    std::size_t before = 0, after = 0;
    const int result = RunModal(d, [&](ParameterDialog& dlg) {
        ASSERT_TRUE(WaitFor([&] { return previews.calls.size() == 1; }));
        before = previews.calls.size();
        QTest::mouseClick(dlg.ResetButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return previews.calls.size() > before; }));
        Settle();
        after = previews.calls.size();
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(result, ID_OK);
    EXPECT_EQ(previews.calls.front(), start);
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(previews.calls.back(), Defaults());
    EXPECT_EQ(d.Values(), Defaults());
    EXPECT_TRUE(d.AutomaticBox("low")->isChecked());
    EXPECT_FALSE(d.Field("low")->isEnabled());
}

// A kernel parameter is a grid of weights: it shows the kernel given, a
// typed cell changes the value and the preview, the grid grows and shrinks
// by rings keeping the weights centred, an even side goes to the next odd
// one, and the row's check names a cell that holds no number.
TEST(ParameterDialog, AKernelIsEditedAsAGrid) {
    const OperationRow* row = FindOperation("convolve");
    ASSERT_NE(row, nullptr);
    Params start = DefaultParams(*row);
    start.Set("kernel", std::string("0 -1 0; -1 5 -1; 0 -1 0"));
    Previews previews;
    ParameterDialog d(*row, start, previews.Function(), NoBrowse());
    auto* grid = qobject_cast<KernelGrid*>(d.Field("kernel"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->Table()->rowCount(), 3);
    EXPECT_EQ(grid->Table()->columnCount(), 3);
    EXPECT_EQ(grid->Table()->item(1, 1)->text(), QStringLiteral("5"));
    EXPECT_EQ(d.Values().Text("kernel"), "0,-1,0;-1,5,-1;0,-1,0");
    std::string shown, problem, wide, narrow;
    const int result = RunModal(d, [&](ParameterDialog& dlg) {
        ASSERT_TRUE(WaitFor([&] { return previews.calls.size() == 1; }));
        grid->Table()->item(0, 0)->setText(QStringLiteral("2.5"));
        ASSERT_TRUE(WaitFor([&] { return previews.calls.size() == 2; }));
        shown = previews.calls.back().Text("kernel");
        grid->ColumnsBox()->setValue(5);
        wide = dlg.Values().Text("kernel");
        grid->RowsBox()->setValue(2);  // an even side: the next odd one
        EXPECT_EQ(grid->RowsBox()->value(), 3);
        grid->ColumnsBox()->setValue(1);
        narrow = dlg.Values().Text("kernel");
        grid->Table()->item(1, 0)->setText(QStringLiteral("x"));
        problem = dlg.Problem();
        EXPECT_FALSE(dlg.OkButton()->isEnabled());
        grid->Table()->item(1, 0)->setText(QStringLiteral("1"));
        EXPECT_TRUE(dlg.OkButton()->isEnabled());
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(result, ID_OK);
    EXPECT_EQ(shown, "2.5,-1,0;-1,5,-1;0,-1,0");
    EXPECT_EQ(wide, "0,2.5,-1,0,0;0,-1,5,-1,0;0,0,-1,0,0");
    EXPECT_EQ(narrow, "-1;5;-1");
    EXPECT_EQ(problem, "convolve: 'x' is not part of a number");
    EXPECT_EQ(d.Values().Text("kernel"), "-1;1;-1");
}

// -------------------------------------------------- Browse and keys

// Browse asks the function it was given, starting from the name shown; a
// name chosen replaces it, a cancelled choice leaves it.
TEST(ParameterDialog, BrowseAsksForAFileThroughItsFunction) {
    const OperationRow row = TestRow();
    std::vector<std::string> asked;
    std::vector<std::string> answers = {"/data/second.png", ""};
    ParameterDialog d(row, Params{}, {}, [&](QWidget* owner, const std::string& current) {
        EXPECT_NE(owner, nullptr);
        asked.push_back(current);
        std::string answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    d.show();
    auto* edit = Get<QLineEdit>(d, "other");
    edit->setText(QStringLiteral("/data/first.bmp"));
    QTest::mouseClick(d.BrowseButton("other"), Qt::LeftButton);
    EXPECT_EQ(edit->text(), QStringLiteral("/data/second.png"));
    QTest::mouseClick(d.BrowseButton("other"), Qt::LeftButton);
    EXPECT_EQ(edit->text(), QStringLiteral("/data/second.png"));
    EXPECT_EQ(asked, (std::vector<std::string>{"/data/first.bmp", "/data/second.png"}));
    EXPECT_EQ(d.Values().Text("other"), "/data/second.png");
    d.hide();
}

// The first field has the focus, Tab goes through the fields from the top
// (slider and Browse with their field, Automatic after them), then Preview,
// and the label's mnemonic jumps to its field.
TEST(ParameterDialog, KeyboardReachesEveryFieldInOrder) {
    const OperationRow row = TestRow();
    ParameterDialog d(row, Params{}, {}, NoBrowse());
    std::vector<QWidget*> order;
    RunModal(d, [&](ParameterDialog& dlg) {
        ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() != nullptr; }));
        QWidget* w = QApplication::focusWidget();
        for (int i = 0; i < 11 && w != nullptr; ++i) {
            order.push_back(w);
            QTest::keyClick(w, Qt::Key_Tab);
            w = QApplication::focusWidget();
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::AltModifier);
        order.push_back(QApplication::focusWidget());
        dlg.reject();
    });
    const std::vector<QWidget*> expected = {
        d.Field("level"), d.Slider("level"), d.Field("radius"), d.Field("gamma"), d.Slider("gamma"),
        d.Field("channel"), d.Field("textbook"), d.Field("kernel"), d.Field("other"), d.BrowseButton("other"),
        // "low" is greyed while Automatic: Tab passes to its box.
        d.AutomaticBox("low"), d.Field("gamma")};
    EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace tessoral::testing
