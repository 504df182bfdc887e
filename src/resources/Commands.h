// The menu and accelerator table: every command with its number, menu, item
// text and accelerator. Data, not code.
#pragma once

#include <array>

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
    CM_ZOOMIN = 1125,
    CM_ZOOMOUT = 1126,
    CM_FITWINDOW = 1127,
    CM_DCT8X8 = 1131,
    CM_DFT8X8 = 1132,
    CM_DFT256 = 1133,
    CM_LOWPASS = 1141,
    CM_HIGHBOOST = 1142,
    CM_HIGHPASS = 1143,
    CM_HORIZONTAL = 1151,
    CM_VERTICAL = 1152,
    CM_SLOPEDOWN = 1153,
    CM_SLOPEUP = 1154,
    CM_STATISTICS = 1161,
    CM_ABOUT = 1162,
};

enum class Accel { None, Char, F1, F2 };

struct MenuItemSpec {
    int menu;          // index into kMenuTitles
    int id;            // 0 for a separator
    const char* text;  // "\t" separates the accelerator text shown at the right
    Accel accel;
    int character;     // for Accel::Char: the control character (Ctrl+letter)
    bool initiallyGrayed;
};

inline constexpr const char* kMenuResourceName = "TESSORALMENU";

inline constexpr std::array<const char*, 6> kMenuTitles = {
    "&File", "&Process", "&Transform", "Filte&r", "&Edge Detection", "&Info",
};

inline constexpr std::array<MenuItemSpec, 22> kMenuItems = {{
    {0, CM_OPEN, "&Open...\tCtrl-O", Accel::Char, 15, false},
    {0, CM_SAVE, "&Save\tCtrl-S", Accel::Char, 19, false},
    {0, CM_SAVEAS, "Save &As...\tCtrl-A", Accel::Char, 1, false},
    {0, CM_REVERT, "&Revert to saved\tCtrl-R", Accel::Char, 18, false},
    {0, 0, nullptr, Accel::None, 0, false},
    {0, CM_EXIT, "E&xit\tCtrl-X", Accel::Char, 24, false},
    {1, CM_ZOOM, "Toggle &Zoom\tCtrl-Z", Accel::Char, 26, false},
    {1, CM_NEGATE, "&Negate\tCtrl-N", Accel::Char, 14, false},
    {1, CM_BITPLANE, "&Bitplane Slicing...\tCtrl-B", Accel::Char, 2, false},
    {1, CM_GRAYSLICE, "&Gray Level Slicing...\tCtrl-G", Accel::Char, 7, false},
    {2, CM_DCT8X8, "Discrete &Cosine\t8 x 8", Accel::None, 0, false},
    {2, CM_DFT8X8, "Discrete &Fourier\t8 x 8", Accel::None, 0, false},
    {2, CM_DFT256, "Discrete Fourie&r\t256 x 256", Accel::None, 0, false},
    {3, CM_LOWPASS, "&Lowpass\tCtrl-L", Accel::Char, 12, true},
    {3, CM_HIGHPASS, "&Highpass\tCtrl-H", Accel::Char, 8, true},
    {3, CM_HIGHBOOST, "High &Boost", Accel::None, 0, true},
    {4, CM_VERTICAL, "&Vertical", Accel::None, 0, false},
    {4, CM_HORIZONTAL, "&Horizontal", Accel::None, 0, false},
    {4, CM_SLOPEUP, "Slope &Up", Accel::None, 0, false},
    {4, CM_SLOPEDOWN, "Slope &Down", Accel::None, 0, false},
    {5, CM_STATISTICS, "&Image Statistics\tF2", Accel::F2, 0, false},
    {5, CM_ABOUT, "&About\tF1", Accel::F1, 0, false},
}};

}  // namespace tessoral
