// SPDX-License-Identifier: GPL-3.0-or-later
// The zoom range and the pixel readout in a real main window: the window
// with no image as it always was, the status line once an image is open,
// the client area as drawn at every kind of zoom, the commands and
// Ctrl+wheel, and the readout under the pointer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

#include "ViewTestSupport.h"
#include "test_shell_support.h"
#include "view/Render.h"
#include "view/ViewModel.h"
#include "view/gui/ImageView.h"

namespace tessoral::testing {
namespace {

std::uint32_t DistinctColour(std::uint32_t i) { return (i * 0x9E3779B1u) & 0xFFFFFFu; }

QRgb Shown(const DibImage& image, int x, int y) { return DisplayedColour(image, x, y); }

void ZoomTo(TSLWindow* window, int step) {
    window->View()->SetZoomStep(step, {});
    QCoreApplication::processEvents();
}

// ---- The window with no image, and once one is open ----

TEST(StatusLine, AppearsOnlyOnceAnImageIsOpenAndTakesItsHeightFromTheClientArea) {
    TempDir dir;
    ScriptedWindow w;
    QApplication::processEvents();
    // No image: the frame as it always was, the client area all of it below
    // the menu bar, no status line.
    EXPECT_EQ(w->frameGeometry().size(), QSize(540, 370));
    EXPECT_EQ(w->frameGeometry().topLeft(), QPoint(50, 50));
    EXPECT_FALSE(w->statusBar()->isVisible());
    const QSize before = w->View()->viewport()->size();
    EXPECT_EQ(before.width(), w->width());
    EXPECT_EQ(before.height(), w->height() - w->menuBar()->height());
    // The title screen draws in that whole area.
    EXPECT_EQ(GrabClient(w.window.get()).size(), before);

    OpenThroughDialog(w, WriteImage(dir / "small.bmp", 40, 30));
    QApplication::processEvents();
    EXPECT_TRUE(w->statusBar()->isVisible());
    EXPECT_EQ(w->frameGeometry().size(), QSize(540, 370));
    const QSize after = w->View()->viewport()->size();
    EXPECT_EQ(after.width(), before.width());
    EXPECT_EQ(after.height(), before.height() - w->statusBar()->height());
    EXPECT_EQ(w->View()->ReadoutShown(), "zoom 1x");
}

// ---- The client area as drawn ----

// Every client pixel: the image pixel whose square covers it at `n`x,
// shifted by the scroll position, blue beyond the image.
void ExpectSquares(const QImage& client, const DibImage& image, int n, QPoint scroll) {
    for (int y = 0; y < client.height(); ++y) {
        for (int x = 0; x < client.width(); ++x) {
            const int dx = x + scroll.x();
            const int dy = y + scroll.y();
            const QRgb want = dx < image.Width * n && dy < image.Height * n ? Shown(image, dx / n, dy / n) : kBlue;
            ASSERT_EQ(client.pixel(x, y), want) << n << "x, client pixel " << x << "," << y;
        }
    }
}

TEST(ZoomedView, CrispSquaresAt3xAnd6x) {
    TempDir dir;
    ScriptedWindow w;
    SetClientSize(w.window.get(), 300, 200);
    LoadInto(w.window.get(), dir, BmpBuilder(70, 45, 8).Colours(DistinctColour).Build());
    for (const int step : {6, 8}) {
        ZoomTo(w.window.get(), step);
        const int n = kZoomSteps[static_cast<std::size_t>(step)].num;
        ExpectSquares(GrabClient(w.window.get()), w->Doc().DibImage, n, {0, 0});
        ScrollTo(w.window.get(), 31, 17);
        ExpectSquares(GrabClient(w.window.get()), w->Doc().DibImage, n, w->View()->ScrollPosition());
    }
}

TEST(ZoomedView, HalfSizeShowsTheAverageOfEachBlock) {
    TempDir dir;
    ScriptedWindow w;
    SetClientSize(w.window.get(), 100, 80);
    // A gray checkerboard of 0 and 255 with odd edges: the blocks average
    // to 128, the last partial column and row to their own pixels' mean.
    LoadInto(w.window.get(), dir,
             BmpBuilder(41, 31, 8).Pixels([](int x, int y) { return std::uint32_t((x + y) % 2 ? 255 : 0); }).Build());
    ZoomTo(w.window.get(), 3);
    const QImage client = GrabClient(w.window.get());
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 21; ++x) {
            int sum = 0;
            int n = 0;
            for (int sy = 2 * y; sy < std::min(31, 2 * y + 2); ++sy) {
                for (int sx = 2 * x; sx < std::min(41, 2 * x + 2); ++sx) {
                    sum += qRed(Shown(w->Doc().DibImage, sx, sy));
                    ++n;
                }
            }
            const int level = (sum + n / 2) / n;
            ASSERT_EQ(client.pixel(x, y), qRgb(level, level, level)) << x << "," << y;
        }
    }
    EXPECT_EQ(client.pixel(10, 5), qRgb(128, 128, 128));
    EXPECT_EQ(client.pixel(21, 0), kBlue);
    EXPECT_EQ(client.pixel(0, 16), kBlue);
}

TEST(ZoomedView, GridFrom16x) {
    TempDir dir;
    ScriptedWindow w;
    SetClientSize(w.window.get(), 160, 96);
    LoadInto(w.window.get(), dir, BmpBuilder(8, 5, 8).Colours(DistinctColour).Build());
    ZoomTo(w.window.get(), 10);  // 12x: no grid yet
    ExpectSquares(GrabClient(w.window.get()), w->Doc().DibImage, 12, {0, 0});
    ZoomTo(w.window.get(), 11);  // 16x
    const QImage client = GrabClient(w.window.get());
    ASSERT_EQ(client.size(), QSize(160, 96));
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 128; ++x) {
            const QRgb colour = Shown(w->Doc().DibImage, x / 16, y / 16);
            const QRgb want = x % 16 == 0 || y % 16 == 0 ? GridColour(colour) : colour;
            ASSERT_EQ(client.pixel(x, y), want) << x << "," << y;
        }
    }
}

TEST(ZoomedView, ValuesFrom24xLegibleOnDarkAndLightPixels) {
    TempDir dir;
    ScriptedWindow w;
    SetClientSize(w.window.get(), 200, 100);
    // Black, white, and the levels around the middle.
    const std::uint32_t levels[] = {0, 255, 127, 128, 200, 31, 64, 90};
    LoadInto(w.window.get(), dir, BmpBuilder(8, 2, 8).Pixels([&](int x, int) { return levels[x]; }).Build());
    ZoomTo(w.window.get(), 11);  // 16x: the grid but no values
    {
        const QImage client = GrabClient(w.window.get());
        for (int x = 1; x < 16; ++x) EXPECT_EQ(client.pixel(x, 8), qRgb(0, 0, 0));
    }
    ZoomTo(w.window.get(), 12);  // 24x
    const QImage client = GrabClient(w.window.get());
    for (int cell = 0; cell < 8; ++cell) {
        const QRgb colour = qRgb(int(levels[cell]), int(levels[cell]), int(levels[cell]));
        int ink = 0;
        for (int y = 1; y < 24; ++y) {
            for (int x = 1; x < 24; ++x) {
                const QRgb got = client.pixel(cell * 24 + x, y);
                if (got == colour) continue;
                // The text differs from its cell by half the scale at least.
                EXPECT_GE(std::abs(qRed(got) - qRed(colour)), 127) << "level " << levels[cell];
                ++ink;
            }
        }
        EXPECT_GE(ink, 12) << "no value written on level " << levels[cell];
    }
}

// On screen the view is drawn into the window's backing store: after a
// scroll only the uncovered strips are drawn there, and the whole client
// area still shows the squares where they belong.
TEST(ZoomedView, ScrolledOnScreenRegionByRegion) {
    TempDir dir;
    ScriptedWindow w;
    SetClientSize(w.window.get(), 300, 200);
    LoadInto(w.window.get(), dir, BmpBuilder(120, 90, 8).Colours(DistinctColour).Build());
    ZoomTo(w.window.get(), 6);  // 3x
    w->View()->viewport()->repaint();
    for (const QPoint to : {QPoint(17, 9), QPoint(40, 31), QPoint(39, 30)}) {
        ScrollTo(w.window.get(), to.x(), to.y());
        ASSERT_EQ(w->View()->ScrollPosition(), to);
        QWidget* viewport = w->View()->viewport();
        const QPoint at = viewport->mapTo(w.window.get(), QPoint(0, 0));
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(w->winId(), at.x(), at.y(), viewport->width(), viewport->height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), viewport->size());
        ExpectSquares(shot, w->Doc().DibImage, 3, to);
    }
}

// The painter drawing straight into an image (as on screen) and drawing on
// any other device give the same pixels at every step and device ratio.
TEST(ZoomedView, IntoTheTargetAsOnAnyOtherDevice) {
    TempDir dir;
    ScriptedWindow w(false);
    LoadInto(w.window.get(), dir, BmpBuilder(23, 17, 8).Colours(DistinctColour).Build());
    for (int step = 0; step <= kLastStep; ++step) {
        for (const int ratio : {1, 2}) {
            const Scale zoom = kZoomSteps[static_cast<std::size_t>(step)];
            const QSize logical(static_cast<int>(DrawnExtent(23, zoom)) + 3, static_cast<int>(DrawnExtent(17, zoom)) + 2);
            const QRect update(1, 1, logical.width() - 2, logical.height() - 1);
            QImage direct(logical * ratio, QImage::Format_RGB32);
            direct.setDevicePixelRatio(ratio);
            direct.fill(kBlue);
            QPixmap other(logical * ratio);
            other.setDevicePixelRatio(ratio);
            other.fill(QColor(0, 0, 255));
            for (QPaintDevice* device : {static_cast<QPaintDevice*>(&direct), static_cast<QPaintDevice*>(&other)}) {
                QPainter painter(device);
                DrawImageRegion(painter, w->Doc().DibImage, update, zoom, 23, 17);
            }
            const QImage fromOther = other.toImage().convertToFormat(QImage::Format_RGB32);
            // A reduction on a device of ratio 2 is finer there, by design.
            if (ratio == 2 && zoom.den > 1) continue;
            ASSERT_EQ(direct.size(), fromOther.size());
            for (int y = 0; y < direct.height(); ++y) {
                for (int x = 0; x < direct.width(); ++x) {
                    ASSERT_EQ(direct.pixel(x, y), fromOther.pixel(x, y))
                        << ScaleText(zoom) << " ratio " << ratio << " at " << x << "," << y;
                }
            }
        }
    }
}

// ---- The commands ----

TEST(ZoomCommands, InOutToggleAndFit) {
    TempDir dir;
    ScriptedWindow w;
    OpenThroughDialog(w, WriteImage(dir / "big.bmp", 4000, 3000));
    QApplication::processEvents();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(w->RunCommand(CM_ZOOMIN));
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{6, 1}));
    EXPECT_FALSE(w->Zoomed());
    // Toggle Zoom from any scale but natural size returns to it.
    ASSERT_TRUE(w->RunCommand(CM_ZOOM));
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{1, 1}));
    EXPECT_FALSE(w->Zoomed());
    ASSERT_TRUE(w->RunCommand(CM_ZOOM));
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{2, 1}));
    EXPECT_TRUE(w->Zoomed());
    ASSERT_TRUE(w->RunCommand(CM_ZOOMOUT));
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{1, 1}));

    // Fit to Window: the whole image, no scroll bar.
    ASSERT_TRUE(w->RunCommand(CM_FITWINDOW));
    QApplication::processEvents();
    const QSize client = w->View()->viewport()->size();
    const Scale fit = w->View()->Zoom().Current();
    EXPECT_TRUE(fit.den > 1);
    EXPECT_LE(DrawnExtent(4000, fit), client.width());
    EXPECT_LE(DrawnExtent(3000, fit), client.height());
    const Scale larger{1, fit.den / 2};
    EXPECT_TRUE(DrawnExtent(4000, larger) > client.width() || DrawnExtent(3000, larger) > client.height());
    EXPECT_EQ(w->View()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(w->View()->verticalScrollBar()->maximum(), 0);

    // At the ends of the range the commands are disabled.
    w->View()->SetZoomStep(kLastStep, {});
    EXPECT_FALSE(w->IsCommandEnabled(CM_ZOOMIN));
    EXPECT_TRUE(w->IsCommandEnabled(CM_ZOOMOUT));
    w->View()->SetZoomStep(0, {});
    EXPECT_FALSE(w->IsCommandEnabled(CM_ZOOMOUT));
    // Open starts at natural size.
    OpenThroughDialog(w, WriteImage(dir / "other.bmp", 50, 50));
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{1, 1}));
}

// The Process menu keeps its items and adds the zoom commands after them;
// their keys work while the menus are closed.
TEST(ZoomCommands, MenuItemsAndKeys) {
    TempDir dir;
    ScriptedWindow w;
    const QList<QAction*> items = w->Menu(kProcessMenu)->actions();
    QStringList texts;
    for (const QAction* a : items) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"Toggle &Zoom\tCtrl-Z", "&Negate\tCtrl-N", "&Bitplane Slicing...\tCtrl-B",
                                  "&Gray Level Slicing...\tCtrl-G", "&Convert to Gray", "-", "Zoom &In\tCtrl-=",
                                  "Zoom &Out\tCtrl--",
                                  "&Fit to Window\tCtrl-F"}));
    OpenThroughDialog(w, WriteImage(dir / "big.bmp", 4000, 3000));
    w->activateWindow();
    QApplication::processEvents();
    QWidget* target = w->View();
    for (int i = 0; i < 4; ++i) QTest::keyClick(target, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{6, 1}));
    QTest::keyClick(target, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{8, 1}));
    QTest::keyClick(target, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{6, 1}));
    QTest::keyClick(target, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{1, 16}));
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);  // Toggle Zoom, from 1/16x
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{1, 1}));
}

TEST(ZoomCommands, NothingBeforeAnImageIsOpen) {
    ScriptedWindow w;
    for (const int id : {CM_ZOOMIN, CM_ZOOMOUT, CM_FITWINDOW}) EXPECT_FALSE(w->RunCommand(id)) << id;
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{1, 1}));
}

void Wheel(TSLWindow* window, QPoint at, int delta, Qt::KeyboardModifiers modifiers) {
    QWidget* viewport = window->View()->viewport();
    QWheelEvent event(QPointF(at), QPointF(viewport->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
    QApplication::processEvents();
}

TEST(ZoomCommands, CtrlWheelZoomsAboutThePointer) {
    TempDir dir;
    ScriptedWindow w;
    OpenThroughDialog(w, WriteImage(dir / "big.bmp", 900, 700));
    SetClientSize(w.window.get(), QSize(300, 200));
    ScrollTo(w.window.get(), 250, 180);
    const QPoint at(123, 77);
    const auto under = [&] {
        const QPoint drawn = at + w->View()->ScrollPosition();
        return QPoint(static_cast<int>(ImageCoordinateAt(drawn.x(), w->View()->Zoom().Current())),
                      static_cast<int>(ImageCoordinateAt(drawn.y(), w->View()->Zoom().Current())));
    };
    const QPoint pixel = under();
    ASSERT_EQ(pixel, QPoint(373, 257));
    Wheel(w.window.get(), at, 120, Qt::ControlModifier);
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{2, 1}));
    EXPECT_EQ(under(), pixel);
    Wheel(w.window.get(), at, 240, Qt::ControlModifier);  // two notches
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{4, 1}));
    EXPECT_EQ(under(), pixel);
    // A fine wheel adds up to a notch.
    for (int i = 0; i < 3; ++i) Wheel(w.window.get(), at, -40, Qt::ControlModifier);
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{3, 1}));
    EXPECT_EQ(under(), pixel);
    // From a view without scroll bars into one that needs them.
    w->View()->SetZoomStep(2, {});  // 1/4x: 225 x 175, no bar
    QApplication::processEvents();
    ASSERT_FALSE(w->View()->horizontalScrollBar()->isVisible());
    const QPoint reduced = under();
    Wheel(w.window.get(), at, 120, Qt::ControlModifier);
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{1, 2}));
    EXPECT_TRUE(w->View()->horizontalScrollBar()->isVisible());
    EXPECT_EQ(under(), reduced);
    EXPECT_NE(w->View()->ScrollPosition(), QPoint(0, 0));
    w->View()->SetZoomStep(6, {});
    QApplication::processEvents();
    // Without Ctrl the wheel scrolls and leaves the zoom alone.
    const QPoint scroll = w->View()->ScrollPosition();
    Wheel(w.window.get(), at, -120, Qt::NoModifier);
    EXPECT_EQ(w->View()->Zoom().Current(), (Scale{3, 1}));
    EXPECT_NE(w->View()->ScrollPosition(), scroll);
}

// Zoom In and Zoom Out are enabled as the zoom leaves room, also when the
// wheel changed it and no menu has opened since.
TEST(ZoomCommands, InAndOutFollowTheWheelAtOnce) {
    TempDir dir;
    ScriptedWindow w;
    OpenThroughDialog(w, WriteImage(dir / "g.bmp", 64, 48));
    QApplication::processEvents();
    ASSERT_TRUE(w->Action(CM_ZOOMIN)->isEnabled());
    ASSERT_TRUE(w->Action(CM_ZOOMOUT)->isEnabled());
    Wheel(w.window.get(), QPoint(10, 10), 120 * kLastStep, Qt::ControlModifier);
    ASSERT_EQ(w->View()->Zoom().Step(), kLastStep);
    EXPECT_FALSE(w->Action(CM_ZOOMIN)->isEnabled());
    EXPECT_TRUE(w->Action(CM_ZOOMOUT)->isEnabled());
    Wheel(w.window.get(), QPoint(10, 10), -120 * kLastStep, Qt::ControlModifier);
    ASSERT_EQ(w->View()->Zoom().Step(), 0);
    EXPECT_TRUE(w->Action(CM_ZOOMIN)->isEnabled());
    EXPECT_FALSE(w->Action(CM_ZOOMOUT)->isEnabled());
    Wheel(w.window.get(), QPoint(10, 10), 120, Qt::ControlModifier);
    EXPECT_TRUE(w->Action(CM_ZOOMIN)->isEnabled());
    EXPECT_TRUE(w->Action(CM_ZOOMOUT)->isEnabled());
}

// ---- The readout ----

TEST(Readout, FollowsThePointerOverGrayPaletteAndColourImages) {
    TempDir dir;
    ScriptedWindow w;
    struct Case {
        const char* name;
        Bytes bytes;
        const char* at5x3;  // the readout over pixel (5, 3) at natural size
    };
    const Case cases[] = {
        {"gray", BmpBuilder(20, 10, 8).Pixels([](int x, int y) { return std::uint32_t(x * 10 + y); }).Build(),
         "x 5, y 3    index 56, gray 56    zoom 1x"},
        {"palette", BmpBuilder(20, 10, 4).ColoursUsed(16).Colours([](std::uint32_t i) { return i == 9 ? 0xFF0000u : 0u; })
                        .Pixels([](int x, int) { return std::uint32_t(x == 5 ? 9 : 0); }).Build(),
         "x 5, y 3    index 9, gray 76 (R 255, G 0, B 0)    zoom 1x"},
        {"colour", BmpBuilder(20, 10, 24).Pixels([](int x, int y) { return std::uint32_t(x << 16 | y << 8 | 7); }).Build(),
         "x 5, y 3    R 5, G 6, B 7    zoom 1x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (std::string(c.name) + ".bmp");
        WriteBytes(path, c.bytes);
        OpenThroughDialog(w, path);
        QWidget* viewport = w->View()->viewport();
        QTest::mouseMove(viewport, QPoint(5, 3));
        QApplication::processEvents();
        EXPECT_EQ(w->View()->ReadoutShown().toStdString(), c.at5x3);
        // At 4x the same pixel lies under (20 ... 23, 12 ... 15).
        w->View()->SetZoomStep(7, {});
        QTest::mouseMove(viewport, QPoint(23, 12));
        QApplication::processEvents();
        std::string at4 = c.at5x3;
        at4.replace(at4.size() - 2, 2, "4x");
        EXPECT_EQ(w->View()->ReadoutShown().toStdString(), at4);
        // Beyond the image: the zoom alone.
        QTest::mouseMove(viewport, QPoint(20 * 4 + 1, 5));
        QApplication::processEvents();
        EXPECT_EQ(w->View()->ReadoutShown(), "zoom 4x");
    }
}

TEST(Readout, FollowsTheScrollAndTheChangedPixels) {
    TempDir dir;
    ScriptedWindow w;
    OpenThroughDialog(w, WriteImage(dir / "g.bmp", 400, 300));
    SetClientSize(w.window.get(), QSize(200, 150));
    QWidget* viewport = w->View()->viewport();
    QTest::mouseMove(viewport, QPoint(10, 10));
    QApplication::processEvents();
    const QString before = w->View()->ReadoutShown();
    EXPECT_TRUE(before.startsWith("x 10, y 10")) << before.toStdString();
    ScrollTo(w.window.get(), 30, 40);
    ASSERT_EQ(w->View()->ScrollPosition(), QPoint(30, 40));
    EXPECT_TRUE(w->View()->ReadoutShown().startsWith("x 40, y 50")) << w->View()->ReadoutShown().toStdString();
    // Negate changes the value under the pointer.
    const QString scrolled = w->View()->ReadoutShown();
    ASSERT_TRUE(w->RunCommand(CM_NEGATE));
    EXPECT_TRUE(w->View()->ReadoutShown().startsWith("x 40, y 50"));
    EXPECT_NE(w->View()->ReadoutShown(), scrolled);
}

}  // namespace
}  // namespace tessoral::testing
