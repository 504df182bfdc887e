// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Fonts.h"

#include <QApplication>

#include <cstring>

namespace tessoral {

// Builds each of the program's fonts from a single family name. The proportional and the
// fixed-pitch font both go through NamedFont, and the fixed one takes its point size from
// ApplicationFont, where the 9 points are set.
QFont NamedFont(const char* family) {
    QFont font;
    font.setFamilies({QString::fromLatin1(family)});
    return font;
}

const char* FamilyForFace(const char* face) {
    return std::strcmp(face, "Times New Roman") == 0 ? kSerifFamily : kSansFamily;
}

QFont ApplicationFont() {
    QFont font = NamedFont(kSansFamily);
    font.setPointSize(9);
    return font;
}

QFont FixedPitchFont() {
    QFont font = NamedFont(kFixedFamily);
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(ApplicationFont().pointSize());
    return font;
}

void UseApplicationFont() { QApplication::setFont(ApplicationFont()); }

}  // namespace tessoral
