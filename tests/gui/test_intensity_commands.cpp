// SPDX-License-Identifier: GPL-3.0-or-later
// The Intensity commands on a real main window: a threshold method with no
// result for the image previews the image as it is and, at OK, says why and
// changes nothing; one that has a result is one undo step.
#include <gtest/gtest.h>

#include <QAction>

#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

class IntensityCommands : public ::testing::Test {
protected:
    void SetUp() override {
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs_ = d.get();
        window_ = std::make_unique<TSLWindow>(std::move(d));
        window_->show();
        path_ = dir_ / "flat.bmp";
        WriteBytes(path_, BmpBuilder(40, 30, 8).Pixels([](int, int) { return 100u; }).Build());
        window_->Doc().FormatWarningShown = true;
        dialogs_->Expect(Answer::OpenFile(path_));
        ASSERT_TRUE(window_->RunCommand(CM_OPEN));
        dialogs_->calls.clear();
    }
    QRgb Shown() {
        QApplication::processEvents();
        return window_->View()->viewport()->grab().toImage().pixel(5, 5);
    }
    std::vector<std::uint8_t> Pixels() const {
        const DibImage& image = window_->Doc().DibImage;
        return {image.Pixels.data(), image.Pixels.data() + image.Pixels.size()};
    }
    static Params Method(const char* name) {
        Params p;
        p.Set("method", std::string(name));
        return p;
    }

    TempDir dir_;
    std::string path_;
    ScriptedDialogs* dialogs_ = nullptr;
    std::unique_ptr<TSLWindow> window_;
};

TEST_F(IntensityCommands, AThresholdWithNoResultSaysSoAndChangesNothing) {
    const OperationRow* row = FindOperation("threshold");
    ASSERT_NE(row, nullptr);
    const auto opened = Pixels();
    dialogs_->Expect(Answer::ParametersOk({Method("minimum")}));
    dialogs_->Expect(Answer::Button(ID_OK));
    ASSERT_TRUE(window_->RunCommand(row->command));
    EXPECT_EQ(Shown(), qRgb(100, 100, 100));
    const auto boxes = dialogs_->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "threshold:method=minimum: the histogram of this image does not smooth to two peaks");
    EXPECT_EQ(Pixels(), opened);
    EXPECT_FALSE(window_->Doc().ImageModified);
    EXPECT_FALSE(window_->Doc().History.CanUndo());

    // Otsu's on one level: no pixel above it, every pixel 0, one step.
    dialogs_->calls.clear();
    dialogs_->Expect(Answer::ParametersOk({Method("otsu")}));
    ASSERT_TRUE(window_->RunCommand(row->command));
    EXPECT_TRUE(dialogs_->Boxes().empty());
    EXPECT_EQ(window_->Doc().DibImage.Pixels.data()[0], 0);
    EXPECT_EQ(Shown(), qRgb(0, 0, 0));
    EXPECT_EQ(window_->Action(CM_UNDO)->text().toStdString(), "&Undo Threshold\tAlt-Backspace");
    ASSERT_TRUE(window_->RunCommand(CM_UNDO));
    EXPECT_EQ(Pixels(), opened);
    EXPECT_TRUE(dialogs_->answers.empty());
}

}  // namespace
}  // namespace tessoral::testing
