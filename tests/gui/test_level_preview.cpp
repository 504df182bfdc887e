// SPDX-License-Identifier: GPL-3.0-or-later
// The preview of a row with a table of levels: while its dialog is open the
// view paints the document's own image through the table, and what it shows
// is what the view shows once the row has run (at natural size, enlarged
// with the values written, and reduced, with the readout); Cancel brings
// back the plain view, and the row runs only at OK, on the whole image.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <optional>

#include "ops/LevelMap.h"
#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

constexpr int kCounted = 1913;

LevelTable Reversed(int from) {
    LevelTable t{};
    for (int v = 0; v < 256; ++v) t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v < from ? v : 255 - v);
    return t;
}

struct Image {
    const char* name;
    std::function<std::uint32_t(std::uint32_t)> colours;  // null: the gray ramp
};

class LevelPreview : public ::testing::TestWithParam<Image> {
protected:
    void SetUp() override {
        auto d = std::make_unique<WatchingDialogs>();
        dialogs_ = d.get();
        OperationRow row;
        row.name = "counted";
        row.summary = "levels from `from` on reversed";
        row.command = kCounted;
        row.menu = "&Process";
        row.itemText = "C&ounted...";
        row.stepName = "Counted";
        row.offer = Offer::Gray;
        ParamSpec from;
        from.key = "from";
        from.label = "&From";
        from.kind = ParamKind::Integer;
        from.minimum = 0;
        from.maximum = 255;
        from.fallback = 100;
        row.params = {from};
        row.levels = [](const DibImage&, const Params& v) { return Reversed(v.Integer("from")); };
        row.run = [this](DibImage& image, const Params& v) {
            ++runs_;
            MapLevels(image, Reversed(v.Integer("from")));
        };
        window_ = std::make_unique<TSLWindow>(std::move(d), std::vector<OperationRow>{row});
        window_->resize(640, 480);
        window_->show();
        const std::string path = dir_ / "image.bmp";
        BmpBuilder bmp(50, 36, 8);
        bmp.Pixels([](int x, int y) { return static_cast<unsigned>((x * 37 + y * 11 + x * y) % 256); });
        if (GetParam().colours) bmp.Colours(GetParam().colours);
        WriteBytes(path, bmp.Build());
        window_->Doc().FormatWarningShown = true;
        dialogs_->Expect(Answer::OpenFile(path));
        ASSERT_TRUE(window_->RunCommand(CM_OPEN));
        dialogs_->calls.clear();
    }
    ImageView* View() const { return window_->View(); }
    QImage Client() const {
        QApplication::processEvents();
        return View()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    std::vector<std::uint8_t> Pixels() const {
        const DibImage& image = window_->Doc().DibImage;
        return {image.Pixels.data(), image.Pixels.data() + image.Pixels.size()};
    }

    TempDir dir_;
    WatchingDialogs* dialogs_ = nullptr;
    std::unique_ptr<TSLWindow> window_;
    int runs_ = 0;
};

struct Zoom {
    const char* name;
    int step;
    QPoint pointer;  // over the drawn image
};
// Natural size, enlarged with the grid and the values, and three reductions
// (by 2 and 4 through the reduced view of the plain image, by 16 with a
// partial block at the edges).
const Zoom kZooms[] = {{"1x", kNaturalStep, {9, 6}},
                       {"24x", kNaturalStep + 8, {60, 30}},
                       {"1/2x", kNaturalStep - 1, {9, 6}},
                       {"1/4x", kNaturalStep - 2, {9, 6}},
                       {"1/16x", 0, {2, 1}}};

// For each row with a table and each zoom: the view during the preview is
// the view of the result, its readout too, and Cancel gives the plain view
// back; Undo takes the step back to the same plain view.
TEST_P(LevelPreview, PaintsWhatTheResultShowsAndCancelRestores) {
    const OperationRow* quantize = FindOperation("quantize");
    ASSERT_NE(quantize, nullptr);
    ASSERT_TRUE(quantize->levels);
    ASSERT_FALSE(quantize->overlayAbove);
    struct Case {
        const char* row;
        int command;
        Params values;
    };
    const Case cases[] = {{"quantize", quantize->command, One("bits", 2)},
                          {"quantize", quantize->command, One("bits", 5)},
                          {"counted", kCounted, One("from", 60)}};
    const std::vector<std::uint8_t> opened = Pixels();
    int readoutsChanged = 0;  // the pixel under the pointer took another level
    for (const Zoom& z : kZooms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(z.name) + " " + c.row);
            View()->SetZoomStep(z.step, QPoint(0, 0));
            View()->PointerMoved(z.pointer);
            const QImage plain = Client();
            const QString plainReadout = View()->ReadoutShown();

            std::optional<QImage> during;
            QString duringReadout;
            bool copyShown = true;
            dialogs_->afterPreview = [&] {
                during = Client();
                duringReadout = View()->ReadoutShown();
                copyShown = View()->Preview() != nullptr;
            };
            dialogs_->Expect(Answer::ParametersCancel({c.values}));
            ASSERT_TRUE(window_->RunCommand(c.command));
            ASSERT_TRUE(during.has_value());
            EXPECT_FALSE(copyShown);
            EXPECT_EQ(View()->Levels(), nullptr);
            EXPECT_EQ(Client(), plain);
            EXPECT_EQ(View()->ReadoutShown(), plainReadout);
            EXPECT_EQ(Pixels(), opened);

            dialogs_->afterPreview = nullptr;
            dialogs_->Expect(Answer::ParametersOk({c.values}));
            ASSERT_TRUE(window_->RunCommand(c.command));
            ASSERT_NE(Pixels(), opened);
            EXPECT_EQ(View()->Levels(), nullptr);
            const QImage applied = Client();
            EXPECT_TRUE(*during == applied) << "the preview differs from the result";
            EXPECT_TRUE(duringReadout.contains(QStringLiteral("index"))) << duringReadout.toStdString();
            EXPECT_EQ(duringReadout, View()->ReadoutShown());
            if (View()->ReadoutShown() != plainReadout) ++readoutsChanged;

            ASSERT_TRUE(window_->RunCommand(CM_UNDO));
            EXPECT_EQ(Pixels(), opened);
            EXPECT_EQ(Client(), plain);
        }
    }
    EXPECT_GE(readoutsChanged, 10);
    EXPECT_TRUE(dialogs_->answers.empty());
}

// No copy of the image is made or run for the preview of a row with a table:
// its run is called once, at OK, as one undo step, with the values last shown.
TEST_P(LevelPreview, TheRowRunsOnlyAtOk) {
    const std::vector<std::uint8_t> opened = Pixels();
    std::vector<std::optional<LevelTable>> shown;
    dialogs_->afterPreview = [&] {
        const LevelTable* t = View()->Levels();
        shown.push_back(t != nullptr ? std::optional<LevelTable>(*t) : std::nullopt);
        EXPECT_EQ(View()->Preview(), nullptr);
    };
    dialogs_->Expect(Answer::ParametersCancel({One("from", 10), One("from", 200)}));
    ASSERT_TRUE(window_->RunCommand(kCounted));
    EXPECT_EQ(runs_, 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], Reversed(10));
    EXPECT_EQ(shown[1], Reversed(200));
    EXPECT_FALSE(window_->Doc().History.CanUndo());

    shown.clear();
    dialogs_->Expect(Answer::ParametersOk({One("from", 30), One("from", 90)}));
    ASSERT_TRUE(window_->RunCommand(kCounted));
    EXPECT_EQ(runs_, 1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(View()->Levels(), nullptr);
    EXPECT_EQ(window_->Doc().History.UndoSteps(), 1u);
    EXPECT_EQ(window_->Doc().History.UndoName(), "Counted");
    std::vector<std::uint8_t> mapped = opened;
    const LevelTable t = Reversed(90);
    const DibImage& image = window_->Doc().DibImage;
    for (int y = 0; y < image.Height; ++y) {
        for (int x = 0; x < image.Width; ++x) {
            std::uint8_t& v = mapped[static_cast<std::size_t>(y) * image.RowLength() + static_cast<std::size_t>(x)];
            v = t[v];
        }
    }
    EXPECT_EQ(Pixels(), mapped);
}

INSTANTIATE_TEST_SUITE_P(Images, LevelPreview,
                         ::testing::Values(Image{"GrayRamp", nullptr},
                                           Image{"Palette",
                                                 [](std::uint32_t i) {
                                                     return ((i * 7) % 256) << 16 | ((255 - i) << 8) | ((i * 3) % 256);
                                                 }}),
                         [](const ::testing::TestParamInfo<Image>& info) { return info.param.name; });

}  // namespace
}  // namespace tessoral::testing
