// SPDX-License-Identifier: GPL-3.0-or-later
// Scroll ranges, steps and the return to the origin, on a real main window
// whose client area is sized exactly.
#include <gtest/gtest.h>

#include <QScrollBar>

#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

// Checks that each scroll bar's maximum is the drawn extent less the client extent, held at 0 when
// the image fits, with zoom doubling the drawn extent. The parameterized cases open an image, zoom
// if asked and only then size the client, since bars brought by the zoom take room from the
// viewport. The fixture further down starts from a scrolled position and tells which commands
// bring it back to the origin and which keep it.
struct RangeCase {
    const char* name;
    int imageW, imageH;
    bool zoomed;
    int clientW, clientH;
    int xRange, yRange;
};
// Lets googletest print a failing parameter by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const RangeCase& c) { return os << c.name; }

class ScrollRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ScrollRanges, FollowTheDrawnExtentAndTheClientSize) {
    const RangeCase& c = GetParam();
    TempDir dir;
    ScriptedWindow w;
    OpenThroughDialog(w, WriteImage(dir / "i.bmp", c.imageW, c.imageH));
    if (c.zoomed) w->RunCommand(CM_ZOOM);
    SetClientSize(w.window.get(), QSize(c.clientW, c.clientH));
    QScrollBar* h = w->View()->horizontalScrollBar();
    QScrollBar* v = w->View()->verticalScrollBar();
    EXPECT_EQ(h->minimum(), 0);
    EXPECT_EQ(v->minimum(), 0);
    EXPECT_EQ(h->maximum(), c.xRange);
    EXPECT_EQ(v->maximum(), c.yRange);
    // A bar is shown only while its range is above 0.
    EXPECT_EQ(h->isVisible(), c.xRange > 0);
    EXPECT_EQ(v->isVisible(), c.yRange > 0);
    EXPECT_EQ(h->singleStep(), 1);
    EXPECT_EQ(v->singleStep(), 1);
    EXPECT_EQ(h->pageStep(), c.clientW);
    EXPECT_EQ(v->pageStep(), c.clientH);
    EXPECT_EQ(w->View()->ScrollPosition(), QPoint(0, 0));
    // At the largest position the image's far edge lies on the client's.
    h->setValue(100000);
    v->setValue(100000);
    const int drawnW = c.zoomed ? 2 * c.imageW : c.imageW;
    const int drawnH = c.zoomed ? 2 * c.imageH : c.imageH;
    // Without a range the image may be smaller than the client, so the edges need not meet: 200
    // drawn in 400 leaves 200 free.
    if (c.xRange > 0) {
        EXPECT_EQ(drawnW - w->View()->ScrollPosition().x(), c.clientW);
    }
    if (c.yRange > 0) {
        EXPECT_EQ(drawnH - w->View()->ScrollPosition().y(), c.clientH);
    }
}

// WiderZoomed draws 600 x 400 in 250 x 250, which leaves 350 and 150. ExactFit and OnePixelOver
// pin the boundary: 256 - 256 = 0 shows no bar, 257 - 256 = 1 shows one.
INSTANTIATE_TEST_SUITE_P(
    ViewCases, ScrollRanges,
    ::testing::Values(RangeCase{"FitsWithRoomToSpare", 200, 150, false, 400, 300, 0, 0},
                      RangeCase{"WiderThanTheClient", 300, 200, false, 250, 250, 50, 0},
                      RangeCase{"WiderZoomed", 300, 200, true, 250, 250, 350, 150},
                      RangeCase{"SquareZoomed", 256, 256, true, 400, 300, 112, 212},
                      RangeCase{"ExactFit", 256, 256, false, 256, 256, 0, 0},
                      RangeCase{"OnePixelOver", 257, 100, false, 256, 256, 1, 0}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(Scrolling, NoImageMeansNoScrollBars) {
    ScriptedWindow w;
    SetClientSize(w.window.get(), QSize(100, 80));
    EXPECT_EQ(w->View()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(w->View()->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(w->View()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(w->View()->verticalScrollBar()->isVisible());
}

// A 300 x 280 image in a 200 x 150 client gives ranges of 100 and 130, room enough for the (40,
// 30) that Scroll() sets.
class BackToTheOrigin : public ::testing::Test {
protected:
    // Scroll() comes last because a resize puts the position back to the origin.
    void SetUp() override {
        OpenThroughDialog(w_, WriteImage(dir_ / "big.bmp", 300, 280));
        SetClientSize(w_.window.get(), QSize(200, 150));
        Scroll();
    }
    void Scroll() {
        w_->View()->horizontalScrollBar()->setValue(40);
        w_->View()->verticalScrollBar()->setValue(30);
        ASSERT_EQ(w_->View()->ScrollPosition(), QPoint(40, 30));
    }
    // Declared before the window so that the folder outlives it: members are destroyed in reverse
    // order.
    TempDir dir_;
    ScriptedWindow w_;
};

TEST_F(BackToTheOrigin, OnAResize) {
    SetClientSize(w_.window.get(), QSize(180, 140));
    EXPECT_EQ(w_->View()->ScrollPosition(), QPoint(0, 0));
    EXPECT_EQ(w_->View()->horizontalScrollBar()->maximum(), 120);
    EXPECT_EQ(w_->View()->verticalScrollBar()->maximum(), 140);
}

TEST_F(BackToTheOrigin, OnEachZoomToggle) {
    w_->RunCommand(CM_ZOOM);
    EXPECT_EQ(w_->View()->ScrollPosition(), QPoint(0, 0));
    EXPECT_EQ(w_->View()->horizontalScrollBar()->maximum(), 400);
    EXPECT_EQ(w_->View()->verticalScrollBar()->maximum(), 410);
    // Scrolled away again, or the second toggle would start at the origin and prove nothing.
    Scroll();
    w_->RunCommand(CM_ZOOM);
    EXPECT_EQ(w_->View()->ScrollPosition(), QPoint(0, 0));
    EXPECT_EQ(w_->View()->horizontalScrollBar()->maximum(), 100);
}

TEST_F(BackToTheOrigin, OnOpenWhichAlsoEndsTheZoom) {
    w_->RunCommand(CM_ZOOM);
    Scroll();
    OpenThroughDialog(w_, WriteImage(dir_ / "other.bmp", 260, 160));
    EXPECT_FALSE(w_->Zoomed());
    EXPECT_EQ(w_->View()->ScrollPosition(), QPoint(0, 0));
    // 260 - 200 and 160 - 150; with the zoom still on these would be 320 and 170.
    EXPECT_EQ(w_->View()->horizontalScrollBar()->maximum(), 60);
    EXPECT_EQ(w_->View()->verticalScrollBar()->maximum(), 10);
}

TEST_F(BackToTheOrigin, NotOnRevertOfTheSameImage) {
    // Only the flag is set here; the pixels and the size stay as they were opened.
    w_->Doc().ImageModified = true;
    w_->RunCommand(CM_REVERT);
    EXPECT_EQ(w_->View()->ScrollPosition(), QPoint(40, 30));
}

TEST_F(BackToTheOrigin, PositionsAreClampedToTheRange) {
    w_->View()->horizontalScrollBar()->setValue(-5);
    w_->View()->verticalScrollBar()->setValue(99999);
    // -5 is raised to 0, and 99999 is cut to the vertical maximum, 280 - 150 = 130.
    EXPECT_EQ(w_->View()->ScrollPosition(), QPoint(0, 130));
}

}  // namespace
}  // namespace tessoral::testing
