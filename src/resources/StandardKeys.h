// SPDX-License-Identifier: GPL-3.0-or-later
// The keys in force while the "Standard Shortcuts" setting is on: the keys
// most programs give to Undo, Redo, Save As and Exit, in place of the
// program's own (Ctrl+Z Toggle Zoom, Backspace Highpass, Ctrl+A Save As,
// Ctrl+X Exit). Data, not code; the main window applies it to every command
// (app/TSLWindow.cpp): a command of this table takes these keys alone, and
// any other command gives up a key that this table hands out, so that no
// key ever names two commands.
#pragma once

#include <array>

#include "operations/CommandIds.h"

namespace tessoral {

struct StandardKeys {
    int id;
    // The keys in the portable text of key sequences, "; "-separated; the
    // first is the one the menu item shows.
    const char* keys;
};

inline constexpr std::array kStandardKeys = {
    StandardKeys{CM_UNDO, "Ctrl+Z; Alt+Backspace"},
    StandardKeys{CM_REDO, "Ctrl+Shift+Z; Ctrl+Y; Alt+Shift+Backspace"},
    StandardKeys{CM_SAVEAS, "Ctrl+Shift+S"},
    StandardKeys{CM_EXIT, "Ctrl+Q"},
    StandardKeys{CM_ZOOM, "Ctrl+0"},      // a key of its own, Ctrl+Z being Undo
    StandardKeys{CM_HIGHPASS, "Ctrl+H"},  // Backspace does nothing
};

}  // namespace tessoral
