// SPDX-License-Identifier: GPL-3.0-or-later
// The data block the open and save dialogs share: flags, filter, default
// extension, the last chosen path and the read-only state.
#pragma once

#include <string>

#include "image/ImageFormats.h"

namespace tessoral {

struct FileData {
    enum Flag : unsigned {
        PathMustExist = 1u << 0,
        FileMustExist = 1u << 1,    // open dialog
        OverwritePrompt = 1u << 2,  // save dialog
        ShowReadOnly = 1u << 3,     // the "Read only" check box is shown
        ReadOnly = 1u << 4,         // the check box is (or was left) ticked
    };
    unsigned Flags = PathMustExist | FileMustExist | OverwritePrompt | ShowReadOnly;
    int Error = 0;  // 0 after a plain cancel, nonzero when the dialog itself failed
    std::string FileName;  // last chosen path, offered as the next initial file
    std::string Filter = "Bitmap Files (*.bmp)|*.bmp||";
    int FilterIndex = 0;
    std::string InitialDir;
    std::string DefExt = "BMP";
    // The open dialog's own filters (every readable format first, then
    // "Bitmap Files (*.bmp)" and each other format) and the index of the one
    // last chosen; the save dialog keeps Filter and FilterIndex.
    std::string OpenFilter = kOpenFilter;
    int OpenFilterIndex = 0;

    bool ReadOnlyTicked() const { return (Flags & ReadOnly) != 0; }
};

}  // namespace tessoral
