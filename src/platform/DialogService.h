// SPDX-License-Identifier: GPL-3.0-or-later
// Every message box and modal dialog of the main window goes through this
// interface. The program uses QtDialogService; tests install a scripted one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "document/Transfers.h"
#include "platform/FileData.h"

class QWidget;

namespace tessoral {
class Params;
struct OperationRow;
}  // namespace tessoral

namespace tessoral {

// Message-box types: buttons and icon.
enum MessageBoxType : int {
    MB_OK_STOP = 0x10,
    MB_YESNOCANCEL_QUESTION = 0x23,
    MB_YESNO_QUESTION = 0x24,
    MB_OK_EXCLAMATION = 0x30,
    MB_OK_INFORMATION = 0x40,
};
// Answer codes.
enum MessageBoxAnswer : int { ID_OK = 1, ID_CANCEL = 2, ID_YES = 6, ID_NO = 7 };

class DialogService {
public:
    virtual ~DialogService() = default;
    // Returns ID_OK, ID_CANCEL, ID_YES or ID_NO.
    virtual int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, int type) = 0;
    // Each returns true when the dialog ended with a file; the path is then in
    // data.FileName and the read-only box in data.Flags. Otherwise data.Error
    // says whether the user cancelled (0) or the dialog failed.
    virtual bool OpenFile(QWidget* owner, FileData& data) = 0;
    virtual bool SaveFile(QWidget* owner, FileData& data) = 0;
    // The slicing dialogs: return 1 (OK) or 2 (Cancel); the transfer data is
    // written back only on OK.
    virtual int Bitplane(QWidget* owner, BitplaneTransfer& transfer) = 0;
    virtual int GraySlice(QWidget* owner, SliceTransfer& transfer) = 0;
    virtual void About(QWidget* owner) = 0;
    // The parameter dialog built from an operation's row: a field for every
    // parameter, starting from `values`. Each change of a field calls
    // `preview` with the values now shown (the caller paints the result on a
    // copy of the image). Returns ID_OK, with the values written back, or
    // ID_CANCEL, with `values` as they were.
    virtual int Parameters(QWidget* owner, const OperationRow& row, Params& values,
                           const std::function<void(const Params&)>& preview) = 0;
};

// The real dialogs, made of Qt widgets.
class QtDialogService : public DialogService {
public:
    int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, int type) override;
    bool OpenFile(QWidget* owner, FileData& data) override;
    bool SaveFile(QWidget* owner, FileData& data) override;
    int Bitplane(QWidget* owner, BitplaneTransfer& transfer) override;
    int GraySlice(QWidget* owner, SliceTransfer& transfer) override;
    void About(QWidget* owner) override;
    int Parameters(QWidget* owner, const OperationRow& row, Params& values,
                   const std::function<void(const Params&)>& preview) override;
};

}  // namespace tessoral
