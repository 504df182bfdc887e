// SPDX-License-Identifier: GPL-3.0-or-later
// The menu layout and accelerator table: one row per command with its
// number, menu, item text, the rule that enables it and its accelerator, in
// the order the menus show them. Data, not code; the main window builds its
// menus and shortcuts from it (resources/MenuPlan.h). A command that is an
// operation takes its enabling from its row of the operations table; its
// row here fixes only its place, text and keys.
//
// A new operation needs no row here: its row of the operations table puts
// it at the end of its menu. A new command of another kind is its id in
// operations/CommandIds.h, its row in kMenuItems, its handler in the main
// window's handler table, and its test. A new enabling rule is a value of
// EnabledWhen, the flag it reads in DocumentFlags and a case of IsEnabled.
#pragma once

#include <array>

#include "operations/CommandIds.h"

namespace tessoral {

// ------------------------------------------------------------------ Menus

enum MenuIndex : int {
    kFileMenu,
    kEditMenu,
    kProcessMenu,
    kTransformMenu,
    kFilterMenu,
    kEdgeMenu,
    kInfoMenu,
    kMenuCount
};

inline constexpr std::array<const char*, kMenuCount> kMenuTitles = {
    // "E&dit": E is the mnemonic of Edge Detection, t of Transform, i of Info.
    "&File", "E&dit", "&Process", "&Transform", "Filte&r", "&Edge Detection", "&Info",
};

// --------------------------------------------------------------- Enabling

// What the enabling rules read: the main window's document flags.
struct DocumentFlags {
    bool imageLoaded = false;
    bool imageModified = false;
    bool readOnly = false;
    bool grayImage = false;
    bool square256 = false;
    bool canUndo = false;  // the undo history holds a step to take back
    bool canRedo = false;  // ... or one undone that can be done again
    bool grayLevels = false;  // 8 bits, 256 colours, entry i the gray (i, i, i)
    bool zoomInRoom = false;   // the view is not at its largest zoom
    bool zoomOutRoom = false;  // nor at its smallest
};

enum class EnabledWhen {
    Always,
    Loaded,     // an image has been opened
    Saveable,   // loaded, changed since it was read or written, not opened read-only
    Gray,       // 8 bits per pixel with 256 colours
    Square256,  // gray and 256 x 256
    CanUndo,
    CanRedo,
    NotGrayLevels,  // loaded, and its pixels are not already gray levels with the identity ramp
    ZoomIn,     // loaded, and the view can zoom further in
    ZoomOut,    // loaded, and the view can zoom further out
};

constexpr bool IsEnabled(EnabledWhen rule, const DocumentFlags& f) {
    switch (rule) {
    case EnabledWhen::Always:
        return true;
    case EnabledWhen::Loaded:
        return f.imageLoaded;
    case EnabledWhen::Saveable:
        return f.imageLoaded && f.imageModified && !f.readOnly;
    case EnabledWhen::Gray:
        return f.grayImage;
    case EnabledWhen::Square256:
        return f.square256;
    case EnabledWhen::CanUndo:
        return f.canUndo;
    case EnabledWhen::CanRedo:
        return f.canRedo;
    case EnabledWhen::NotGrayLevels:
        return f.imageLoaded && !f.grayLevels;
    case EnabledWhen::ZoomIn:
        return f.imageLoaded && f.zoomInRoom;
    case EnabledWhen::ZoomOut:
        return f.imageLoaded && f.zoomOutRoom;
    }
    return false;
}

// ----------------------------------------------------------- Accelerators

// Ctrl plus a letter is bound to the control character it produces (so
// Ctrl+H, character 8, is Backspace as well); a function key to its key.
struct Accelerator {
    enum Kind { None, Ctrl, Function };
    Kind kind = None;
    int code = 0;  // Ctrl: the letter 'A' to 'Z'; Function: the key's number
};
constexpr Accelerator Ctrl(char letter) { return {Accelerator::Ctrl, letter}; }
constexpr Accelerator FunctionKey(int number) { return {Accelerator::Function, number}; }
inline constexpr Accelerator kNoKey{};

// ------------------------------------------------------------------- Rows

// Options of an item, or-ed together.
enum ItemOption : unsigned {
    kPlainItem = 0,
    kInitiallyGrayed = 1u << 0,  // stored grayed; enabling recomputes it as each menu opens
    kCheckable = 1u << 1,        // shows a check mark that each trigger toggles
    kRadio = 1u << 2,            // one of the adjacent radio items of its menu, one of them marked
};

struct MenuItemSpec {
    MenuIndex menu;
    int id;            // 0 for a separator
    const char* text;  // "\t" separates the accelerator text shown at the right
    EnabledWhen enabledWhen;
    Accelerator accel;
    unsigned options = kPlainItem;
    // Further shortcuts beside the accelerator, in the portable text of key
    // sequences, separated by "; " (e.g. "Alt+Backspace").
    const char* extraKeys = nullptr;
};

constexpr MenuItemSpec Separator(MenuIndex menu) { return {menu, 0, nullptr, EnabledWhen::Always, kNoKey}; }

inline constexpr std::array kMenuItems = {
    MenuItemSpec{kFileMenu, CM_OPEN, "&Open...\tCtrl-O", EnabledWhen::Always, Ctrl('O')},
    MenuItemSpec{kFileMenu, CM_SAVE, "&Save\tCtrl-S", EnabledWhen::Saveable, Ctrl('S')},
    MenuItemSpec{kFileMenu, CM_SAVEAS, "Save &As...\tCtrl-A", EnabledWhen::Loaded, Ctrl('A')},
    MenuItemSpec{kFileMenu, CM_REVERT, "&Revert to saved\tCtrl-R", EnabledWhen::Loaded, Ctrl('R')},
    Separator(kFileMenu),
    MenuItemSpec{kFileMenu, CM_EXIT, "E&xit\tCtrl-X", EnabledWhen::Always, Ctrl('X')},
    // The main window names the step in the Undo and Redo items ("&Undo Lowpass\tAlt-Backspace").
    MenuItemSpec{kEditMenu, CM_UNDO, "&Undo\tAlt-Backspace", EnabledWhen::CanUndo, kNoKey, kPlainItem,
                 "Alt+Backspace"},
    MenuItemSpec{kEditMenu, CM_REDO, "&Redo\tCtrl-Y", EnabledWhen::CanRedo, Ctrl('Y'), kPlainItem,
                 "Alt+Shift+Backspace"},
    Separator(kEditMenu),
    MenuItemSpec{kEditMenu, CM_SELECT256, "Select &256 x 256 at the pointer", EnabledWhen::Loaded, kNoKey},
    MenuItemSpec{kEditMenu, CM_COPYCOMMAND, "Copy as &Command", EnabledWhen::Loaded, kNoKey},
    // While it is checked, the keys of StandardKeys.h are in force.
    Separator(kEditMenu),
    MenuItemSpec{kEditMenu, CM_STANDARDKEYS, "Standard &Shortcuts", EnabledWhen::Always, kNoKey, kCheckable},
    MenuItemSpec{kProcessMenu, CM_ZOOM, "Toggle &Zoom\tCtrl-Z", EnabledWhen::Loaded, Ctrl('Z')},
    MenuItemSpec{kProcessMenu, CM_NEGATE, "&Negate\tCtrl-N", EnabledWhen::Gray, Ctrl('N')},
    MenuItemSpec{kProcessMenu, CM_BITPLANE, "&Bitplane Slicing...\tCtrl-B", EnabledWhen::Gray, Ctrl('B')},
    MenuItemSpec{kProcessMenu, CM_GRAYSLICE, "&Gray Level Slicing...\tCtrl-G", EnabledWhen::Gray, Ctrl('G')},
    MenuItemSpec{kProcessMenu, CM_CONVERTGRAY, "&Convert to Gray", EnabledWhen::NotGrayLevels, kNoKey},
    Separator(kProcessMenu),
    MenuItemSpec{kProcessMenu, CM_ZOOMIN, "Zoom &In\tCtrl-=", EnabledWhen::ZoomIn, kNoKey, kPlainItem,
                 "Ctrl+=; Ctrl++"},
    MenuItemSpec{kProcessMenu, CM_ZOOMOUT, "Zoom &Out\tCtrl--", EnabledWhen::ZoomOut, kNoKey, kPlainItem, "Ctrl+-"},
    MenuItemSpec{kProcessMenu, CM_FITWINDOW, "&Fit to Window\tCtrl-F", EnabledWhen::Loaded, Ctrl('F')},
    MenuItemSpec{kTransformMenu, CM_DCT8X8, "Discrete &Cosine\t8 x 8", EnabledWhen::Square256, kNoKey},
    MenuItemSpec{kTransformMenu, CM_DFT8X8, "Discrete &Fourier\t8 x 8", EnabledWhen::Square256, kNoKey},
    MenuItemSpec{kTransformMenu, CM_DFT256, "Discrete Fourie&r\t256 x 256", EnabledWhen::Square256, kNoKey},
    MenuItemSpec{kFilterMenu, CM_LOWPASS, "&Lowpass\tCtrl-L", EnabledWhen::Gray, Ctrl('L'), kInitiallyGrayed},
    MenuItemSpec{kFilterMenu, CM_HIGHPASS, "&Highpass\tCtrl-H", EnabledWhen::Gray, Ctrl('H'), kInitiallyGrayed},
    MenuItemSpec{kFilterMenu, CM_HIGHBOOST, "High &Boost", EnabledWhen::Gray, kNoKey, kInitiallyGrayed},
    Separator(kFilterMenu),
    MenuItemSpec{kFilterMenu, CM_TEXTBOOK, "&Textbook Filters", EnabledWhen::Always, kNoKey, kCheckable},
    MenuItemSpec{kEdgeMenu, CM_VERTICAL, "&Vertical", EnabledWhen::Gray, kNoKey},
    MenuItemSpec{kEdgeMenu, CM_HORIZONTAL, "&Horizontal", EnabledWhen::Gray, kNoKey},
    MenuItemSpec{kEdgeMenu, CM_SLOPEUP, "Slope &Up", EnabledWhen::Gray, kNoKey},
    MenuItemSpec{kEdgeMenu, CM_SLOPEDOWN, "Slope &Down", EnabledWhen::Gray, kNoKey},
    MenuItemSpec{kInfoMenu, CM_STATISTICS, "&Image Statistics\tF2", EnabledWhen::Loaded, FunctionKey(2)},
    MenuItemSpec{kInfoMenu, CM_HISTOGRAM, "&Histogram...\tF3", EnabledWhen::Loaded, FunctionKey(3)},
    MenuItemSpec{kInfoMenu, CM_PROFILE, "Line &Profile...", EnabledWhen::Loaded, kNoKey, kCheckable},
    MenuItemSpec{kInfoMenu, CM_COMPARE, "&Compare Before and After", EnabledWhen::Loaded, kNoKey, kCheckable},
    // What the compare view shows as the image before (kept between runs).
    MenuItemSpec{kInfoMenu, CM_COMPARESTEP, "&Before: the Last Step", EnabledWhen::Always, kNoKey, kRadio},
    MenuItemSpec{kInfoMenu, CM_COMPARESAVED, "Before: as Last &Saved", EnabledWhen::Always, kNoKey, kRadio},
    MenuItemSpec{kInfoMenu, CM_ABOUT, "&About\tF1", EnabledWhen::Always, FunctionKey(1)},
};

// The row of command `id`, or null when there is none.
constexpr const MenuItemSpec* FindCommand(int id) {
    if (id == 0) return nullptr;
    for (const MenuItemSpec& item : kMenuItems) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

}  // namespace tessoral
