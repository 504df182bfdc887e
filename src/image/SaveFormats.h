// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialog's filters: one for each format that is written, as the
// open dialog's filters name the formats (ImageFormats.h), with only the
// extensions the writer takes (WriteFormatOfName). A format added to both
// is offered here without more. Plain C++, no Qt.
#pragma once

#include <string>
#include <vector>

namespace tessoral {

struct SaveFilter {
    std::string text;                     // "TIFF Files (*.tif *.tiff)"
    std::vector<std::string> extensions;  // "tif", "tiff": the first is the one a bare name gets
};

// Every written format's filter, the one of `currentName`'s format first
// (BMP first for a name of a format that is only read, or of none), the
// others in the open dialog's order. The first filter's first extension
// is `currentName`'s own where that filter takes it. For netpbm, where one
// filter writes PGM and PPM, the extension of what the image becomes comes
// first: PGM for `grayLevels` (8 bits, identity gray ramp), PPM otherwise.
std::vector<SaveFilter> SaveFilters(const std::string& currentName, bool grayLevels);

// The filters as the file dialogs' data block holds them:
// "Text|*.a;*.b|Text|*.c||".
std::string SaveFilterText(const std::vector<SaveFilter>& filters);

}  // namespace tessoral
