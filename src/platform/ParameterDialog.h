// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter dialog of an operation, built from its row of the operations
// table: one field per parameter (a spin box, with a slider beside it where
// the range is short enough to slide through; a combo box; a check box; a
// line edit; a file name with a "Browse..." button; a grid of weights for a
// kernel, KernelGrid.h), an "Automatic" box for
// each optional parameter, a live preview of the values shown, a message in
// place of OK while the row's check refuses them, and Reset, OK and Cancel.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "operations/Operations.h"

class QCheckBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace tessoral {

class ParameterDialog : public QDialog {
    Q_OBJECT
public:
    // Called with the values shown, once they have settled after a change.
    using Preview = std::function<void(const Params&)>;
    // Asks for a file, starting from `current`; returns the chosen path, or
    // an empty string when the user cancelled.
    using Browse = std::function<std::string(QWidget* owner, const std::string& current)>;

    // The time a change waits for further changes before the preview runs:
    // a slider dragged through many values runs it every so often, not for
    // every value on its way.
    static constexpr int kPreviewDelayMs = 40;

    // The fields start from `values`; a key it does not hold (or holds
    // unset, for a parameter that is not optional) shows the parameter's
    // default. `row` must outlive the dialog.
    ParameterDialog(const OperationRow& row, const Params& values, Preview preview, Browse browse,
                    QWidget* owner = nullptr);
    ~ParameterDialog() override;

    // Runs the dialog modally: ID_OK when it ended with OK, ID_CANCEL when
    // with Cancel, the Escape key or the close button.
    int Execute();

    // The values the fields show: every key of the row set, but an optional
    // one whose "Automatic" box is ticked, which is unset. Keys of the
    // starting values that the row has no parameter for stay as they were.
    Params Values() const;
    // The row's check of the values shown: its message, or empty.
    std::string Problem() const;
    // Sets every field to the parameter's default, as Reset does.
    void Reset();

    // The widgets, for tests and for the caller's own focus.
    QWidget* Field(const std::string& key) const;  // spin box, combo box, check box, line edit or KernelGrid
    QSlider* Slider(const std::string& key) const;  // null when the field has none
    QCheckBox* AutomaticBox(const std::string& key) const;  // null unless the parameter is optional
    QPushButton* BrowseButton(const std::string& key) const;  // null unless it names a file
    QLabel* Label(const std::string& key) const;  // null for a flag (its check box has the text)
    QCheckBox* PreviewBox() const { return previewBox_; }
    QPushButton* ResetButton() const { return resetButton_; }
    QPushButton* OkButton() const;
    QPushButton* CancelButton() const;
    QLabel* MessageLabel() const { return message_; }

    // The item text of a menu command as a dialog title: without its
    // mnemonic marks, its accelerator text and a closing ellipsis
    // ("&Gamma...\tCtrl-G" gives "Gamma").
    static QString TitleOf(const std::string& itemText);

    // Stops a preview still waiting: none runs once the dialog has ended.
    void done(int result) override;

private:
    struct Entry;

    void AddField(QFormLayout* form, const ParamSpec& param);
    const Entry* Find(const std::string& key) const;
    void Show(const Entry& entry, const Params& values);
    void Changed();
    void RunPreview();
    void ShowProblem();

    const OperationRow& row_;
    Params base_;  // the starting values, for keys beyond the row's parameters
    Preview preview_;
    Browse browse_;
    std::vector<Entry> entries_;
    QCheckBox* previewBox_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QLabel* message_ = nullptr;
    QTimer* previewTimer_ = nullptr;
    bool building_ = true;
};

}  // namespace tessoral
