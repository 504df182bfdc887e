// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog templates of the program's resources: 3001 About, 3002
// bitplane slicing, 3003 gray-level slicing. Data, not code: positions and
// sizes are in dialog units of the template's own font; the controls are
// listed in template order, which is also the tab order.
#pragma once

#include <cstdint>
#include <span>

namespace tessoral {

enum DialogTemplateId : int {
    DLG_ABOUT = 3001,
    DLG_BITPLANE = 3002,
    DLG_GRAYSLICE = 3003,
};

// Window styles of a dialog template. Every template makes a modal dialog
// in the template's own font; these are the styles that tell the dialogs
// apart.
enum DialogStyle : std::uint32_t {
    WS_CAPTION = 1u << 0,   // caption bar (implies a border)
    WS_BORDER = 1u << 1,    // thin border
    WS_SYSMENU = 1u << 2,   // system menu (and close box) on the caption
    DS_ABSALIGN = 1u << 3,  // position measured from the screen's top-left corner
};

enum class ControlKind {
    Static,       // static text
    RadioButton,  // auto radio button
    Edit,         // single-line edit field
    GroupBox,     // frame without caption
    BorButton,    // custom-control push button ("BorBtn"); ids 1 and 2 are OK and Cancel
    BorShade,     // custom-control shade line ("BorShade")
    BorStatic,    // custom-control static text ("BorStatic")
};

// Control styles. Text is left-aligned unless centred.
enum ControlStyle : std::uint32_t {
    CS_TABSTOP = 1u << 0,
    CS_GROUP = 1u << 1,         // starts a group of controls
    CS_DEFAULT = 1u << 2,       // the default push button
    CS_CENTRE = 1u << 3,        // text centred
    CS_BORDER = 1u << 4,        // thin border around the control
    CS_NOPREFIX = 1u << 5,      // "&" shown as it is, marking no mnemonic
    CS_VERTICAL_DIP = 1u << 6,  // shade line: vertical dip (shade style 3)
};

struct ControlTemplate {
    ControlKind kind;
    int id;            // -1 for controls the program never addresses
    const char* text;  // "" for none; "\n" breaks a line
    int x, y;          // dialog units, from the dialog's client top-left corner
    int cx, cy;        // dialog units
    std::uint32_t style;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int x, y;    // dialog units
    int cx, cy;  // dialog units: the client area
    const char* fontFace;
    int pointSize;
    std::uint32_t style;
    std::span<const ControlTemplate> controls;
};

// The template with resource id `id`, or null when there is none.
const DialogTemplate* FindDialogTemplate(int id);

const DialogTemplate& AboutTemplate();
const DialogTemplate& BitplaneTemplate();
const DialogTemplate& GraysliceTemplate();

}  // namespace tessoral
