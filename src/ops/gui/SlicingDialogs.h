// SPDX-License-Identifier: GPL-3.0-or-later
// The two parameter dialogs of the slicing commands, built from templates
// 3002 and 3003. Neither checks what is entered: the command validates after
// the dialog has closed. Both exchange their values with the main window's
// transfer data: copied into the controls when the dialog opens, and back
// out only when it ends with OK.
#pragma once

#include <QLineEdit>
#include <QRadioButton>

#include <array>

#include "platform/DialogService.h"
#include "platform/TemplateDialog.h"

namespace tessoral {

// Picks the bit planes to show: eight radio buttons, one word of the transfer
// data each (1 selected, 0 not).
class BitplaneDialog : public TemplateDialog {
    Q_OBJECT
public:
    // The radio buttons in creation order, which is the order of the words.
    static constexpr std::array<int, 8> kButtonIds = {1028, 1027, 1026, 1025, 1024, 1023, 1022, 1021};

    BitplaneDialog(QWidget* parent, BitplaneTransfer& transfer);
    ~BitplaneDialog() override;

    QRadioButton* Button(std::size_t index) const { return buttons_[index]; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    BitplaneTransfer& transfer_;
    std::array<QRadioButton*, 8> buttons_{};
    bool loaded_ = false;
};

// Takes the four texts of gray-level slicing: range start, range end, the
// level inside the range and the level outside it.
class GraysliceDialog : public TemplateDialog {
    Q_OBJECT
public:
    static constexpr std::array<int, 4> kFieldIds = {1001, 1002, 1003, 1004};
    // Each slot holds at most this many characters.
    static constexpr int kFieldLength = 3;

    GraysliceDialog(QWidget* parent, SliceTransfer& transfer);
    ~GraysliceDialog() override;

    QLineEdit* Field(std::size_t index) const { return fields_[index]; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    SliceTransfer& transfer_;
    std::array<QLineEdit*, 4> fields_{};
    bool loaded_ = false;
};

}  // namespace tessoral
