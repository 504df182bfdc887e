// SPDX-License-Identifier: GPL-3.0-or-later
// The program's fonts are named families that scripts/install-deps
// installs, and each resolves to that family itself on this machine: the
// look does not depend on what a machine's fontconfig falls back to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>

#include <string>

#include "platform/Fonts.h"
#include "platform/TemplateDialog.h"
#include "transforms/gui/SubWindow.h"
#include "view/gui/ImageView.h"

namespace tessoral::testing {
namespace {

std::string Resolved(const QFont& font) { return QFontInfo(font).family().toStdString(); }

TEST(Fonts, EveryNamedFamilyIsInstalled) {
    for (const char* family : {kSansFamily, kSerifFamily, kFixedFamily}) {
        EXPECT_EQ(Resolved(NamedFont(family)), family);
    }
}

TEST(Fonts, ProgramFontsResolveToTheirFamilies) {
    EXPECT_EQ(Resolved(ApplicationFont()), kSansFamily);
    EXPECT_EQ(Resolved(QApplication::font()), kSansFamily);  // set by the test main as by MainApp
    EXPECT_EQ(Resolved(FixedPitchFont()), kFixedFamily);
    EXPECT_TRUE(QFontInfo(FixedPitchFont()).fixedPitch());
    EXPECT_EQ(Resolved(TitleFont()), kSerifFamily);
    EXPECT_EQ(Resolved(TemplateFont("Times New Roman", 10)), kSerifFamily);
    EXPECT_EQ(Resolved(TemplateFont("MS Sans Serif", 8)), kSansFamily);
    SubWindow notice(nullptr);
    EXPECT_EQ(Resolved(notice.font()), kFixedFamily);
}

}  // namespace
}  // namespace tessoral::testing
