// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FileCommands.h"

#include "image/ImageFormats.h"
#include "image/SaveFormats.h"

namespace tessoral {

namespace {

const char* const kProblem = "Problem";
const char* const kOpenError = "An error occurred while opening the file.";
const char* const kUnusableFile = "The image file is not usable by this program.";
const char* const kWriteError = "An error occured while writing the file to disk.";
const char* const kChangedImage = "The loaded image has changed. Do you wish to save the file first? ";
const char* const kChangedCaption = "Image Change";

// The message of a save that wrote nothing; nothing for one that wrote.
void ReportUnwritten(CommandContext& context, SaveOutcome outcome) {
    switch (outcome) {
    case SaveOutcome::Written:
        break;
    case SaveOutcome::ReadOnlyFormat:
        context.MessageBox(kReadOnlyFormatText, kProblem, MB_OK_STOP);
        break;
    case SaveOutcome::WriteFailed:
        context.MessageBox(kWriteError, kProblem, MB_OK_STOP);
        break;
    }
}

}  // namespace

std::string UnusableFileText(const std::string& reason) {
    return reason.empty() ? std::string(kUnusableFile) : std::string(kUnusableFile) + "\n" + reason;
}

AskResult AskSaveChanges(CommandContext& context, FileData& fileData) {
    context.Doc().SaveResult = 2;
    const int answer = context.MessageBox(kChangedImage, kChangedCaption, MB_YESNOCANCEL_QUESTION);
    context.InvalidateView(true);
    switch (answer) {
    case ID_NO:
        return AskResult::Proceed;
    case ID_YES:
        SaveFileAsCommand(context, fileData);
        return context.Doc().SaveResult == 1 ? AskResult::Proceed : AskResult::Abandon;
    default:  // Cancel, or the box closed without an answer
        return AskResult::Abandon;
    }
}

AskResult AskSaveChangesIfChanged(CommandContext& context, FileData& fileData) {
    return context.Doc().HoldsUnsavedChanges() ? AskSaveChanges(context, fileData) : AskResult::Proceed;
}

bool OpenImagePath(CommandContext& context, const std::string& path, bool readOnly) {
    std::string reason;
    if (!context.Doc().Open(path, readOnly, &reason)) {
        context.MessageBox(UnusableFileText(reason), kProblem, MB_OK_STOP);
        return false;
    }
    return true;
}

void OpenFileCommand(CommandContext& context, FileData& fileData) {
    if (AskSaveChangesIfChanged(context, fileData) == AskResult::Abandon) {
        context.RepaintInvalid();
        return;
    }
    if (!context.Dialogs().OpenFile(context.Owner(), fileData)) {
        if (fileData.Error != 0) context.MessageBox(kOpenError, kProblem, MB_OK_STOP);
    } else {
        OpenImagePath(context, fileData.FileName, fileData.ReadOnlyTicked());
    }
    context.InvalidateView(true);
}

bool OpenFileFromOutside(CommandContext& context, FileData& fileData, const std::string& path) {
    if (AskSaveChangesIfChanged(context, fileData) == AskResult::Abandon) {
        context.RepaintInvalid();
        return true;
    }
    // The next file dialog starts from this file, as after Open.
    const bool opened = OpenImagePath(context, path, false);
    if (opened) fileData.FileName = path;
    context.InvalidateView(true);
    return opened;
}

void SaveFileCommand(CommandContext& context, FileData& fileData) {
    // A name of a format that is only read (JPEG) is never written over:
    // Save As asks for one that is. A failed write is reported; either way
    // the image stays marked as changed.
    const SaveOutcome outcome = context.Doc().Save();
    if (outcome == SaveOutcome::ReadOnlyFormat) {
        SaveFileAsCommand(context, fileData);
        return;
    }
    ReportUnwritten(context, outcome);
}

void SaveFileAsCommand(CommandContext& context, FileData& fileData) {
    Document& doc = context.Doc();
    // A filter for each format that is written, the current file's first;
    // a bare name gets that format's extension. The open dialog keeps its
    // own default extension.
    const std::vector<SaveFilter> filters = SaveFilters(doc.FileName, HasIdentityGrayRamp(doc.DibImage));
    const std::string openExtension = fileData.DefExt;
    const std::string lastName = fileData.FileName;
    fileData.Filter = SaveFilterText(filters);
    fileData.FilterIndex = 1;
    if (!filters.empty() && !filters.front().extensions.empty()) fileData.DefExt = filters.front().extensions.front();
    // A file of a format that is only read is offered under the name the
    // first filter gives it.
    if (WriteFormatOfName(fileData.FileName) == WriteFormat::ReadOnly) {
        const std::size_t dot = fileData.FileName.find_last_of('.');
        fileData.FileName = fileData.FileName.substr(0, dot) + "." + fileData.DefExt;
    }
    const bool chosen = context.Dialogs().SaveFile(context.Owner(), fileData);
    fileData.DefExt = openExtension;
    if (!chosen) {
        fileData.FileName = lastName;
        doc.SaveResult = 2;
    } else {
        const SaveOutcome outcome = doc.SaveAs(fileData.FileName, fileData.ReadOnlyTicked());
        if (outcome == SaveOutcome::Written) fileData.FileName = doc.FileName;
        ReportUnwritten(context, outcome);
    }
    context.InvalidateView(true);
}

void RevertToSavedCommand(CommandContext& context) {
    // A file that can no longer be read leaves the image, and whether it is
    // marked as changed, as they were.
    std::string reason;
    if (!context.Doc().Revert(&reason)) context.MessageBox(UnusableFileText(reason), kProblem, MB_OK_STOP);
    context.InvalidateView();
}

bool ExitAllowed(CommandContext& context, FileData& fileData) {
    return AskSaveChangesIfChanged(context, fileData) == AskResult::Proceed;
}

void UndoCommand(CommandContext& context) {
    if (context.Doc().Undo()) context.InvalidateView();
}

void RedoCommand(CommandContext& context) {
    if (context.Doc().Redo()) context.InvalidateView();
}

}  // namespace tessoral
