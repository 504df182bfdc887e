// SPDX-License-Identifier: GPL-3.0-or-later
// What a command handler may reach: the document, the dialog service with
// the widget that owns the dialogs, the message box, the progress notice,
// the Textbook Filters setting, the view's hooks and the histogram window's
// transfer curve. Nothing else of the main window. The main window
// implements it; tests may too.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "document/Document.h"
#include "platform/DialogService.h"
#include "view/ViewModel.h"

class QWidget;

namespace tessoral {

class CommandContext {
public:
    virtual ~CommandContext() = default;

    virtual Document& Doc() = 0;
    virtual DialogService& Dialogs() = 0;
    // The widget that owns the dialogs and message boxes.
    virtual QWidget* Owner() = 0;
    // Shows a message box owned by Owner(); returns the button's code.
    virtual int MessageBox(const std::string& text, const std::string& caption, int type) = 0;

    // ---- The progress notice ----
    // Shows the notice and has it (and whatever a box uncovered) painted
    // before a long operation holds the thread.
    virtual void ShowProgressNotice() = 0;
    virtual void CloseProgressNotice() = 0;
    // Runs `operation` for command `command` while the notice is up. Tests
    // may run it their own way (or throw in its place).
    virtual void RunUnderNotice(int command, const std::function<void()>& operation) = 0;

    // The seven 3 x 3 commands run the textbook form, from the old pixels.
    virtual bool TextbookFiltersOn() const = 0;

    // ---- The view ----
    // Shows `image` in place of the document's image until called with null,
    // which shows the document's image again.
    virtual void ShowPreview(const DibImage* image) = 0;
    // Shows the document's image with each level v as table[v], the pixels
    // unchanged, until called with null. Only what is visible is painted.
    virtual void ShowLevels(const LevelTable* table) = 0;
    // Invalidates the whole view with background erase; with `now` it is
    // repainted before returning.
    virtual void InvalidateView(bool now = false) = 0;
    // Has whatever part of the view is already invalid repainted now.
    virtual void RepaintInvalid() = 0;
    // Colours the pixels of what the view shows whose level is above
    // `level` (8-bit images), the pixels themselves unchanged, until
    // ClearOverlay. A context without a view ignores both.
    virtual void ShowOverlay(int /*level*/) {}
    virtual void ClearOverlay() {}
    // The rectangle selected on the view, in image pixels from the
    // top-left; none when nothing is selected (or there is no view).
    virtual std::optional<PixelRect> Selection() const { return std::nullopt; }

    // ---- The histogram window, while a parameter dialog is open ----
    // `table`: the levels the values shown map each level to, drawn as the
    // transfer curve with the histogram they would give; `marked`: a level
    // marked on the histogram, or -1. Null: the dialog has closed and the
    // window draws the image's histogram alone again. A context without a
    // histogram window ignores it.
    virtual void ShowTransfer(const LevelTable* /*table*/, int /*marked*/) {}

    // ---- Windows of the program's own beside the main one ----
    // Makes the main window's keys (its commands' shortcuts) work while
    // `window`, a modeless window of the program's own (the histogram),
    // has focus. Call it once, when the window is made. A context without
    // a main window ignores it.
    virtual void ShareKeys(QWidget* /*window*/) {}
};

// A command's own flow around its operation row: the dialogs, questions and
// notices of the command before the row runs as one step. A row without one
// runs through the generic flow (its parameter dialog, if it has
// parameters, then the row as one step).
using OperationFlow = std::function<void(CommandContext& context, const OperationRow& row)>;
// The flows by command number.
using OperationFlows = std::map<int, OperationFlow>;

}  // namespace tessoral
