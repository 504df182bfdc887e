// SPDX-License-Identifier: GPL-3.0-or-later
// The File and Edit menus' commands: Open, Save, Save As, Revert to saved,
// Exit, the changed-image question they share, opening a file that comes
// from outside the Open dialog, Undo and Redo. Each works on the document
// through the command context and the file dialogs' data block.
#pragma once

#include <string>

#include "platform/CommandContext.h"
#include "platform/FileData.h"

namespace tessoral {

enum class AskResult { Proceed = 1, Abandon = 2 };

// The changed-image question: Yes saves through Save As, No lets the
// changes go, Cancel (or a Save As that writes nothing) keeps them.
AskResult AskSaveChanges(CommandContext& context, FileData& fileData);
// Asks it when the image holds unsaved changes, whatever its kind;
// otherwise Proceed.
AskResult AskSaveChangesIfChanged(CommandContext& context, FileData& fileData);

void OpenFileCommand(CommandContext& context, FileData& fileData);
// Save; an image whose name is of a format that is only read goes through
// Save As.
void SaveFileCommand(CommandContext& context, FileData& fileData);
void SaveFileAsCommand(CommandContext& context, FileData& fileData);
void RevertToSavedCommand(CommandContext& context);
// Exit's question; true when the program may end.
bool ExitAllowed(CommandContext& context, FileData& fileData);

// Reads `path` as Open does once its dialog has returned it, with its
// message when the file cannot be used; true when the image was replaced.
bool OpenImagePath(CommandContext& context, const std::string& path, bool readOnly);
// A file named on the command line, dropped on the window or chosen from
// the recent files: the changed-image question first, as for Open.
// Returns false when the file was refused (not when the question stopped it).
bool OpenFileFromOutside(CommandContext& context, FileData& fileData, const std::string& path);

void UndoCommand(CommandContext& context);
void RedoCommand(CommandContext& context);

// The unusable-file message with the reader's reason below it.
std::string UnusableFileText(const std::string& reason);

}  // namespace tessoral
