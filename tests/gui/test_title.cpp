// SPDX-License-Identifier: GPL-3.0-or-later
// The title screen drawn in a real window.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

#include <algorithm>

#include "ScriptedDialogs.h"
#include "ViewTestSupport.h"
#include "view/gui/ImageView.h"

namespace tessoral::testing {
namespace {

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
    void Add(int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
};

Box BoxOf(const QImage& image, QRgb colour, const QRect& within) {
    Box b;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (image.pixel(x, y) == colour) b.Add(x, y);
        }
    }
    return b;
}

constexpr QRgb kYellow = 0xFFFFFF0Fu;
constexpr QRgb kRed = 0xFFFF0000u;
constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kBlack = 0xFF000000u;

TEST(TitleScreen, FontHasA20PixelCell) {
    const QFont font = TitleFont();
    const QFontMetrics m(font);
    EXPECT_TRUE(font.italic());
    EXPECT_LE(m.height(), 20);
    EXPECT_GE(m.height(), 18);
    EXPECT_NEAR(m.averageCharWidth(), 10, 1);
    // Liberation Serif itself, on every machine: no fallback.
    EXPECT_EQ(QFontInfo(font).family().toStdString(), "Liberation Serif");
}

TEST(TitleScreen, Drawn540x300) {
    ScriptedWindow w;
    SetClientSize(w.window.get(), 540, 300);
    const QImage img = GrabClient(w.window.get());
    ASSERT_EQ(img.size(), QSize(540, 300));

    // The trail: yellow text along the wave between the two ellipse bands,
    // never above its top (y = 20) or below the lowest pass's cell (269 + 20).
    const Box yellow = BoxOf(img, kYellow, img.rect());
    ASSERT_FALSE(yellow.Empty());
    EXPECT_GE(yellow.top, 20);
    EXPECT_LE(yellow.top, 26);  // the capital's top lies a few pixels below the cell's top
    EXPECT_LT(yellow.bottom, 269 + 20);

    // The final text in red, its cell's top-left corner at (320, 238).
    const Box red = BoxOf(img, kRed, img.rect());
    ASSERT_FALSE(red.Empty());
    EXPECT_GE(red.left, 319);
    EXPECT_LE(red.left, 324);
    EXPECT_GE(red.top, 238);
    EXPECT_LE(red.top, 244);
    EXPECT_LT(red.bottom, 238 + 20);
    EXPECT_LT(red.right, 540);

    // Last pass (i = 319, y = 238): its second ellipse spans 494..523; the
    // blue strip (319, 238)-(529, 243) covers the ellipse's top rows, the
    // white filling shows below it.
    EXPECT_EQ(img.pixel(509, 240), kBlue);
    EXPECT_EQ(img.pixel(509, 242), kBlue);
    EXPECT_EQ(img.pixel(509, 246), kWhite);
    EXPECT_EQ(img.pixel(509, 243), kWhite);  // the strip is 5 rows high
    // Its left edge at x = 319: the first ellipse of the last pass (304..333)
    // shows white left of it.
    EXPECT_EQ(img.pixel(318, 240), kWhite);
    EXPECT_EQ(img.pixel(319, 240), kBlue);
    // Outside the wave the client keeps its blue.
    EXPECT_EQ(img.pixel(539, 0), kBlue);
    EXPECT_EQ(img.pixel(270, 5), kBlue);
}

TEST(TitleScreen, Drawn221WideOnePass) {
    ScriptedWindow w;
    SetClientSize(w.window.get(), 221, 300);
    const QImage img = GrabClient(w.window.get());
    // The second ellipse of the only pass: inscribed in (175, 20)-(205, 35),
    // so columns 175..204 and rows 20..34, black outline, white inside.
    EXPECT_EQ(img.pixel(190, 30), kWhite);
    EXPECT_EQ(img.pixel(190, 34), kBlack);
    EXPECT_EQ(img.pixel(190, 35), kBlue);
    EXPECT_EQ(img.pixel(175, 27), kBlack);
    EXPECT_EQ(img.pixel(174, 27), kBlue);
    EXPECT_EQ(img.pixel(204, 27), kBlack);
    EXPECT_EQ(img.pixel(205, 27), kBlue);
    // The strip from x 0 to 209, y 20 to 24, over both ellipses' tops.
    EXPECT_EQ(img.pixel(190, 24), kBlue);
    EXPECT_EQ(img.pixel(190, 25), kWhite);
    // The red text at (1, 20) was drawn last and over the yellow one, which
    // is hidden but for pixels the shift by one leaves.
    const Box red = BoxOf(img, kRed, img.rect());
    ASSERT_FALSE(red.Empty());
    EXPECT_GE(red.left, 1);
    EXPECT_LE(red.left, 5);
    EXPECT_GE(red.top, 20);
    EXPECT_LE(red.top, 26);
}

TEST(TitleScreen, NarrowClientShowsOnlyBlue) {
    ScriptedWindow w;
    SetClientSize(w.window.get(), 220, 200);
    const QImage img = GrabClient(w.window.get());
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) ASSERT_EQ(img.pixel(x, y), kBlue) << x << "," << y;
    }
}

TEST(TitleScreen, ResizeRedrawsTheWaveForTheNewSize) {
    ScriptedWindow w;
    SetClientSize(w.window.get(), 540, 300);
    (void)GrabClient(w.window.get());
    SetClientSize(w.window.get(), 540, 362);
    const QImage img = GrabClient(w.window.get());
    // The lowest pass of the taller client is at y = 331: its text reaches
    // below the lowest point the shorter one has (269 + 20).
    const Box yellow = BoxOf(img, kYellow, img.rect());
    EXPECT_GT(yellow.bottom, 300);
    EXPECT_LT(yellow.bottom, 331 + 20);
}

}  // namespace
}  // namespace tessoral::testing
