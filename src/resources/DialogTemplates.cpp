// SPDX-License-Identifier: GPL-3.0-or-later
#include "resources/DialogTemplates.h"

#include <array>

namespace tessoral {
namespace {

using K = ControlKind;

// 3001: no caption bar and no system menu, a thin border, placed from the
// screen's top-left corner. Every static text is centred with a thin border.
constexpr std::array<ControlTemplate, 6> kAboutControls = {{
    {K::Static, 9999, "Tessoral 2.0\nfor 256-level monochrome bitmap images", 15, 30, 140, 18,
     CS_CENTRE | CS_BORDER | CS_NOPREFIX},
    {K::Static, -1,
     "Point operations: negation,\n"
     "bitplane and gray level slicing\n"
     "Filters: lowpass, highpass,\n"
     "high boost and edge detectors\n"
     "Transforms: 8 x 8 cosine,\n"
     "8 x 8 and 256 x 256 Fourier\n"
     "Image header statistics\n"
     "Reads and writes BMP files\n"
     "An image processing study tool",
     9, 70, 151, 74, CS_CENTRE | CS_BORDER | CS_NOPREFIX},
    {K::BorButton, 1, "", 66, 162, 37, 22, CS_DEFAULT | CS_TABSTOP | CS_BORDER},
    {K::Static, -1, "In the name of God\nThe Most Beneficent, The Most Merciful", 17, 6, 135, 18,
     CS_CENTRE | CS_BORDER},
    {K::Static, -1, "Written by the Tessoral project", 21, 56, 127, 10, CS_CENTRE | CS_BORDER},
    {K::Static, -1, "For study and teaching", 27, 149, 116, 9, CS_CENTRE | CS_BORDER},
}};

// 3002: one group of eight radio buttons (the group box after them starts
// the next group).
constexpr std::array<ControlTemplate, 13> kBitplaneControls = {{
    {K::BorShade, -1, "", 83, 19, 1, 80, CS_VERTICAL_DIP},
    {K::RadioButton, 1028, "128", 39, 29, 22, 8, CS_TABSTOP},
    {K::RadioButton, 1027, "64", 39, 37, 22, 8, CS_TABSTOP},
    {K::RadioButton, 1026, "32", 39, 45, 22, 8, CS_TABSTOP},
    {K::RadioButton, 1025, "16", 39, 53, 22, 8, CS_TABSTOP},
    {K::RadioButton, 1024, "8", 39, 61, 22, 8, CS_TABSTOP},
    {K::RadioButton, 1023, "4", 39, 69, 22, 8, CS_TABSTOP},
    {K::RadioButton, 1022, "2", 39, 77, 22, 8, CS_TABSTOP},
    {K::RadioButton, 1021, "1", 39, 85, 22, 8, CS_TABSTOP},
    {K::BorButton, 1, "", 92, 32, 29, 21, CS_TABSTOP | CS_DEFAULT},
    {K::BorButton, 2, "", 92, 59, 29, 21, CS_TABSTOP},
    {K::GroupBox, 1041, "", 31, 23, 38, 73, CS_GROUP},
    {K::BorStatic, 1011, "Select the bitplane you wish to view:", 9, 5, 115, 8, 0},
}};

// 3003: the OK button is a plain push button; Enter in a field still ends
// the dialog with OK.
constexpr std::array<ControlTemplate, 12> kGraysliceControls = {{
    {K::BorShade, -1, "", 156, 7, 1, 95, CS_VERTICAL_DIP},
    {K::Edit, 1001, "", 28, 40, 20, 11, CS_BORDER | CS_TABSTOP | CS_GROUP},
    {K::Edit, 1002, "", 105, 40, 20, 11, CS_BORDER | CS_TABSTOP},
    {K::Edit, 1003, "", 28, 91, 20, 11, CS_BORDER | CS_TABSTOP},
    {K::Edit, 1004, "", 105, 91, 20, 11, CS_BORDER | CS_TABSTOP},
    {K::BorButton, 1, "", 163, 31, 37, 25, CS_TABSTOP},
    {K::BorButton, 2, "", 163, 62, 37, 25, CS_TABSTOP},
    {K::BorStatic, 1012, "Slice range start", 10, 21, 57, 9, CS_CENTRE},
    {K::BorStatic, 1013, "Slice range end", 87, 21, 57, 9, CS_CENTRE},
    {K::BorStatic, 1014, "Map levels in slice range to", 5, 59, 67, 27, CS_CENTRE},
    {K::BorStatic, 1015, "Map levels outside slice range to\n(blank : no change)", 82, 59, 67, 27, CS_CENTRE},
    {K::Static, -1, "Valid values are 0 to 255", 36, 5, 88, 10, CS_CENTRE | CS_BORDER},
}};

// Without WS_SYSMENU, TemplateDialog gives the window a title but does not request a system menu
// or close button. DS_ABSALIGN makes the position count from the screen's top-left corner instead
// of the owner's.
constexpr std::uint32_t kSlicingStyle = WS_CAPTION | DS_ABSALIGN;

// With no WS_CAPTION the window is frameless, and WS_BORDER makes TemplateDialog add one pixel on
// each side. If the font's average width is 6 and its height 16, 170 x 188 units become 255 x 376
// pixels, and the window is 257 x 378. No control has id 2, so Escape ends the dialog through
// done(2) directly.
constexpr DialogTemplate kAbout{DLG_ABOUT, "About Tessoral", 97, 24, 170, 188, "Times New Roman", 10,
                                WS_BORDER | DS_ABSALIGN, kAboutControls};
// Position, size and controls are all scaled by the font, so changing the face or point size
// resizes the whole dialog. With an average width of 7, the 130 units across give 910 / 4 = 227.5,
// rounded to 228 pixels. Focus starts on radio button 1028, the first control that takes Tab.
constexpr DialogTemplate kBitplane{DLG_BITPLANE, "Bitplane Slicing", 80, 66, 130, 103, "MS Sans Serif", 10,
                                   kSlicingStyle, kBitplaneControls};
// No button here has CS_DEFAULT, so Enter in a field passes the search for a default button in
// keyPressEvent and clicks control 1. Focus starts in field 1001, because the shade line before it
// takes none.
constexpr DialogTemplate kGrayslice{DLG_GRAYSLICE, "Gray level slicing", 81, 93, 205, 112, "MS Sans Serif", 8,
                                    kSlicingStyle, kGraysliceControls};

}  // namespace

// Returned by reference to static storage: TemplateDialog keeps a reference to its template, not a
// copy, so the template must outlive the dialog.
const DialogTemplate& AboutTemplate() { return kAbout; }
const DialogTemplate& BitplaneTemplate() { return kBitplane; }
const DialogTemplate& GraysliceTemplate() { return kGrayslice; }

// The pointer is to static data, so the caller must not delete it. A new template needs its own
// case here to be found by id.
const DialogTemplate* FindDialogTemplate(int id) {
    switch (id) {
    case DLG_ABOUT: return &kAbout;
    case DLG_BITPLANE: return &kBitplane;
    case DLG_GRAYSLICE: return &kGrayslice;
    // An unknown id gives null, so check the result before dereferencing it.
    default: return nullptr;
    }
}

}  // namespace tessoral
