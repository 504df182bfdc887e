// SPDX-License-Identifier: GPL-3.0-or-later
// Every operation the generic flow runs, through its real parameter dialog:
// the fields are moved off their defaults as a user would move them (each
// change kept only while OK stays enabled), OK is pressed, and the image the
// program then holds equals what the tool writes for the same file with the
// values as the tool's text. So a dialog, its preview flow and the tool can
// never disagree on what an operation with given values does.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "operations/CommandIds.h"
#include "support/Process.h"
#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

// The scripted dialogs, but the parameter dialog is the real one; the values
// it hands back at OK are kept.
class RealParameterDialog : public ScriptedDialogs {
public:
    Params accepted;
    int Parameters(QWidget* owner, const OperationRow& row, Params& values,
                   const std::function<void(const Params&)>& preview) override {
        const int answer = QtDialogService().Parameters(owner, row, values, preview);
        if (answer == ID_OK) accepted = values;
        return answer;
    }
};

// What a user types into a text field the row needs filled in, by row and
// key: the tool's own text for it.
std::string SampleText(const std::string& row, const std::string& key) {
    if (row == "notch" && key == "points") return "5,3;-7,2";
    return {};
}

bool OkEnabled(QDialog* dialog) {
    QApplication::processEvents();
    auto* box = dialog->findChild<QDialogButtonBox*>();
    return box != nullptr && box->button(QDialogButtonBox::Ok) != nullptr &&
           box->button(QDialogButtonBox::Ok)->isEnabled();
}

// Moves the field of `param` off its value (a whole number by one, so that a
// rectangle or a size stays inside the image); `file` goes into a file
// field. Returns a function that puts the field back.
std::function<void()> Change(QDialog* dialog, const std::string& rowName, const ParamSpec& param,
                             const std::string& file) {
    const QString key = QString::fromStdString(param.key);
    std::function<void()> undo = [] {};
    if (auto* automatic = dialog->findChild<QCheckBox*>(QStringLiteral("automatic_") + key);
        automatic != nullptr && automatic->isChecked()) {
        automatic->setChecked(false);
        undo = [automatic] { automatic->setChecked(true); };
    }
    QWidget* field = dialog->findChild<QWidget*>(QStringLiteral("field_") + key);
    if (field == nullptr) return undo;
    if (auto* spin = qobject_cast<QSpinBox*>(field)) {
        const int was = spin->value();
        spin->setValue(was < spin->maximum() ? was + 1 : was - 1);
        return [spin, was, undo] { spin->setValue(was); undo(); };
    }
    if (auto* real = qobject_cast<QDoubleSpinBox*>(field)) {
        const double was = real->value();
        const double step = std::pow(10.0, -real->decimals());
        real->setValue(was < real->maximum() ? was + std::max(step, (real->maximum() - was) / 7) : was - step);
        return [real, was, undo] { real->setValue(was); undo(); };
    }
    if (auto* choice = qobject_cast<QComboBox*>(field)) {
        const int was = choice->currentIndex();
        choice->setCurrentIndex((was + 1) % std::max(1, choice->count()));
        return [choice, was, undo] { choice->setCurrentIndex(was); undo(); };
    }
    if (auto* flag = qobject_cast<QCheckBox*>(field)) {
        flag->setChecked(!flag->isChecked());
        return [flag, undo] { flag->setChecked(!flag->isChecked()); undo(); };
    }
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        const std::string text = param.kind == ParamKind::File ? file : SampleText(rowName, param.key);
        if (text.empty()) return undo;
        const QString was = line->text();
        line->setText(QString::fromStdString(text));
        return [line, was, undo] { line->setText(was); undo(); };
    }
    return undo;
}

// Rows whose menu command opens no parameter dialog, with the tests that
// cover what it opens instead.
bool OwnWindow(const std::string& name) {
    return name == "spectrum";  // the spectrum window: test_frequency_commands.cpp
}

// The rows the generic flow runs with a dialog: a number of their own and
// parameters, offered for an 8-bit gray image of any size.
std::vector<std::string> DialogRows() {
    std::vector<std::string> names;
    OfferFacts gray;
    gray.loaded = gray.gray = gray.grayLevels = true;
    for (const OperationRow& row : Operations()) {
        if (row.command >= kFirstRowCommand && !row.params.empty() && row.changesPixels &&
            Enabled(row.offer, gray) && !OwnWindow(row.name)) {
            names.push_back(row.name);
        }
    }
    return names;
}

class DialogMatchesTheTool : public ::testing::TestWithParam<std::string> {};

TEST_P(DialogMatchesTheTool, OkGivesTheToolsBytes) {
    const OperationRow* row = FindOperation(GetParam());
    ASSERT_NE(row, nullptr);
    TempDir dir;
    // A gray image with a spread of levels, edges and a flat part; a second
    // of the same size for the rows that read another image.
    const auto level = [](int x, int y) {
        if (x < 9) return 40u;
        return static_cast<unsigned>((x * 37 + y * 11 + (x * y) % 23) % 256);
    };
    const std::string input = dir / "input.bmp";
    const std::string other = dir / "other.bmp";
    WriteBytes(input, BmpBuilder(300, 280, 8).Pixels(level).Build());
    WriteBytes(other, BmpBuilder(300, 280, 8).Pixels([](int x, int y) { return (255u - x * 3u + y) % 256u; }).Build());

    auto d = std::make_unique<RealParameterDialog>();
    RealParameterDialog* dialogs = d.get();
    TSLWindow window(std::move(d));
    window.show();
    window.Doc().FormatWarningShown = true;
    dialogs->Expect(Answer::OpenFile(input));
    ASSERT_TRUE(window.RunCommand(CM_OPEN));

    bool sawParameterDialog = false;
    int changed = 0;
    ModalDriver driver;
    driver.Then([&](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        sawParameterDialog = dialog != nullptr && modal->objectName() == QStringLiteral("parameterDialog");
        if (!sawParameterDialog) {
            if (dialog != nullptr) dialog->reject();
            return true;
        }
        for (const ParamSpec& param : row->params) {
            const auto putBack = Change(dialog, row->name, param, other);
            if (OkEnabled(dialog)) {
                ++changed;
            } else {
                putBack();
            }
        }
        if (!OkEnabled(dialog)) {
            ADD_FAILURE() << row->name << ": OK stays greyed; give its text fields a sample in SampleText";
            dialog->reject();
            return true;
        }
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        return true;
    });
    driver.Start();
    ASSERT_TRUE(window.RunCommand(row->command));
    ASSERT_TRUE(driver.Done()) << "no dialog came for " << row->name;
    ASSERT_TRUE(sawParameterDialog) << row->name << " opened a dialog other than the parameter dialog";
    EXPECT_GT(changed, 0) << "no field of " << row->name << " could be moved off its default";
    ASSERT_TRUE(window.Doc().ImageModified) << row->name << " changed nothing at OK";

    const std::string output = dir / "tool.bmp";
    const std::string step = ToolText(*row, dialogs->accepted);
    const RunResult tool = RunProgram({TESSORAL_CLI, "apply", input, output, step});
    ASSERT_EQ(tool.status, 0) << step << ": " << tool.err;
    DibImage expected;
    std::string reason;
    ASSERT_TRUE(LoadImageFile(expected, output, &reason)) << reason;
    const DibImage& held = window.Doc().DibImage;
    EXPECT_EQ(held.Width, expected.Width) << step;
    EXPECT_EQ(held.Height, expected.Height) << step;
    EXPECT_EQ(held.BitsPerPixel(), expected.BitsPerPixel()) << step;
    EXPECT_TRUE(std::equal(held.Pixels.data(), held.Pixels.data() + held.Pixels.size(), expected.Pixels.data(),
                           expected.Pixels.data() + expected.Pixels.size()))
        << step << ": the program's pixels differ from the tool's";
    EXPECT_EQ(held.ColourTable, expected.ColourTable) << step << ": the program's colours differ from the tool's";
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, DialogMatchesTheTool, ::testing::ValuesIn(DialogRows()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

}  // namespace
}  // namespace tessoral::testing
