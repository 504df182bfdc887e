// SPDX-License-Identifier: GPL-3.0-or-later
// The transform commands on a real main window with scripted answers: the
// confirmation, the notice while the transform runs, the result and the flags
// afterwards, the out-of-memory path; and the notice's own drawing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "ScriptedDialogs.h"
#include "app/TSLWindow.h"
#include "resources/Commands.h"
#include "transforms/Transforms.h"
#include "transforms/gui/SubWindow.h"
#include "view/gui/ImageView.h"

namespace tessoral::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& b, std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 256 x 256 file of 8 bits per pixel with a 256-entry gray colour table and
// a pattern with structure at every frequency scale.
Bytes GrayFile256() {
    constexpr std::uint32_t kOffset = 14 + 40 + 1024;
    Bytes b(kOffset + 65536, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put(b, 2, static_cast<std::uint32_t>(b.size()), 4);
    Put(b, 10, kOffset, 4);
    Put(b, 14, 40, 4);
    Put(b, 18, 256, 4);
    Put(b, 22, 256, 4);
    Put(b, 26, 1, 2);
    Put(b, 28, 8, 2);
    Put(b, 34, 65536, 4);
    for (std::uint32_t i = 0; i < 256; ++i) Put(b, 54 + 4 * i, i * 0x010101u, 4);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            b[kOffset + static_cast<std::size_t>(256 * y + x)] =
                static_cast<std::uint8_t>((x * 7 + y * 13 + (x * y) % 17 + ((x / 32 + y / 32) % 2) * 90) & 0xFF);
        }
    }
    return b;
}

Bytes PixelsOf(const DibImage& image) { return Bytes(image.Pixels.data(), image.Pixels.data() + image.Pixels.size()); }

struct TransformCase {
    const char* name;
    int id;
    const char* text;
    const char* caption;
    void (*operation)(DibImage&);
};

void PrintTo(const TransformCase& c, std::ostream* os) { *os << c.name; }

const TransformCase kCases[] = {
    {"Dct8x8", CM_DCT8X8, "Transformation may take some time.\nOK to Continue?.", "8x8 Discrete Cosine Transform",
     &Dct8x8},
    {"Dft8x8", CM_DFT8X8, "Transformation take may some time.\nOK to Continue?.", "8x8 Discrete Fourier Transform",
     &Dft8x8},
    {"Dft256x256", CM_DFT256, "Transformation may take a few minutes.\nOK to Continue?.",
     "256x256 Discrete Fourier Transform", &Dft256x256},
};

// Counts paint events of the notices and of the main window's client area.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* client) : client_(client) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int notice = 0;
    int client = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (qobject_cast<SubWindow*>(object) != nullptr) ++notice;
            if (object == client_) ++client;
        }
        return false;
    }

private:
    QWidget* client_;
};

std::vector<SubWindow*> LiveNotices() {
    std::vector<SubWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* n = qobject_cast<SubWindow*>(w)) out.push_back(n);
    }
    return out;
}

// What the test hook saw while the notice was up.
struct Observed {
    QPointer<SubWindow> notice;
    bool ownedByWindow = false;
    bool visible = false;
    QRect geometry;
    QPoint screenOrigin;
    bool frameless = false;
    bool topLevel = false;
    bool focused = false;
    int noticePaints = 0;
    int clientPaints = 0;
};

class TransformCommandTest : public ::testing::TestWithParam<TransformCase> {
protected:
    void SetUp() override {
        file_ = GrayFile256();
        ASSERT_TRUE(w->Doc().DibImage.LoadFromMemory(file_.data(), file_.size()));
        const ImageClass c = Classify(w->Doc().DibImage);
        w->Doc().ImageWidth = c.ImageWidth;
        w->Doc().ImageHeight = c.ImageHeight;
        w->Doc().MaxLevel = c.MaxLevel;
        w->Doc().PixelCount = c.PixelCount;
        w->Doc().GrayImage = c.GrayImage;
        w->Doc().Square256 = c.Square256;
        w->Doc().ImageLoaded = true;
        ASSERT_TRUE(w->Doc().Square256);
        // The notice's place must not follow the main window's.
        w->move(470, 330);
        QApplication::processEvents();
        before_ = PixelsOf(w->Doc().DibImage);
    }

    // The operation's result on a separate copy of the same image.
    Bytes Reference(void (*operation)(DibImage&)) const {
        DibImage copy;
        EXPECT_TRUE(copy.LoadFromMemory(file_.data(), file_.size()));
        operation(copy);
        Bytes out = PixelsOf(copy);
        return out;
    }

    // Installs a hook that records the notice and then runs the operation.
    void Observe(std::vector<Observed>& seen, PaintCounter& paints) {
        w->TransformRunner = [this, &seen, &paints](int, const std::function<void()>& run) {
            Observed o;
            SubWindow* n = w->ProgressWindow.get();
            o.notice = n;
            if (n != nullptr) {
                o.ownedByWindow = n->parentWidget() == w.window.get();
                o.visible = n->isVisible();
                o.geometry = n->geometry();
                o.screenOrigin = n->mapToGlobal(QPoint(0, 0));
                o.frameless = (n->windowFlags() & Qt::FramelessWindowHint) != 0;
                o.topLevel = n->isWindow();
                o.focused = n->hasFocus() || QApplication::focusWidget() == n;
            }
            o.noticePaints = paints.notice;
            o.clientPaints = paints.client;
            seen.push_back(o);
            run();
        };
    }

    ScriptedWindow w;
    Bytes file_;
    Bytes before_;
};

TEST_P(TransformCommandTest, NoChangesNothingAndShowsNoNotice) {
    const TransformCase& tc = GetParam();
    w.dialogs->Expect(Answer::Button(ID_NO));
    bool ran = false;
    w->TransformRunner = [&ran](int, const std::function<void()>&) { ran = true; };

    EXPECT_TRUE(w->RunCommand(tc.id));

    const auto boxes = w.dialogs->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, tc.text);
    EXPECT_EQ(boxes[0].caption, tc.caption);
    EXPECT_EQ(boxes[0].type, 0x24);
    EXPECT_FALSE(ran);
    EXPECT_EQ(PixelsOf(w->Doc().DibImage), before_);
    EXPECT_FALSE(w->Doc().ImageModified);
    EXPECT_TRUE(w->Doc().Square256);
    EXPECT_TRUE(w->Doc().GrayImage);
    EXPECT_EQ(w->ProgressWindow, nullptr);
    EXPECT_TRUE(LiveNotices().empty());
    w.ExpectAllAnswered();
}

TEST_P(TransformCommandTest, YesShowsTheNoticeWhileTheTransformRuns) {
    const TransformCase& tc = GetParam();
    w.dialogs->Expect(Answer::Button(ID_YES));
    PaintCounter paints(w->View()->viewport());
    std::vector<Observed> seen;
    Observe(seen, paints);
    // Stands for the part of the client that the confirmation box covered.
    w->InvalidateClient();

    EXPECT_TRUE(w->RunCommand(tc.id));

    const auto boxes = w.dialogs->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, tc.text);
    EXPECT_EQ(boxes[0].caption, tc.caption);
    EXPECT_EQ(boxes[0].type, 0x24);

    ASSERT_EQ(seen.size(), 1u);
    const Observed& o = seen[0];
    EXPECT_TRUE(o.ownedByWindow);
    EXPECT_TRUE(o.topLevel);
    EXPECT_TRUE(o.frameless);
    EXPECT_TRUE(o.visible);
    EXPECT_TRUE(o.focused);
    EXPECT_EQ(o.geometry, QRect(200, 240, 280, 20));
    EXPECT_EQ(o.screenOrigin, QPoint(200, 240));
    EXPECT_GE(o.noticePaints, 1) << "the notice was not drawn before the transform";
    EXPECT_GE(o.clientPaints, 1) << "the main window's invalid area was not drawn before the transform";

    EXPECT_TRUE(o.notice.isNull()) << "the notice outlived the command";
    EXPECT_EQ(w->ProgressWindow, nullptr);
    EXPECT_TRUE(LiveNotices().empty());
    EXPECT_TRUE(w->Doc().ImageModified);
    EXPECT_EQ(PixelsOf(w->Doc().DibImage), Reference(tc.operation));
    EXPECT_NE(PixelsOf(w->Doc().DibImage), before_);
    w.ExpectAllAnswered();
}

TEST_P(TransformCommandTest, TwoRunsAskTwiceAndMakeTwoNotices) {
    const TransformCase& tc = GetParam();
    w.dialogs->Expect(Answer::Button(ID_YES));
    w.dialogs->Expect(Answer::Button(ID_YES));
    PaintCounter paints(w->View()->viewport());
    std::vector<Observed> seen;
    std::vector<bool> earlierGone;
    Observe(seen, paints);
    auto observe = w->TransformRunner;
    w->TransformRunner = [&](int id, const std::function<void()>& run) {
        earlierGone.push_back(seen.empty() || seen.back().notice.isNull());
        observe(id, run);
    };

    EXPECT_TRUE(w->RunCommand(tc.id));
    EXPECT_TRUE(w->RunCommand(tc.id));

    EXPECT_EQ(w.dialogs->Boxes().size(), 2u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(earlierGone, (std::vector<bool>{true, true}));
    for (const Observed& o : seen) {
        EXPECT_TRUE(o.visible);
        EXPECT_EQ(o.geometry, QRect(200, 240, 280, 20));
        EXPECT_TRUE(o.notice.isNull());
    }
    EXPECT_GE(seen[1].noticePaints, seen[0].noticePaints + 1) << "the second notice was not drawn";
    EXPECT_EQ(w->ProgressWindow, nullptr);
    EXPECT_TRUE(w->Doc().ImageModified);
    w.ExpectAllAnswered();
}

TEST_P(TransformCommandTest, OutOfMemoryTakesTheNoticeDownAndSaysSo) {
    const TransformCase& tc = GetParam();
    w.dialogs->Expect(Answer::Button(ID_YES));
    w.dialogs->Expect(Answer::Button(ID_OK));
    QPointer<SubWindow> notice;
    bool wasUp = false;
    w->TransformRunner = [this, &notice, &wasUp](int, const std::function<void()>&) {
        notice = w->ProgressWindow.get();
        wasUp = notice && notice->isVisible();
        throw std::bad_alloc();
    };

    EXPECT_TRUE(w->RunCommand(tc.id));

    const auto boxes = w.dialogs->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, tc.caption);
    EXPECT_EQ(boxes[1].text, "There is not enough memory for this transformation.");
    EXPECT_EQ(boxes[1].caption, "Problem");
    EXPECT_EQ(boxes[1].type, 0x10);
    EXPECT_TRUE(wasUp) << "no notice while the transform ran";
    EXPECT_TRUE(notice.isNull());
    EXPECT_EQ(w->ProgressWindow, nullptr);
    EXPECT_TRUE(LiveNotices().empty());
    EXPECT_EQ(PixelsOf(w->Doc().DibImage), before_);
    EXPECT_FALSE(w->Doc().ImageModified);
    EXPECT_TRUE(w->Doc().Square256);
    w.ExpectAllAnswered();
}

TEST_P(TransformCommandTest, NotRunWithoutSquare256) {
    const TransformCase& tc = GetParam();
    w->Doc().Square256 = false;  // a gray image of another size
    bool ran = false;
    w->TransformRunner = [&ran](int, const std::function<void()>&) { ran = true; };

    EXPECT_FALSE(w->RunCommand(tc.id));
    w->UpdateActions();
    EXPECT_FALSE(w->Action(tc.id)->isEnabled());
    EXPECT_TRUE(w.dialogs->Boxes().empty());
    EXPECT_FALSE(ran);
    EXPECT_EQ(PixelsOf(w->Doc().DibImage), before_);
    EXPECT_FALSE(w->Doc().ImageModified);
}

INSTANTIATE_TEST_SUITE_P(Commands, TransformCommandTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TransformCase>& info) { return info.param.name; });

// ------------------------------------------------------------ The notice

TEST(SubWindowTest, TextIsTheNoticeText) {
    EXPECT_EQ(std::string(SubWindow::kText), " Transformation under way.  Please Wait... ");
    EXPECT_EQ(std::string(SubWindow::kText).size(), 43u);
}

TEST(SubWindowTest, UsesLiberationMonoOnEveryMachine) {
    SubWindow notice(nullptr);
    // The named family itself, not whatever this machine would fall back to.
    EXPECT_EQ(QFontInfo(notice.font()).family().toStdString(), "Liberation Mono");
    EXPECT_TRUE(QFontInfo(notice.font()).fixedPitch());
    EXPECT_LE(notice.font().pixelSize(), 13);
}

// The ink of the text is judged against the same text drawn by QPainter in
// the same font into a reference image, and by the glyphs' own bounding
// boxes, never by advance cells: a glyph's ink may reach past its advance
// into its neighbour's cell, and a correct drawing must pass whatever the
// font's bearings.
TEST(SubWindowTest, DrawsBlueTextOnGreenCellsAtTheClientOrigin) {
    ScriptedWindow w;
    w->move(600, 420);
    SubWindow notice(w.window.get());
    notice.show();
    QApplication::processEvents();
    EXPECT_EQ(notice.geometry(), QRect(200, 240, 280, 20));
    EXPECT_TRUE(notice.isWindow());
    EXPECT_EQ(notice.parentWidget(), w.window.get());

    const QImage shot = notice.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(280, 20));
    const QRgb green = qRgb(0, 255, 0);
    const QRgb blue = qRgb(0, 0, 255);
    const QRgb background = notice.palette().color(QPalette::Window).rgb();
    ASSERT_NE(background, green);
    ASSERT_NE(background, blue);

    const QString text = QString::fromLatin1(SubWindow::kText);
    const QFontMetrics metrics(notice.font());
    const QRect client = notice.ClientRect();
    const QRect cells = notice.TextCells();
    // The cells start at the client's origin and hold all 43 characters
    // within the notice's 280 pixels.
    EXPECT_EQ(cells.topLeft(), client.topLeft());
    EXPECT_TRUE(client.contains(cells)) << "the text does not fit: cells end at x = " << cells.right();
    EXPECT_EQ(metrics.horizontalAdvance(text), cells.width());
    EXPECT_EQ(std::min(metrics.height(), client.height()), cells.height());

    // 1. The client area equals a reference: the window background, the
    // cells in green, the text in blue with its top-left at the client's
    // origin, drawn by QPainter in the notice's font.
    QImage reference(client.size(), QImage::Format_RGB32);
    reference.fill(background);
    {
        QPainter painter(&reference);
        painter.fillRect(cells.translated(-client.topLeft()), green);
        painter.setFont(notice.font());
        painter.setPen(blue);
        painter.drawText(QPoint(0, metrics.ascent()), text);
    }
    int differing = 0;
    for (int y = 0; y < client.height(); ++y) {
        for (int x = 0; x < client.width(); ++x) {
            if (shot.pixel(client.left() + x, client.top() + y) == reference.pixel(x, y)) continue;
            if (++differing <= 5) ADD_FAILURE() << "client pixel " << x << "," << y << " differs from the reference";
        }
    }
    EXPECT_EQ(differing, 0);

    // 2. Independently of the reference: only green and blue in the cells,
    // only background and blue (ink past the cells) outside them; every blue
    // pixel lies in the text's ink box, and every character that is not a
    // space has ink in its own glyph box (a pixel of slack for rounding).
    const QPoint baseline = client.topLeft() + QPoint(0, metrics.ascent());
    const QRect inkBox = metrics.boundingRect(text).translated(baseline).adjusted(-1, -1, 1, 1);
    int bluePixels = 0;
    int backgroundPixels = 0;
    for (int y = client.top(); y <= client.bottom(); ++y) {
        for (int x = client.left(); x <= client.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (cells.contains(x, y)) {
                ASSERT_TRUE(p == green || p == blue) << "cell pixel " << x << "," << y;
            } else {
                ASSERT_TRUE(p == background || p == blue) << "pixel " << x << "," << y << " outside the cells";
            }
            if (p == blue) {
                ++bluePixels;
                EXPECT_TRUE(inkBox.contains(x, y)) << "ink at " << x << "," << y << " outside the text's box";
            }
            backgroundPixels += p == background ? 1 : 0;
        }
    }
    EXPECT_GT(bluePixels, 0);
    EXPECT_GT(backgroundPixels, 0);  // the client is wider than the text
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char(' ')) continue;
        const QRect glyph = metrics.boundingRect(text[i])
                                .translated(baseline + QPoint(metrics.horizontalAdvance(text.left(i)), 0))
                                .adjusted(-1, -1, 1, 1)
                                .intersected(client);
        int ink = 0;
        for (int y = glyph.top(); y <= glyph.bottom(); ++y) {
            for (int x = glyph.left(); x <= glyph.right(); ++x) ink += shot.pixel(x, y) == blue ? 1 : 0;
        }
        EXPECT_GT(ink, 0) << "character " << i << " '" << text[i].toLatin1() << "' not drawn";
    }

    // The thin border around the client is neither cell nor background.
    EXPECT_NE(shot.pixel(0, 0), green);
    EXPECT_NE(shot.pixel(0, 0), background);
    EXPECT_NE(shot.pixel(279, 19), background);
}

}  // namespace
}  // namespace tessoral::testing
