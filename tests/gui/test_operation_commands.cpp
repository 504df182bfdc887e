// SPDX-License-Identifier: GPL-3.0-or-later
// Operations that come only from the operations table, on a real main
// window: where their items go in the menus, their enabling by the row's
// offer, and the generic flow of a row with parameters: the parameter
// dialog with a live preview in the view, OK as one undo step, Cancel
// dropping the preview.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

constexpr int kBrighten = 1901;
constexpr int kDarken = 1902;

// Adds `amount` to every pixel, up to 255.
OperationRow BrightenRow() {
    OperationRow row;
    row.name = "brighten";
    row.summary = "every value v becomes min(255, v + amount)";
    row.command = kBrighten;
    row.menu = "&Process";
    row.itemText = "B&righten...";
    row.keys = "Ctrl+Shift+B";
    row.stepName = "Brighten";
    row.offer = Offer::Gray;
    ParamSpec amount;
    amount.key = "amount";
    amount.label = "&Amount";
    amount.kind = ParamKind::Integer;
    amount.minimum = 0;
    amount.maximum = 255;
    amount.fallback = 10;
    row.params = {amount};
    row.check = [](const Params& v) { return v.Integer("amount") == 13 ? std::string("Not 13.") : std::string(); };
    row.run = [](DibImage& image, const Params& v) {
        const int add = v.Integer("amount");
        const std::size_t rl = image.RowLength();
        for (int r = 0; r < image.Height; ++r) {
            std::uint8_t* row = image.Pixels.data() + static_cast<std::size_t>(r) * rl;
            for (int c = 0; c < image.Width; ++c) row[c] = static_cast<std::uint8_t>(std::min(255, row[c] + add));
        }
    };
    return row;
}

// A row of a menu that does not exist yet, without parameters.
OperationRow DarkenRow() {
    OperationRow row;
    row.name = "darken";
    row.summary = "every value v becomes v / 2";
    row.command = kDarken;
    row.menu = "&Intensity";
    row.itemText = "&Darken";
    row.stepName = "Darken";
    row.offer = Offer::Any;
    row.run = [](DibImage& image, const Params&) {
        for (std::size_t i = 0; i < image.Pixels.size(); ++i) image.Pixels.data()[i] /= 2;
    };
    return row;
}

Params Amount(int amount) {
    Params p;
    p.Set("amount", amount);
    return p;
}

class TableOnly : public ::testing::Test {
protected:
    void SetUp() override {
        auto d = std::make_unique<WatchingDialogs>();
        dialogs_ = d.get();
        window_ = std::make_unique<TSLWindow>(std::move(d), std::vector<OperationRow>{BrightenRow(), DarkenRow()});
        window_->show();
        path_ = dir_ / "flat.bmp";
        WriteBytes(path_, BmpBuilder(40, 30, 8).Pixels([](int, int) { return 100u; }).Build());
        window_->Doc().FormatWarningShown = true;
        dialogs_->Expect(Answer::OpenFile(path_));
        ASSERT_TRUE(window_->RunCommand(CM_OPEN));
        dialogs_->calls.clear();
    }
    // The colour the view shows at a point inside the image.
    QRgb Shown() {
        QApplication::processEvents();
        return window_->View()->viewport()->grab().toImage().pixel(5, 5);
    }
    std::vector<std::uint8_t> Pixels() const {
        const DibImage& image = window_->Doc().DibImage;
        return {image.Pixels.data(), image.Pixels.data() + image.Pixels.size()};
    }
    static QRgb Gray(int v) { return qRgb(v, v, v); }

    TempDir dir_;
    std::string path_;
    WatchingDialogs* dialogs_ = nullptr;
    std::unique_ptr<TSLWindow> window_;
};

// A row the layout does not place goes at the end of the menu it names; a
// menu it names that does not exist comes after the others. The items keep
// their text and keys; the layout's menus and items stay as they were.
TEST_F(TableOnly, ItemsGoAtTheEndOfTheirMenuOrInANewMenu) {
    // The layout's menus, then those the table's own rows name, then the
    // test's new one.
    const QList<QAction*> bar = window_->menuBar()->actions();
    ASSERT_GE(bar.size(), 8);
    const char* titles[] = {"&File", "E&dit", "&Process", "&Transform", "Filte&r", "&Edge Detection", "&Info"};
    for (int m = 0; m < 7; ++m) EXPECT_EQ(bar[m]->text().toStdString(), titles[m]);
    const int last = static_cast<int>(bar.size()) - 1;
    EXPECT_EQ(bar[last]->text().toStdString(), "&Intensity");

    const QList<QAction*> process = window_->Menu(kProcessMenu)->actions();
    ASSERT_FALSE(process.isEmpty());
    EXPECT_EQ(process.back(), window_->Action(kBrighten));
    EXPECT_EQ(process.back()->text(), QStringLiteral("B&righten..."));
    EXPECT_EQ(process[process.size() - 2], window_->Action(CM_FITWINDOW));
    EXPECT_TRUE(window_->Action(kBrighten)->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Shift+B"))));

    const QList<QAction*> intensity = window_->Menu(last)->actions();
    ASSERT_EQ(intensity.size(), 1);
    EXPECT_EQ(intensity[0], window_->Action(kDarken));
    EXPECT_EQ(intensity[0]->text(), QStringLiteral("&Darken"));
}

// The row's offer decides: Gray for Brighten, Any for Darken.
TEST_F(TableOnly, EnablingFollowsTheRowsOffer) {
    EXPECT_TRUE(window_->IsCommandEnabled(kBrighten));
    EXPECT_TRUE(window_->IsCommandEnabled(kDarken));
    dialogs_->Expect(Answer::OpenFile(WriteImage(dir_ / "colour.bmp", 20, 10, 24)));
    ASSERT_TRUE(window_->RunCommand(CM_OPEN));
    EXPECT_FALSE(window_->IsCommandEnabled(kBrighten));
    EXPECT_FALSE(window_->Action(kBrighten)->isEnabled());
    EXPECT_FALSE(window_->RunCommand(kBrighten));
    EXPECT_TRUE(window_->IsCommandEnabled(kDarken));
    EXPECT_TRUE(window_->Action(kDarken)->isEnabled());
}

// Each value the dialog shows is previewed in the view on a copy; OK runs
// the row with the last one as one undo step named after the row.
TEST_F(TableOnly, OkRunsTheRowWithTheValuesShownAsOneStep) {
    const auto opened = Pixels();
    ASSERT_EQ(Shown(), Gray(100));
    std::vector<QRgb> previews;
    std::vector<std::vector<std::uint8_t>> held;
    dialogs_->afterPreview = [&] {
        previews.push_back(Shown());
        held.push_back(Pixels());
    };
    dialogs_->Expect(Answer::ParametersOk({Amount(20), Amount(13), Amount(50)}));
    ASSERT_TRUE(window_->RunCommand(kBrighten));

    ASSERT_EQ(dialogs_->Count(Answer::Parameters), 1u);
    EXPECT_EQ(dialogs_->calls[0].operation, "brighten");
    EXPECT_EQ(dialogs_->calls[0].values.Integer("amount"), 10);  // the default
    // 13 fails the row's check: no preview of it, the one before stays.
    EXPECT_EQ(previews, (std::vector<QRgb>{Gray(120), Gray(120), Gray(150)}));
    for (const auto& h : held) EXPECT_EQ(h, opened) << "a preview never touches the image";

    EXPECT_EQ(Shown(), Gray(150));
    EXPECT_EQ(window_->Doc().DibImage.Pixels.data()[0], 150);
    EXPECT_TRUE(window_->Doc().ImageModified);
    EXPECT_EQ(window_->Action(CM_UNDO)->text().toStdString(), "&Undo Brighten\tAlt-Backspace");
    EXPECT_EQ(window_->Doc().History.UndoSteps(), 1u);
    ASSERT_TRUE(window_->RunCommand(CM_UNDO));
    EXPECT_EQ(Pixels(), opened);
    EXPECT_FALSE(window_->Doc().ImageModified);

    // The next dialog starts from the values last confirmed.
    dialogs_->afterPreview = nullptr;
    dialogs_->Expect(Answer::ParametersCancel());
    ASSERT_TRUE(window_->RunCommand(kBrighten));
    EXPECT_EQ(dialogs_->calls.back().values.Integer("amount"), 50);
    dialogs_->calls.clear();
    // A row without parameters runs at once.
    ASSERT_TRUE(window_->RunCommand(kDarken));
    EXPECT_TRUE(dialogs_->calls.empty());
    EXPECT_EQ(window_->Doc().DibImage.Pixels.data()[0], 50);
    EXPECT_EQ(window_->Doc().History.UndoName(), "Darken");
    EXPECT_TRUE(dialogs_->answers.empty());
}

// Cancel drops the preview: the view shows the image again, nothing is
// changed, no step is recorded.
TEST_F(TableOnly, CancelDropsThePreviewAndChangesNothing) {
    const auto opened = Pixels();
    QRgb during = 0;
    dialogs_->afterPreview = [&] { during = Shown(); };
    dialogs_->Expect(Answer::ParametersCancel({Amount(70)}));
    ASSERT_TRUE(window_->RunCommand(kBrighten));
    EXPECT_EQ(during, Gray(170));
    EXPECT_EQ(Shown(), Gray(100));
    EXPECT_EQ(Pixels(), opened);
    EXPECT_FALSE(window_->Doc().ImageModified);
    EXPECT_FALSE(window_->Doc().History.CanUndo());
    EXPECT_FALSE(window_->IsCommandEnabled(CM_SAVE));
    EXPECT_TRUE(dialogs_->answers.empty());
}

}  // namespace
}  // namespace tessoral::testing
