// SPDX-License-Identifier: GPL-3.0-or-later
// The Geometry and Morphology commands on a real main window: their menus,
// their offer (geometry for every image, the calculator and morphology for
// gray ones), a rotation of a colour image that changes its size as one
// undo step, and a scale previewed at its new size.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>

#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

// Each test drives a fresh main window that already holds a 40 x 30 colour image, opened through
// scripted dialogs. A test queues the answer a command will ask for, runs the command by its row's
// number, and then compares sizes, pixel bytes and undo state with what it noted before. The queue
// has to be filled first because the dialog is answered while RunCommand is still running.
class GeometryCommands : public ::testing::Test {
protected:
    void SetUp() override {
        auto d = std::make_unique<WatchingDialogs>();
        // The raw pointer is taken before the move, since the window then owns the dialogs; it is
        // valid only as long as window_ lives.
        dialogs_ = d.get();
        window_ = std::make_unique<TSLWindow>(std::move(d));
        window_->show();
        path_ = dir_ / "colour.bmp";
        // x * 5 reaches at most 195 and y lies in the next byte, so nothing carries over and no
        // two pixels are equal; misplaced pixels therefore show up in a byte comparison.
        WriteBytes(path_, BmpBuilder(40, 30, 24).Pixels([](int x, int y) { return static_cast<std::uint32_t>(x * 5 + y * 0x100); }).Build());
        window_->Doc().FormatWarningShown = true;
        dialogs_->Expect(Answer::OpenFile(path_));
        ASSERT_TRUE(window_->RunCommand(CM_OPEN));
        dialogs_->calls.clear();
    }
    static int Command(const char* name) {
        const OperationRow* row = FindOperation(name);
        return row != nullptr ? row->command : 0;
    }
    // Returns a copy, so bytes noted before a command can still be compared after the image has
    // been replaced.
    std::vector<std::uint8_t> Pixels() const {
        const DibImage& image = window_->Doc().DibImage;
        return {image.Pixels.data(), image.Pixels.data() + image.Pixels.size()};
    }

    // Members are destroyed in reverse order, so the window goes before the directory its file
    // came from.
    TempDir dir_;
    std::string path_;
    WatchingDialogs* dialogs_ = nullptr;
    std::unique_ptr<TSLWindow> window_;
};

TEST_F(GeometryCommands, MenusAndOfferFollowTheRows) {
    std::vector<std::string> geometry, morphology;
    for (QAction* menu : window_->menuBar()->actions()) {
        // Entries of the menu bar without a submenu are skipped, because menu() is dereferenced
        // below.
        if (menu->menu() == nullptr) continue;
        std::vector<std::string>* into = menu->text() == "&Geometry"     ? &geometry
                                         : menu->text() == "&Morphology" ? &morphology
                                                                         : nullptr;
        if (into == nullptr) continue;
        for (QAction* item : menu->menu()->actions()) into->push_back(item->text().toStdString());
    }
    // The whole list is compared, order and ampersands included, so a new, moved or renamed item
    // needs a change here.
    EXPECT_EQ(geometry,
              (std::vector<std::string>{"&Scale...", "&Rotate...", "&Flip...", "Image Calc&ulator...", "&Crop"}));
    EXPECT_EQ(morphology, (std::vector<std::string>{"&Binary Morphology..."}));
    // A colour image: every geometry command, not the gray ones.
    for (const char* name : {"scale", "rotate", "flip", "crop"}) EXPECT_TRUE(window_->IsCommandEnabled(Command(name))) << name;
    for (const char* name : {"calc", "morph"}) EXPECT_FALSE(window_->IsCommandEnabled(Command(name))) << name;
}

TEST_F(GeometryCommands, ARotationChangesTheSizeAsOneStep) {
    const auto opened = Pixels();
    Params quarter;
    quarter.Set("degrees", std::string("90"));
    dialogs_->Expect(Answer::ParametersOk({quarter}));
    ASSERT_TRUE(window_->RunCommand(Command("rotate")));
    const Document& doc = window_->Doc();
    // A quarter turn swaps 40 x 30 to 30 x 40, and the document's own size fields must follow the
    // bitmap's.
    EXPECT_EQ(doc.DibImage.Width, 30);
    EXPECT_EQ(doc.DibImage.Height, 40);
    EXPECT_EQ(doc.ImageWidth, 30);
    EXPECT_EQ(doc.ImageHeight, 40);
    EXPECT_TRUE(doc.ImageModified);
    EXPECT_EQ(window_->Action(CM_UNDO)->text().toStdString(), "&Undo Rotate\tAlt-Backspace");
    ASSERT_TRUE(window_->RunCommand(CM_UNDO));
    EXPECT_EQ(doc.DibImage.Width, 40);
    EXPECT_EQ(doc.ImageHeight, 30);
    EXPECT_EQ(Pixels(), opened);
    // Undoing the only step leads back to the opened state, so the modified flag clears too.
    EXPECT_FALSE(doc.ImageModified);
}

// The preview is the scaled copy, at its own size; Cancel leaves the image.
TEST_F(GeometryCommands, AScaleIsPreviewedAtItsNewSize) {
    // Measured inside the callback, while the preview is up; after Cancel the ranges would be
    // those of the 40 x 30 image.
    QSize during;
    dialogs_->afterPreview = [&] {
        QApplication::processEvents();
        during = QSize(window_->View()->horizontalScrollBar()->maximum(), window_->View()->verticalScrollBar()->maximum());
    };
    Params big;
    big.Set("w", 4000.0);
    big.Set("h", 3000.0);
    big.Set("method", std::string("nearest"));
    dialogs_->Expect(Answer::ParametersCancel({big}));
    const auto opened = Pixels();
    ASSERT_TRUE(window_->RunCommand(Command("scale")));
    EXPECT_GT(during.width(), 0) << "the scroll ranges follow the 4000 x 3000 preview";
    EXPECT_GT(during.height(), 0);
    EXPECT_EQ(Pixels(), opened);
    EXPECT_EQ(window_->Doc().DibImage.Width, 40);
    EXPECT_FALSE(window_->Doc().History.CanUndo());
}

}  // namespace
}  // namespace tessoral::testing
