// SPDX-License-Identifier: GPL-3.0-or-later
// The program's fonts, named by family: the Liberation families that
// scripts/install-deps installs (fonts-liberation), so that the notice, the
// title screen and the dialogs look the same on every machine, whatever
// other fonts it has. Each font names one family only, so nothing falls
// back to whatever a machine's fontconfig would match.
#pragma once

#include <QFont>
#include <QString>

namespace tessoral {

inline constexpr const char* kSansFamily = "Liberation Sans";    // metrics of Arial / MS Sans Serif
inline constexpr const char* kSerifFamily = "Liberation Serif";  // metrics of Times New Roman
inline constexpr const char* kFixedFamily = "Liberation Mono";   // metrics of Courier New

// A font of exactly `family` (no substitute list).
QFont NamedFont(const char* family);

// The family that stands for a face a dialog template names: "Times New
// Roman" -> Liberation Serif, "MS Sans Serif" (and any other face) ->
// Liberation Sans.
const char* FamilyForFace(const char* face);

// The fixed-pitch font of figures laid out in columns (the statistics box),
// at the application font's point size.
QFont FixedPitchFont();

// The application's default font (menus, message boxes, file dialogs):
// Liberation Sans at 9 points. Set once on the QApplication.
QFont ApplicationFont();
void UseApplicationFont();

}  // namespace tessoral
