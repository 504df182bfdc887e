// SPDX-License-Identifier: GPL-3.0-or-later
// The image view: the real window's client area as drawn, compared pixel
// by pixel with the image.
#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>
#include <QMouseEvent>

#include <algorithm>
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
    EXPECT_EQ(w->View()->ScrollPosition(), QPoint(0, 0));
    ExpectClientShows(GrabClient(w.window.get()), w->Doc().DibImage, 1, {0, 0});
}

TEST(ImageView, ZoomedEveryPixelA2x2Block) {
    DepthGuard depth(&Depth24);
    TempDir dir;
    ScriptedWindow w;
    SetClientSize(w.window.get(), 400, 300);
    LoadInto(w.window.get(), dir, BmpBuilder(150, 120, 8).Colours(DistinctColour).Build());
    ASSERT_TRUE(w->RunCommand(1121));  // Toggle Zoom
    ASSERT_TRUE(w->Zoomed());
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
    ASSERT_EQ(w->View()->ScrollPosition(), QPoint(112, 212));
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
    window->View()->PaintClient(painter, update);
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
        w->View()->SetZoomStep(zoomed ? kDoubleStep : kNaturalStep, {});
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

// ---- The widget on its own ----

// An image read from `bytes`, as Open holds it.
void Hold(DibImage& image, const Bytes& bytes) {
    std::string reason;
    ASSERT_TRUE(image.LoadFromMemory(bytes.data(), bytes.size(), &reason)) << reason;
}

// A view shown on its own, its client area exactly `size`.
void ShowSized(ImageView& view, QSize size) {
    view.show();
    for (int tries = 0; tries < 8 && view.viewport()->size() != size; ++tries) {
        view.resize(view.size() + size - view.viewport()->size());
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(view.viewport()->size(), size);
}

QImage GrabView(ImageView& view) {
    QCoreApplication::processEvents();
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What the client area of `view` must show of `image` at the view's zoom
// and scroll position: drawn afresh, with no reduced view kept, blue
// around it.
QImage Fresh(const ImageView& view, const DibImage& image) {
    const QPoint scroll = view.ScrollPosition();
    const Scale zoom = view.Zoom().Current();
    QImage out(view.viewport()->size(), QImage::Format_RGB32);
    out.fill(kBlue);
    QPainter painter(&out);
    painter.translate(-scroll);
    DrawImageRegion(painter, image, QRect(scroll, out.size()), zoom, image.Width, image.Height);
    painter.end();
    return out;
}

// The two agree pixel for pixel; the first difference otherwise.
::testing::AssertionResult SamePixels(const QImage& got, const QImage& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "size " << got.width() << "x" << got.height() << ", not "
                                             << want.width() << "x" << want.height();
    for (int y = 0; y < got.height(); ++y) {
        for (int x = 0; x < got.width(); ++x) {
            if (got.pixel(x, y) != want.pixel(x, y))
                return ::testing::AssertionFailure() << "at " << x << "," << y << ": " << std::hex << got.pixel(x, y)
                                                     << ", not " << want.pixel(x, y);
        }
    }
    return ::testing::AssertionSuccess();
}

// The pointer moves to `at` over the client area.
void MoveTo(ImageView& view, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(view.viewport()->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &move);
}

// The readout over client point `at`, as the view must give it for `image`.
std::string ReadoutOver(const ImageView& view, const DibImage& image, QPoint at) {
    const Scale zoom = view.Zoom().Current();
    const QPoint drawn = at + view.ScrollPosition();
    return ReadoutText(image, static_cast<int>(ImageCoordinateAt(drawn.x(), zoom)),
                       static_cast<int>(ImageCoordinateAt(drawn.y(), zoom)), zoom);
}

// A preview is painted in place of the image, scrolled as the image was,
// until it is withdrawn; the readout reads it meanwhile. At a reduction
// each of the two keeps its own reduced view, and a preview shown again
// after its pixels changed is drawn from its new pixels.
TEST(ImageViewWidget, PreviewInPlaceOfTheImageUntilWithdrawn) {
    DepthGuard depth(&Depth24);
    DibImage image;
    DibImage preview;
    // Gray levels: their reduced views are kept between paints.
    Hold(image, BmpBuilder(300, 220, 8).Build());
    Hold(preview,
         BmpBuilder(300, 220, 8).Pixels([](int x, int y) { return std::uint32_t((x * 3 + y * 5) % 256); }).Build());
    const QPoint at(37, 21);
    for (const int step : {kNaturalStep, 6, 3}) {
        SCOPED_TRACE(ScaleText(kZoomSteps[static_cast<std::size_t>(step)]));
        ImageView view;
        view.SetImage(&image);
        view.ImageOpened();
        ShowSized(view, QSize(120, 90));
        view.SetZoomStep(step, {});
        view.horizontalScrollBar()->setValue(13);
        view.verticalScrollBar()->setValue(7);
        const QPoint scroll = view.ScrollPosition();
        ASSERT_EQ(scroll, QPoint(13, 7));
        MoveTo(view, at);
        ASSERT_TRUE(SamePixels(GrabView(view), Fresh(view, image)));
        ASSERT_EQ(view.ReadoutShown().toStdString(), ReadoutOver(view, image, at));

        view.ShowPreview(&preview);
        EXPECT_EQ(view.Shown(), &preview);
        EXPECT_EQ(view.ScrollPosition(), scroll);
        EXPECT_TRUE(SamePixels(GrabView(view), Fresh(view, preview)));
        EXPECT_EQ(view.ReadoutShown().toStdString(), ReadoutOver(view, preview, at));

        // The dialog computes the preview again into the same copy.
        for (std::size_t i = 0; i < preview.Pixels.size(); ++i) preview.Pixels.data()[i] ^= 0x5A;
        view.ShowPreview(&preview);
        EXPECT_TRUE(SamePixels(GrabView(view), Fresh(view, preview)));
        EXPECT_EQ(view.ReadoutShown().toStdString(), ReadoutOver(view, preview, at));

        view.ShowPreview(nullptr);
        EXPECT_EQ(view.Shown(), &image);
        EXPECT_EQ(view.ScrollPosition(), scroll);
        EXPECT_TRUE(SamePixels(GrabView(view), Fresh(view, image)));
        EXPECT_EQ(view.ReadoutShown().toStdString(), ReadoutOver(view, image, at));
    }
}

// The scroll ranges are those of an image of w x h pixels in the client
// area as it is once the bars have come or gone.
void ExpectRangesFor(ImageView& view, int w, int h) {
    QCoreApplication::processEvents();
    const QSize client = view.viewport()->size();
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), std::max(0, w - client.width()));
    EXPECT_EQ(view.verticalScrollBar()->maximum(), std::max(0, h - client.height()));
}

// A preview of another size brings its own scroll ranges; withdrawn, the
// image's come back. Without an image there is nothing to preview over.
TEST(ImageViewWidget, PreviewOfAnotherSizeHasItsOwnRanges) {
    DepthGuard depth(&Depth24);
    DibImage image;
    DibImage preview;
    Hold(image, BmpBuilder(200, 150, 8).Colours(DistinctColour).Build());
    Hold(preview, BmpBuilder(300, 100, 8).Colours(DistinctColour).Build());
    ImageView view;
    ShowSized(view, QSize(120, 90));
    view.ShowPreview(&preview);
    EXPECT_EQ(view.Shown(), nullptr);
    ExpectRangesFor(view, 0, 0);
    view.ShowPreview(nullptr);

    view.SetImage(&image);
    view.ImageOpened();
    ExpectRangesFor(view, 200, 150);
    view.ShowPreview(&preview);
    ExpectRangesFor(view, 300, 100);
    EXPECT_TRUE(SamePixels(GrabView(view), Fresh(view, preview)));
    view.ShowPreview(nullptr);
    ExpectRangesFor(view, 200, 150);
    EXPECT_TRUE(SamePixels(GrabView(view), Fresh(view, image)));
}

// At a reduction the view keeps the reduced image between paints; once it
// is told the pixels changed, the next paint shows the new ones.
TEST(ImageViewWidget, ChangedPixelsAtAReductionAreShown) {
    DepthGuard depth(&Depth24);
    DibImage image;
    Hold(image, BmpBuilder(160, 120, 8).Colours(DistinctColour).Build());
    ImageView view;
    view.SetImage(&image);
    view.ImageOpened();
    ShowSized(view, QSize(100, 80));
    for (const int step : {0, 1, 2, 3}) {
        SCOPED_TRACE(ScaleText(kZoomSteps[static_cast<std::size_t>(step)]));
        view.SetZoomStep(step, {});
        ASSERT_TRUE(SamePixels(GrabView(view), Fresh(view, image)));
        std::uint8_t* p = image.Pixels.data();
        for (std::size_t i = 0; i < image.Pixels.size(); ++i) p[i] = static_cast<std::uint8_t>(~p[i]);
        view.ImageChanged();
        EXPECT_TRUE(SamePixels(GrabView(view), Fresh(view, image)));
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
    EXPECT_FALSE(w->DisplayChecked());
    // The image is drawn all the same.
    ExpectClientShows(GrabClient(w.window.get()), w->Doc().DibImage, 1, {0, 0});
    EXPECT_TRUE(w->DisplayChecked());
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
            EXPECT_TRUE(window->DisplayChecked());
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
        EXPECT_TRUE(w->DisplayChecked());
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
    EXPECT_FALSE(w->DisplayChecked());
    EXPECT_TRUE(w.dialogs->Boxes().empty());
}

}  // namespace
}  // namespace tessoral::testing
