// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/gui/SlicingDialogs.h"

#include "resources/DialogTemplates.h"

namespace tessoral {

// transfer_ refers to the caller's data, which must outlive the dialog. Index k ties a button to
// its word: k = 0 is control 1028, whose word BitplaneSlicingCommand weights with 128, so
// reordering kButtonIds would select the wrong planes.
BitplaneDialog::BitplaneDialog(QWidget* parent, BitplaneTransfer& transfer)
    : TemplateDialog(BitplaneTemplate(), parent), transfer_(transfer) {
    for (std::size_t k = 0; k < kButtonIds.size(); ++k) {
        buttons_[k] = qobject_cast<QRadioButton*>(Control(kButtonIds[k]));
        Q_ASSERT(buttons_[k] != nullptr);
    }
}

BitplaneDialog::~BitplaneDialog() = default;

void BitplaneDialog::showEvent(QShowEvent* event) {
    // A dialog hidden and shown again gets another show event; loading only on the first keeps
    // that from overwriting what the user has changed since.
    if (!loaded_) {
        // Each button shows its own word, so several may show selected at once.
        loaded_ = true;
        for (std::size_t k = 0; k < buttons_.size(); ++k) buttons_[k]->setChecked(transfer_[k] != 0);
    }
    TemplateDialog::showEvent(event);
}

void BitplaneDialog::done(int result) {
    // Any other result leaves transfer_ untouched, so the earlier choice survives a cancel.
    if (result == ID_OK) {
        for (std::size_t k = 0; k < buttons_.size(); ++k) transfer_[k] = buttons_[k]->isChecked() ? 1 : 0;
    }
    TemplateDialog::done(result);
}

GraysliceDialog::GraysliceDialog(QWidget* parent, SliceTransfer& transfer)
    : TemplateDialog(GraysliceTemplate(), parent), transfer_(transfer) {
    for (std::size_t k = 0; k < kFieldIds.size(); ++k) {
        fields_[k] = qobject_cast<QLineEdit*>(Control(kFieldIds[k]));
        Q_ASSERT(fields_[k] != nullptr);
        // The limit also cuts text set by the program: a transfer value of "1000" would load as
        // "100".
        fields_[k]->setMaxLength(kFieldLength);
    }
}

GraysliceDialog::~GraysliceDialog() = default;

void GraysliceDialog::showEvent(QShowEvent* event) {
    if (!loaded_) {
        loaded_ = true;
        for (std::size_t k = 0; k < fields_.size(); ++k) fields_[k]->setText(QString::fromStdString(transfer_[k]));
    }
    TemplateDialog::showEvent(event);
}

void GraysliceDialog::done(int result) {
    if (result == ID_OK) {
        // The texts go back unchecked, so when GrayLevelSlicingCommand rejects them, the reopened
        // dialog shows them again.
        for (std::size_t k = 0; k < fields_.size(); ++k) transfer_[k] = fields_[k]->text().toStdString();
    }
    TemplateDialog::done(result);
}

int QtDialogService::Bitplane(QWidget* owner, BitplaneTransfer& transfer) {
    BitplaneDialog dialog(owner, transfer);
    // Folds every result but ID_OK into ID_CANCEL.
    return dialog.Execute() == ID_OK ? ID_OK : ID_CANCEL;
}

int QtDialogService::GraySlice(QWidget* owner, SliceTransfer& transfer) {
    GraysliceDialog dialog(owner, transfer);
    return dialog.Execute() == ID_OK ? ID_OK : ID_CANCEL;
}

}  // namespace tessoral
