// The image view: the real window's client area as drawn, compared pixel
// by pixel with the image.
#include <gtest/gtest.h>

#include <QPainter>

#include <random>
#include <set>

#include "ScriptedDialogs.h"
#include "ViewTestSupport.h"
#include "support/ViewCases.h"
#include "view/gui/ImageView.h"

namespace tessoral::testing {
namespace {

// ---- The real window ----

// Restores the real display query when a test ends.
struct DepthGuard {
    explicit DepthGuard(DisplayDepthQuery q) { SetDisplayDepthQuery(q); }
    ~DepthGuard() { SetDisplayDepthQuery(nullptr); }
};
int Depth4(const QWidget*) { return 4; }
int Depth24(const QWidget*) { return 24; }
int Depth8(const QWidget*) { return 8; }

// Checks every client pixel: the image (each pixel a scale x scale block,
// shifted by the scroll position) where it lies, blue elsewhere.
void ExpectClientShows(const QImage& client, const DibImage& image, int scale, QPoint scroll) {
    ASSERT_FALSE(client.isNull());
    const int drawnW = image.Width * scale;
    const int drawnH = image.Height * scale;
    for (int y = 0; y < client.height(); ++y) {
        for (int x = 0; x < client.width(); ++x) {
            const int dx = x + scroll.x();
            const int dy = y + scroll.y();
            const QRgb want = dx < drawnW && dy < drawnH ? Expected(image, dx / scale, dy / scale) : kBlue;
            ASSERT_EQ(client.pixel(x, y), want) << "client pixel " << x << "," << y;
        }
    }
}

TEST(ImageView, NaturalSizeAtTheTopLeftCornerRestBlue) {
    DepthGuard depth(&Depth24);
    TempDir dir;
    ScriptedWindow w;
    SetClientSize(w.window.get(), 400, 300);
    LoadInto(w.window.get(), dir, BmpBuilder(200, 150, 8).Colours(DistinctColour).Build());
    EXPECT_EQ(w->ScrollPosition(), QPoint(0, 0));
    ExpectClientShows(GrabClient(w.window.get()), w->Doc().DibImage, 1, {0, 0});
}

TEST(ImageView, ZoomedEveryPixelA2x2Block) {
    DepthGuard depth(&Depth24);
    TempDir dir;
    ScriptedWindow w;
    SetClientSize(w.window.get(), 400, 300);
    LoadInto(w.window.get(), dir, BmpBuilder(150, 120, 8).Colours(DistinctColour).Build());
    ASSERT_TRUE(w->RunCommand(1121));  // Toggle Zoom
    ASSERT_TRUE(w->Zoomed);
    ExpectClientShows(GrabClient(w.window.get()), w->Doc().DibImage, 2, {0, 0});
}

TEST(ImageView, ZoomedScrolledToTheEndOfBothBars) {
    DepthGuard depth(&Depth24);
    TempDir dir;
    ScriptedWindow w;
    SetClientSize(w.window.get(), 400, 300);
    LoadInto(w.window.get(), dir, BmpBuilder(256, 256, 8).Colours(DistinctColour).Build());
    ASSERT_TRUE(w->RunCommand(1121));
    // The bars now show; the client area is what they leave.
    QCoreApplication::processEvents();
    SetClientSize(w.window.get(), 400, 300);
    ScrollTo(w.window.get(), 112, 212);
    ASSERT_EQ(w->ScrollPosition(), QPoint(112, 212));
    const QImage client = GrabClient(w.window.get());
    ExpectClientShows(client, w->Doc().DibImage, 2, {112, 212});
    // The image's bottom-right pixel, a 2 x 2 block, touches the client's
    // bottom-right corner.
    const QRgb corner = Expected(w->Doc().DibImage, 255, 255);
    for (const QPoint p : {QPoint(398, 298), QPoint(399, 298), QPoint(398, 299), QPoint(399, 299)})
        EXPECT_EQ(client.pixel(p), corner);
    EXPECT_NE(client.pixel(397, 299), corner);
}

TEST(ImageView, EveryDepthInItsTrueColours) {
    DepthGuard depth(&Depth24);
    TempDir dir;
    for (const ImageCase& c : kImageCases) {
        SCOPED_TRACE(c.name);
        ScriptedWindow w;
        SetClientSize(w.window.get(), 160, 100);
        LoadInto(w.window.get(), dir, MakeImage(c));
        ExpectClientShows(GrabClient(w.window.get()), w->Doc().DibImage, 1, {0, 0});
        ASSERT_TRUE(w->RunCommand(1121));
        ExpectClientShows(GrabClient(w.window.get()), w->Doc().DibImage, 2, {0, 0});
    }
}

TEST(ImageView, ShowsTheCurrentPixelsEveryPaint) {
    DepthGuard depth(&Depth24);
    TempDir dir;
    ScriptedWindow w;
    SetClientSize(w.window.get(), 100, 100);
    LoadInto(w.window.get(), dir, BmpBuilder(50, 40, 8).Colours(DistinctColour).Build());
    (void)GrabClient(w.window.get());
    // Change the top-left pixel (stored in the last row) behind the view's back.
    DibImage& image = w->Doc().DibImage;
    std::uint8_t& p = image.Pixels.data()[static_cast<std::size_t>(image.Height - 1) * image.RowLength()];
    p = static_cast<std::uint8_t>(p + 1);
    const QImage client = GrabClient(w.window.get());
    EXPECT_EQ(client.pixel(0, 0), Rgb(DistinctColour(p)));
}

// Paints the window into an image of the given device pixel ratio, as the
// client area's paint event does, for the update rectangle `update`
// (client coordinates; no scrolling).
QImage PaintAt(TSLWindow* window, QSize logical, qreal dpr, QRect update, QRgb fill) {
    QImage target(QSize(qRound(logical.width() * dpr), qRound(logical.height() * dpr)), QImage::Format_RGB32);
    target.setDevicePixelRatio(dpr);
    target.fill(fill);
    QPainter painter(&target);
    window->PaintClient(painter, update);
    painter.end();
    return target;
}

TEST(ImageView, OnlyTheUpdateRegionIsDrawn) {
    DepthGuard depth(&Depth24);
    TempDir dir;
    ScriptedWindow w(false);
    LoadInto(w.window.get(), dir, BmpBuilder(64, 48, 8).Colours(DistinctColour).Build());
    const QRgb magenta = 0xFFFF00FFu;
    const QRect update(10, 7, 21, 13);
    const QImage out = PaintAt(w.window.get(), {64, 48}, 1.0, update, magenta);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QRgb want = update.contains(x, y) ? Expected(w->Doc().DibImage, x, y) : magenta;
            ASSERT_EQ(out.pixel(x, y), want) << x << "," << y;
        }
    }
}

TEST(ImageView, CrispOnHighDensityScreens) {
    DepthGuard depth(&Depth24);
    TempDir dir;
    ScriptedWindow w(false);
    LoadInto(w.window.get(), dir, BmpBuilder(40, 30, 8).Colours(DistinctColour).Build());
    std::set<QRgb> palette;
    for (std::uint32_t i = 0; i < 256; ++i) palette.insert(Rgb(DistinctColour(i)));
    for (const bool zoomed : {false, true}) {
        w->SetZoomStep(zoomed ? kDoubleStep : kNaturalStep, {});
        const int scale = zoomed ? 2 : 1;
        const QSize logical(40 * scale, 30 * scale);
        // Ratio 2: every image pixel exactly 2 * scale device pixels square.
        const QImage two = PaintAt(w.window.get(), logical, 2.0, QRect(QPoint(), logical), kBlue);
        for (int y = 0; y < two.height(); ++y) {
            for (int x = 0; x < two.width(); ++x) {
                ASSERT_EQ(two.pixel(x, y), Expected(w->Doc().DibImage, x / (2 * scale), y / (2 * scale)))
                    << "ratio 2, zoomed " << zoomed << " at " << x << "," << y;
            }
        }
        // Ratio 1.5: whole device pixels, each the colour of the image pixel
        // under it or of its neighbour across a block edge, never a blend.
        const QImage half = PaintAt(w.window.get(), logical, 1.5, QRect(QPoint(), logical), kBlue);
        for (int y = 0; y < half.height(); ++y) {
            for (int x = 0; x < half.width(); ++x) {
                const QRgb got = half.pixel(x, y);
                ASSERT_TRUE(palette.count(got)) << "blended colour at " << x << "," << y;
                const double sx = (x + 0.5) / 1.5 / scale;
                const double sy = (y + 0.5) / 1.5 / scale;
                bool near = false;
                for (int oy = -1; oy <= 1 && !near; ++oy) {
                    for (int ox = -1; ox <= 1 && !near; ++ox) {
                        const int ix = static_cast<int>(sx + ox * 0.34);
                        const int iy = static_cast<int>(sy + oy * 0.34);
                        if (ix >= 0 && iy >= 0 && ix < 40 && iy < 30) near = got == Expected(w->Doc().DibImage, ix, iy);
                    }
                }
                ASSERT_TRUE(near) << "ratio 1.5, zoomed " << zoomed << " at " << x << "," << y;
            }
        }
    }
}

// ---- The display check ----

TEST(DisplayCheck, WarnsOnceOnAFewColourDisplay) {
    DepthGuard depth(&Depth4);
    TempDir dir;
    ScriptedWindow w;
    w.dialogs->Expect(Answer::Button(ID_OK));
    SetClientSize(w.window.get(), 100, 100);
    LoadInto(w.window.get(), dir, BmpBuilder(20, 20, 8).Build());
    EXPECT_FALSE(w->DisplayChecked);
    // The image is drawn all the same.
    ExpectClientShows(GrabClient(w.window.get()), w->Doc().DibImage, 1, {0, 0});
    EXPECT_TRUE(w->DisplayChecked);
    QCoreApplication::processEvents();
    // Further paints, a second image, a zoom: never again in this run.
    (void)GrabClient(w.window.get());
    LoadInto(w.window.get(), dir, BmpBuilder(30, 10, 8).Build(), "second.bmp");
    ASSERT_TRUE(w->RunCommand(1121));
    (void)GrabClient(w.window.get());
    QCoreApplication::processEvents();
    const auto boxes = w.dialogs->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "The current display driver does not support 256 colors.  You may not be able to correctly view "
              "images with 256 gray levels or colors.");
    EXPECT_EQ(boxes[0].caption, "Problem.");
    EXPECT_EQ(boxes[0].type, 0x30);
    w.ExpectAllAnswered();
}

// Paints the window again while the warning is open, as the platform may.
class RepaintingDialogs : public ScriptedDialogs {
public:
    TSLWindow* window = nullptr;
    int nested = 0;
    int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, int type) override {
        if (window != nullptr && nested++ == 0) {
            EXPECT_TRUE(window->DisplayChecked);
            (void)GrabClient(window);
            QCoreApplication::processEvents();
        }
        return ScriptedDialogs::MessageBox(owner, text, caption, type);
    }
};

TEST(DisplayCheck, APaintWhileTheBoxIsOpenDoesNotWarnAgain) {
    DepthGuard depth(&Depth4);
    TempDir dir;
    auto dialogs = std::make_unique<RepaintingDialogs>();
    RepaintingDialogs* d = dialogs.get();
    TSLWindow window(std::move(dialogs));
    d->window = &window;
    d->Expect(Answer::Button(ID_OK));
    window.show();
    LoadInto(&window, dir, BmpBuilder(20, 20, 8).Build());
    (void)GrabClient(&window);
    QCoreApplication::processEvents();
    EXPECT_EQ(d->Boxes().size(), 1u);
    EXPECT_EQ(d->nested, 1);
}

TEST(DisplayCheck, NoWarningOnEightBitsOrMore) {
    TempDir dir;
    for (const DisplayDepthQuery q : {&Depth8, &Depth24}) {
        DepthGuard depth(q);
        ScriptedWindow w;
        LoadInto(w.window.get(), dir, BmpBuilder(20, 20, 8).Build());
        (void)GrabClient(w.window.get());
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->DisplayChecked);
        // A later change of display is not tested again in this run.
        SetDisplayDepthQuery(&Depth4);
        (void)GrabClient(w.window.get());
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.dialogs->Boxes().empty());
    }
}

TEST(DisplayCheck, TheTitleScreenDoesNotCheck) {
    DepthGuard depth(&Depth4);
    ScriptedWindow w;
    SetClientSize(w.window.get(), 540, 300);
    (void)GrabClient(w.window.get());
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->DisplayChecked);
    EXPECT_TRUE(w.dialogs->Boxes().empty());
}

}  // namespace
}  // namespace tessoral::testing
