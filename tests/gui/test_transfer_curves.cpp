// SPDX-License-Identifier: GPL-3.0-or-later
// What the histogram window and the view add to the bars and the pixels:
// the cumulative curve on request; while a parameter dialog of a row with a
// table of levels is open, its transfer curve, the histogram of its result
// and (for a row that splits the levels) the level marked; and the overlay
// of the pixels above a level on the view, at every kind of zoom, which
// goes when the dialog closes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "ops/Histogram.h"
#include "ops/LevelMap.h"
#include "test_shell_support.h"
#include "view/gui/HistogramWindow.h"

namespace tessoral::testing {
namespace {

constexpr int kCut = 1911;

// A row that splits the levels at `level`, as a threshold does: above it
// 255, else 0, through its table; it asks for the overlay at that level.
OperationRow CutRow() {
    OperationRow row;
    row.name = "cut";
    row.summary = "v > level gives 255, otherwise 0";
    row.command = kCut;
    row.menu = "&Process";
    row.itemText = "C&ut...";
    row.stepName = "Cut";
    row.offer = Offer::Gray;
    ParamSpec level;
    level.key = "level";
    level.label = "&Level";
    level.kind = ParamKind::Integer;
    level.minimum = 0;
    level.maximum = 255;
    level.fallback = 128;
    row.params = {level};
    row.levels = [](const DibImage&, const Params& v) {
        LevelTable t{};
        for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = i > v.Integer("level") ? 255 : 0;
        return t;
    };
    row.run = [table = row.levels](DibImage& image, const Params& v) { MapLevels(image, table(image, v)); };
    row.overlayAbove = [](const DibImage&, const Params& v) { return v.Integer("level"); };
    return row;
}

// The plot's rows where a curve's lower line runs at a share of 1 (the top
// of the tallest bar) and of 0 (the line under the bars): the bars keep a
// margin of 8 pixels.
struct Span {
    int top;
    int foot;
    int At(double share) const { return foot - static_cast<int>(std::lround(share * (foot - top))); }
};
Span SpanOf(const QImage& plot) { return {8 + 2, plot.height() - 8}; }

// A main window with the cut row, an image opened and the histogram window up.
class Curves : public ::testing::Test {
protected:
    void Open(int width, int height, const std::function<unsigned(int, int)>& level) {
        auto d = std::make_unique<WatchingDialogs>();
        dialogs_ = d.get();
        window_ = std::make_unique<TSLWindow>(std::move(d), std::vector<OperationRow>{CutRow()});
        window_->show();
        const std::string path = dir_ / "image.bmp";
        WriteBytes(path, BmpBuilder(width, height, 8).Pixels(level).Build());
        window_->Doc().FormatWarningShown = true;
        dialogs_->Expect(Answer::OpenFile(path));
        ASSERT_TRUE(window_->RunCommand(CM_OPEN));
        ASSERT_TRUE(window_->RunCommand(CM_HISTOGRAM));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Histogram()));
        dialogs_->calls.clear();
    }
    HistogramWindow* Histogram() const { return window_->Histogram(); }
    QImage Plot() const {
        QApplication::processEvents();
        return Histogram()->Plot()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QImage Client() const {
        QApplication::processEvents();
        return window_->View()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The first x of level v's column, and its last (where no upright line
    // of a step runs).
    int FirstColumn(int v) const {
        const HistogramPlot* plot = Histogram()->Plot();
        int x = 0;
        while (x < plot->width() && plot->LevelAt(x) != v) ++x;
        EXPECT_LT(x, plot->width()) << "no column for level " << v;
        return x;
    }
    int Column(int v) const {
        const HistogramPlot* plot = Histogram()->Plot();
        const int first = FirstColumn(v);
        int last = first;
        while (last + 1 < plot->width() && plot->LevelAt(last + 1) == v) ++last;
        EXPECT_GT(last, first) << "columns of one pixel";
        return last;
    }
    // The rows of column x drawn in `colour`.
    static std::vector<int> Rows(const QImage& shot, int x, const QColor& colour) {
        std::vector<int> rows;
        for (int y = 0; y < shot.height(); ++y) {
            if (shot.pixel(x, y) == colour.rgb()) rows.push_back(y);
        }
        return rows;
    }
    static int Count(const QImage& shot, const QColor& colour) {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) n += shot.pixel(x, y) == colour.rgb() ? 1 : 0;
        }
        return n;
    }
    // The level of the held image at column x, row y from the top.
    int Level(int x, int y) const {
        const DibImage& image = window_->Doc().DibImage;
        return image.Pixels.data()[static_cast<std::size_t>(image.Height - 1 - y) * image.RowLength() +
                                   static_cast<std::size_t>(x)];
    }
    std::vector<std::uint8_t> Pixels() const {
        const DibImage& image = window_->Doc().DibImage;
        return {image.Pixels.data(), image.Pixels.data() + image.Pixels.size()};
    }
    static LevelCounts CountsOf(const DibImage& image) {
        ImageHistograms h;
        EXPECT_TRUE(ComputeHistograms(image, h));
        return h.Value;
    }

    TempDir dir_;
    WatchingDialogs* dialogs_ = nullptr;
    std::unique_ptr<TSLWindow> window_;
};

// Half the pixels at 50, half at 200: the cumulative curve is at the foot
// below 50, halfway up from 50 to 199 and at the top from 200. It is drawn
// only while asked for, over bars that stay exactly as they were, and
// follows the image.
TEST_F(Curves, CumulativeCurveOnlyOnRequest) {
    Open(100, 100, [](int x, int) { return x < 50 ? 50u : 200u; });
    HistogramWindow* h = Histogram();
    EXPECT_FALSE(h->Cumulative());
    const QImage plain = Plot();
    const QColor curve = HistogramPlot::CumulativeColour();
    EXPECT_EQ(Count(plain, curve), 0);
    EXPECT_TRUE(h->LegendText().isEmpty());

    h->SetCumulative(true);
    const QImage shot = Plot();
    const Span span = SpanOf(shot);
    struct Case {
        int level;
        double share;
    };
    const Case cases[] = {{10, 0}, {48, 0}, {50, 0.5}, {120, 0.5}, {198, 0.5}, {200, 1}, {255, 1}};
    for (const Case& c : cases) {
        const std::vector<int> rows = Rows(shot, Column(c.level), curve);
        ASSERT_EQ(rows.size(), 2u) << "level " << c.level;
        EXPECT_LE(std::abs(rows.back() - span.At(c.share)), 1) << "level " << c.level;
    }
    // Every pixel that differs is the curve's.
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixel(x, y) != plain.pixel(x, y)) {
                ASSERT_EQ(shot.pixel(x, y), curve.rgb()) << x << "," << y;
            }
        }
    }
    EXPECT_NE(h->LegendText().indexOf(QStringLiteral("cumulative")), -1);
    // After Negate the steps are at 55 and 205.
    ASSERT_TRUE(window_->RunCommand(CM_NEGATE));
    const QImage negated = Plot();
    EXPECT_LE(std::abs(Rows(negated, Column(53), curve).back() - span.At(0)), 1);
    EXPECT_LE(std::abs(Rows(negated, Column(55), curve).back() - span.At(0.5)), 1);
    EXPECT_LE(std::abs(Rows(negated, Column(205), curve).back() - span.At(1)), 1);
    ASSERT_TRUE(window_->RunCommand(CM_UNDO));

    h->SetCumulative(false);
    EXPECT_EQ(Plot(), plain);
    EXPECT_TRUE(h->LegendText().isEmpty());
}

// While Quantize's dialog previews, the histogram window draws its table as
// the transfer curve and the histogram of the preview as an outline, and
// the view shows the preview with no overlay. Cancel brings the plot back
// exactly as it was; OK leaves the window with the result's bars, which are
// the outline shown last.
TEST_F(Curves, TransferCurveAndResultWhileTheDialogIsOpen) {
    // Levels 0, 4, ..., 252, 32 pixels each.
    Open(64, 32, [](int x, int) { return static_cast<unsigned>(x * 4); });
    const OperationRow* quantize = FindOperation("quantize");
    ASSERT_NE(quantize, nullptr);
    ASSERT_TRUE(quantize->levels);
    HistogramWindow* h = Histogram();
    const QImage before = Plot();
    const std::vector<std::uint8_t> opened = Pixels();

    struct Seen {
        bool shown = false;
        std::optional<LevelCounts> result;
        QImage plot;
        bool preview = false;
        std::optional<LevelTable> levels;
        int overlay = 0;
    };
    std::vector<Seen> seen;
    dialogs_->afterPreview = [&] {
        const LevelTable* levels = window_->View()->Levels();
        seen.push_back({h->TransferShown(), h->ResultCounts(), Plot(), window_->View()->Preview() != nullptr,
                        levels != nullptr ? std::optional<LevelTable>(*levels) : std::nullopt,
                        window_->View()->OverlayLevel()});
    };
    dialogs_->Expect(Answer::ParametersCancel({One("bits", 1), One("bits", 2)}));
    ASSERT_TRUE(window_->RunCommand(quantize->command));
    ASSERT_EQ(seen.size(), 2u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const int bits = static_cast<int>(i) + 1;
        SCOPED_TRACE(bits);
        EXPECT_TRUE(seen[i].shown);
        // The view paints the image through the table, with no copy shown.
        EXPECT_FALSE(seen[i].preview);
        EXPECT_EQ(seen[i].levels, QuantizeLevels(bits));
        EXPECT_EQ(seen[i].overlay, ImageView::kNoOverlay);
        // The outline is the histogram the preview has.
        DibImage result;
        ASSERT_TRUE(CopyImage(window_->Doc().DibImage, result));
        MapLevels(result, QuantizeLevels(bits));
        ASSERT_TRUE(seen[i].result.has_value());
        EXPECT_EQ(*seen[i].result, CountsOf(result));
        EXPECT_GT(Count(seen[i].plot, HistogramPlot::ResultColour()), 0);
        // The bars stay as they were: every pixel that differs is a curve's.
        for (int y = 0; y < before.height(); ++y) {
            for (int x = 0; x < before.width(); ++x) {
                const QRgb got = seen[i].plot.pixel(x, y);
                if (got == before.pixel(x, y)) continue;
                ASSERT_TRUE(got == HistogramPlot::TransferColour().rgb() || got == HistogramPlot::ResultColour().rgb())
                    << x << "," << y;
            }
        }
        // The outline's tallest level reaches as high as the tallest bar.
        const int tallest = static_cast<int>(std::max_element(seen[i].result->begin(), seen[i].result->end()) -
                                             seen[i].result->begin());
        const std::vector<int> rows = Rows(seen[i].plot, Column(tallest), HistogramPlot::ResultColour());
        ASSERT_FALSE(rows.empty());
        EXPECT_NE(std::find(rows.begin(), rows.end(), SpanOf(before).At(1)), rows.end()) << "level " << tallest;
    }
    // One bit: every level below 128 goes to 0 (the curve at the foot),
    // every other to 255 (at the top); two bits: 64 to 127 go to 85.
    const Span span = SpanOf(seen[0].plot);
    const QColor curve = HistogramPlot::TransferColour();
    struct Case {
        std::size_t shot;
        int level;
        double share;
    };
    const Case cases[] = {{0, 20, 0}, {0, 126, 0}, {0, 128, 1}, {0, 250, 1}, {1, 30, 0}, {1, 100, 85.0 / 255}};
    for (const Case& c : cases) {
        const std::vector<int> rows = Rows(seen[c.shot].plot, Column(c.level), curve);
        ASSERT_FALSE(rows.empty()) << "level " << c.level;
        EXPECT_LE(std::abs(rows.back() - span.At(c.share)), 1) << "level " << c.level;
    }
    // Cancel: back to the bars alone, the pixels untouched.
    EXPECT_FALSE(h->TransferShown());
    EXPECT_FALSE(h->ResultCounts().has_value());
    EXPECT_EQ(Plot(), before);
    EXPECT_EQ(Pixels(), opened);

    seen.clear();
    dialogs_->Expect(Answer::ParametersOk({One("bits", 2)}));
    ASSERT_TRUE(window_->RunCommand(quantize->command));
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(seen[0].result.has_value());
    EXPECT_FALSE(h->TransferShown());
    EXPECT_EQ(h->Histograms().Value, *seen[0].result);
    const QImage after = Plot();
    EXPECT_EQ(Count(after, HistogramPlot::TransferColour()), 0);
    EXPECT_EQ(Count(after, HistogramPlot::ResultColour()), 0);
    EXPECT_TRUE(h->LegendText().isEmpty());
    dialogs_->afterPreview = nullptr;
    EXPECT_TRUE(dialogs_->answers.empty());
}

// The overlay colours exactly the pixels above the level, the drawn image
// otherwise as it was: at natural size and enlarged each pixel, reduced
// each block by the share of its pixels above the level.
TEST_F(Curves, OverlayColoursThePixelsAboveTheLevelAtEveryZoom) {
    Open(40, 30, [](int x, int y) { return static_cast<unsigned>((x * 37 + y * 11) % 256); });
    ImageView* view = window_->View();
    constexpr int kLevel = 128;
    const QColor colour = ImageView::OverlayColour();
    const int alpha = colour.alpha();
    ASSERT_EQ(colour.rgb(), qRgb(255, 0, 0));
    struct Zoom {
        const char* name;
        int step;
        int num;
        int den;
    };
    const Zoom zooms[] = {{"1x", kNaturalStep, 1, 1}, {"3x", kNaturalStep + 2, 3, 1}, {"1/2x", kNaturalStep - 1, 1, 2}};
    for (const Zoom& z : zooms) {
        SCOPED_TRACE(z.name);
        view->SetZoomStep(z.step, QPoint(0, 0));
        const QImage plain = Client();
        view->ShowOverlay(kLevel);
        EXPECT_EQ(view->OverlayLevel(), kLevel);
        const QImage shot = Client();
        const int w = 40 * z.num / z.den;
        const int h = 30 * z.num / z.den;
        int tinted = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb base = plain.pixel(x, y);
                const QRgb got = shot.pixel(x, y);
                int above = 0;
                if (x < w && y < h) {
                    for (int by = 0; by < z.den; ++by) {
                        for (int bx = 0; bx < z.den; ++bx) {
                            above += Level(x * z.den / z.num + bx, y * z.den / z.num + by) > kLevel ? 1 : 0;
                        }
                    }
                }
                if (above == 0) {
                    ASSERT_EQ(got, base) << x << "," << y;
                    continue;
                }
                ++tinted;
                const int of = z.den * z.den;
                const int a = (alpha * above + of / 2) / of;
                ASSERT_LE(std::abs(qRed(got) - (255 * a + qRed(base) * (255 - a)) / 255), 2) << x << "," << y;
                ASSERT_LE(std::abs(qGreen(got) - qGreen(base) * (255 - a) / 255), 2) << x << "," << y;
                ASSERT_LE(std::abs(qBlue(got) - qBlue(base) * (255 - a) / 255), 2) << x << "," << y;
            }
        }
        EXPECT_GT(tinted, 0);
        view->ClearOverlay();
        EXPECT_EQ(view->OverlayLevel(), ImageView::kNoOverlay);
        EXPECT_EQ(Client(), plain);
    }
}

// A row that asks for the overlay: while its dialog previews, the view shows
// the image itself with the pixels above the level overlaid, and the
// histogram marks the level; both go with Cancel (the image as it was) and
// with OK (the result, with no overlay).
TEST_F(Curves, OverlayAndMarkWhileTheDialogIsOpenGoWhenItCloses) {
    Open(64, 32, [](int x, int) { return static_cast<unsigned>(x * 4); });
    ImageView* view = window_->View();
    HistogramWindow* h = Histogram();
    const QImage plain = Client();
    const QColor mark = HistogramPlot::MarkColour();
    EXPECT_EQ(Count(Plot(), mark), 0);
    const std::vector<std::uint8_t> opened = Pixels();

    struct Seen {
        int overlay;
        bool preview;
        std::vector<std::uint8_t> pixels;
        QImage client;
        QImage plot;
    };
    std::vector<Seen> seen;
    dialogs_->afterPreview = [&] {
        seen.push_back({view->OverlayLevel(), view->Preview() != nullptr, Pixels(), Client(), Plot()});
    };
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        seen.clear();
        const std::vector<Params> settings{One("level", 100)};
        dialogs_->Expect(ok ? Answer::ParametersOk(settings) : Answer::ParametersCancel(settings));
        ASSERT_TRUE(window_->RunCommand(kCut));
        ASSERT_EQ(seen.size(), 1u);
        const Seen& during = seen[0];
        EXPECT_EQ(during.overlay, 100);
        EXPECT_FALSE(during.preview);
        EXPECT_EQ(during.pixels, opened);
        // Columns 26 on (levels 104 on) are above 100 and tinted; the
        // others are drawn as they were.
        for (int x = 0; x < 64; ++x) {
            const QRgb got = during.client.pixel(x, 5);
            if (x * 4 > 100) {
                EXPECT_GT(qRed(got), qGreen(got) + 40) << x;
                EXPECT_EQ(qGreen(got), qBlue(got)) << x;
            } else {
                EXPECT_EQ(got, plain.pixel(x, 5)) << x;
            }
        }
        // The mark: two columns where level 101's begins, the bars' height.
        const int edge = FirstColumn(101);
        std::vector<int> columns;
        for (int x = 0; x < during.plot.width(); ++x) {
            const std::size_t n = Rows(during.plot, x, mark).size();
            if (n == 0) continue;
            columns.push_back(x);
            EXPECT_EQ(static_cast<int>(n), during.plot.height() - 16) << x;
        }
        EXPECT_EQ(columns, (std::vector<int>{edge - 1, edge}));

        EXPECT_EQ(view->OverlayLevel(), ImageView::kNoOverlay);
        EXPECT_FALSE(h->TransferShown());
        EXPECT_EQ(Count(Plot(), mark), 0);
        const QImage after = Client();
        for (int x = 0; x < 64; ++x) {
            const int v = ok ? (x * 4 > 100 ? 255 : 0) : x * 4;
            EXPECT_EQ(after.pixel(x, 5), qRgb(v, v, v)) << x;
        }
        if (ok) {
            EXPECT_EQ(window_->Doc().History.UndoName(), "Cut");
        } else {
            EXPECT_EQ(after, plain);
            EXPECT_FALSE(window_->Doc().ImageModified);
        }
    }
    EXPECT_TRUE(dialogs_->answers.empty());
}

}  // namespace
}  // namespace tessoral::testing
