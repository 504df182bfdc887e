// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command numbers: the menu, the accelerators and the
// operations table name each command by its number. Plain C++, no Qt.
#pragma once

namespace tessoral {

enum CommandId : int {
    CM_OPEN = 1111,
    CM_SAVE = 1112,
    CM_SAVEAS = 1113,
    CM_REVERT = 1114,
    CM_EXIT = 1115,
    CM_ZOOM = 1121,
    CM_NEGATE = 1122,
    CM_BITPLANE = 1123,
    CM_GRAYSLICE = 1124,
    CM_CONVERTGRAY = 1125,
    CM_ZOOMIN = 1126,
    CM_ZOOMOUT = 1127,
    CM_FITWINDOW = 1128,
    CM_COMPARE = 1129,
    CM_DCT8X8 = 1131,
    CM_DFT8X8 = 1132,
    CM_DFT256 = 1133,
    CM_LOWPASS = 1141,
    CM_HIGHBOOST = 1142,
    CM_HIGHPASS = 1143,
    CM_TEXTBOOK = 1144,
    CM_HORIZONTAL = 1151,
    CM_VERTICAL = 1152,
    CM_SLOPEDOWN = 1153,
    CM_SLOPEUP = 1154,
    CM_STATISTICS = 1161,
    CM_ABOUT = 1162,
    CM_HISTOGRAM = 1163,
    CM_PROFILE = 1164,
    CM_COMPARESTEP = 1165,
    CM_COMPARESAVED = 1166,
    CM_UNDO = 1171,
    CM_REDO = 1172,
    CM_SELECT256 = 1173,
    CM_COPYCOMMAND = 1174,
    CM_STANDARDKEYS = 1181,
};

// The first number given to an operation whose row names a menu but no
// command of the list above; the next rows take the numbers after it.
inline constexpr int kFirstRowCommand = 1201;

}  // namespace tessoral
