// SPDX-License-Identifier: GPL-3.0-or-later
// The formats beside BMP in the program: Open of each, a refused file, Save
// and Save As by extension, Convert to Gray, the notice in the title, and
// files from outside the Open dialog (command line, drop, recent files).
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QDropEvent>

#include <cstring>

#include "image/ImageFormats.h"
#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

const char* const kReadOnlyText =
    "JPEG and PBM files are read only: save the image as BMP, PNG, TIFF, PGM or PPM.";

std::string Title(const ScriptedWindow& w) { return w->windowTitle().toStdString(); }

// Writes `image` in the format of `name`'s extension into `dir`.
std::string Write(const TempDir& dir, const std::string& name, const BmpBuilder& builder) {
    const Bytes bmp = builder.Build();
    DibImage image;
    EXPECT_TRUE(image.LoadFromMemory(bmp.data(), bmp.size()));
    const std::string path = dir / name;
    std::string reason;
    EXPECT_TRUE(WriteImageFile(image, path, &reason)) << reason;
    return path;
}

BmpBuilder Colour(int w, int h) { return std::move(BmpBuilder(w, h, 24).Pixels(Pattern(24))); }
BmpBuilder BrightPalette(int w, int h) {
    return std::move(BmpBuilder(w, h, 8).Pixels(Pattern(8)).Colours([](std::uint32_t i) { return (i * 0x3F1D27u) & 0xFFFFFFu; }));
}

TEST(Formats, EachFormatOpensThroughTheSamePathAsBmp) {
    TempDir dir;
    struct Case {
        std::string path;
        bool gray, square;
    };
    const Case cases[] = {
        {Write(dir, "gray.png", BmpBuilder(256, 256, 8).Pixels(Pattern(8))), true, true},
        {Write(dir, "gray.tif", BmpBuilder(40, 30, 8).Pixels(Pattern(8))), true, false},
        {Write(dir, "gray.pgm", BmpBuilder(40, 30, 8).Pixels(Pattern(8))), true, false},
        {Write(dir, "colour.ppm", Colour(20, 10)), false, false},
        {Write(dir, "colour.tif", Colour(20, 10)), false, false},
    };
    ScriptedWindow w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OpenThroughDialog(w, c.path);
        EXPECT_EQ(w->Doc().GrayImage, c.gray);
        EXPECT_EQ(w->Doc().Square256, c.square);
        EXPECT_EQ(w->IsCommandEnabled(CM_NEGATE), c.gray);
        EXPECT_EQ(w->IsCommandEnabled(CM_CONVERTGRAY), !c.gray);
        EXPECT_EQ(Title(w), "Tessoral - " + c.path.substr(c.path.rfind('/') + 1));
    }
}

// A refused PNG leaves the image, its file name and its title as they were.
TEST(Formats, ARefusedPngLeavesTheCurrentImage) {
    TempDir dir;
    ScriptedWindow w;
    const std::string good = WriteImage(dir / "scene.bmp", 64, 48);
    OpenThroughDialog(w, good);
    const Bytes before(w->Doc().DibImage.Pixels.data(), w->Doc().DibImage.Pixels.data() + w->Doc().DibImage.Pixels.size());
    Bytes png = ReadBytes(Write(dir, "whole.png", BmpBuilder(30, 30, 8).Pixels(Pattern(8))));
    png.resize(png.size() - 40);  // the image data ends early
    const std::string bad = dir / "broken.png";
    WriteBytes(bad, png);
    w.dialogs->calls.clear();
    w.dialogs->Expect(Answer::OpenFile(bad));
    w.dialogs->Expect(Answer::Button(ID_OK));
    ASSERT_TRUE(w->RunCommand(CM_OPEN));
    const auto boxes = w.dialogs->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, UnusableText(bad));
    EXPECT_EQ(boxes[0].type, 0x10);
    EXPECT_EQ(w->Doc().FileName, good);
    EXPECT_EQ(Title(w), "Tessoral - scene.bmp");
    EXPECT_EQ(Bytes(w->Doc().DibImage.Pixels.data(), w->Doc().DibImage.Pixels.data() + w->Doc().DibImage.Pixels.size()), before);
}

TEST(Formats, ConvertToGrayOffersTheGrayOperationsAndMarksTheImageChanged) {
    TempDir dir;
    ScriptedWindow w;
    OpenThroughDialog(w, Write(dir, "photo.png", Colour(256, 256)));
    ASSERT_FALSE(w->Doc().GrayImage);
    EXPECT_FALSE(w->IsCommandEnabled(CM_SAVE));
    ASSERT_TRUE(w->RunCommand(CM_CONVERTGRAY));
    EXPECT_TRUE(w->Doc().ImageModified);
    EXPECT_TRUE(w->Doc().GrayImage);
    EXPECT_TRUE(w->Doc().Square256);
    EXPECT_TRUE(HasIdentityGrayRamp(w->Doc().DibImage));
    EXPECT_TRUE(w->IsCommandEnabled(CM_NEGATE));
    EXPECT_TRUE(w->IsCommandEnabled(CM_DFT256));
    EXPECT_TRUE(w->IsCommandEnabled(CM_SAVE));
    EXPECT_FALSE(w->IsCommandEnabled(CM_CONVERTGRAY));  // already gray levels
    // Saved by its own extension: a gray PNG now.
    ASSERT_TRUE(w->RunCommand(CM_SAVE));
    EXPECT_FALSE(w->Doc().ImageModified);
    DibImage back;
    ASSERT_TRUE(LoadImageFile(back, w->Doc().FileName));
    EXPECT_TRUE(HasIdentityGrayRamp(back));
}

// An 8-bit image whose colours are not the gray ramp says so in its title
// and points at Convert to Gray; after it the title is the plain one.
TEST(Formats, TheTitleSaysWhenIndicesAreNotLevels) {
    TempDir dir;
    ScriptedWindow w;
    const std::string path = dir / "x.bmp";
    WriteBytes(path, BrightPalette(30, 20).Build());
    OpenThroughDialog(w, path);
    EXPECT_TRUE(w->Doc().GrayImage);
    EXPECT_EQ(Title(w), "Tessoral - x.bmp (colour indices, not gray levels: Process > Convert to Gray)");
    EXPECT_TRUE(w.dialogs->Boxes().empty());  // no box of its own
    ASSERT_TRUE(w->RunCommand(CM_CONVERTGRAY));
    EXPECT_EQ(Title(w), "Tessoral - x.bmp");
}

TEST(Formats, SaveAsWritesByExtensionAndRefusesJpeg) {
    TempDir dir;
    ScriptedWindow w;
    OpenThroughDialog(w, WriteImage(dir / "scene.bmp", 20, 10));
    w.dialogs->calls.clear();
    // JPEG: said so, nothing written, nothing changed.
    w.dialogs->Expect(Answer::SaveFile(dir / "out.jpg"));
    w.dialogs->Expect(Answer::Button(ID_OK));
    ASSERT_TRUE(w->RunCommand(CM_SAVEAS));
    ASSERT_EQ(w.dialogs->Boxes().size(), 1u);
    EXPECT_EQ(w.dialogs->Boxes()[0].text, kReadOnlyText);
    EXPECT_EQ(w->Doc().SaveResult, 2);
    EXPECT_FALSE(Exists(dir / "out.jpg"));
    EXPECT_EQ(w->Doc().FileName, dir / "scene.bmp");
    // A name of no known format gets .bmp; a known one its own format.
    struct Case {
        std::string chosen, written;
        const char* magic;
    };
    const Case cases[] = {
        {dir / "plain", dir / "plain.bmp", "BM"}, {dir / "photo.v2", dir / "photo.v2.bmp", "BM"},
        {dir / "out.PNG", dir / "out.PNG", "\x89PNG"}, {dir / "out.tif", dir / "out.tif", "II*"},
        {dir / "out.pgm", dir / "out.pgm", "P5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        w.dialogs->Expect(Answer::SaveFile(c.chosen));
        ASSERT_TRUE(w->RunCommand(CM_SAVEAS));
        EXPECT_EQ(w->Doc().SaveResult, 1);
        EXPECT_EQ(w->Doc().FileName, c.written);
        const Bytes bytes = ReadBytes(c.written);
        ASSERT_GE(bytes.size(), std::strlen(c.magic));
        EXPECT_EQ(std::memcmp(bytes.data(), c.magic, std::strlen(c.magic)), 0);
    }
}

// Files from outside: the changed-image question first, as for Open; the
// file then lands in the recent files, newest first, each item opening it.
TEST(Formats, FilesFromOutsideAskFirstAndAreRemembered) {
    TempDir dir;
    ScriptedWindow w;
    const std::string a = WriteImage(dir / "a.bmp", 20, 10);
    const std::string b = Write(dir, "b.png", BmpBuilder(30, 10, 8).Pixels(Pattern(8)));
    w->Doc().FormatWarningShown = true;
    w->OpenFromOutside(a);
    EXPECT_EQ(w->Doc().FileName, a);
    EXPECT_EQ(w->FileData->FileName, a);  // the next dialog starts there
    w->Doc().ImageModified = true;
    w.dialogs->Expect(Answer::Button(ID_CANCEL));
    w->OpenFromOutside(b);
    ASSERT_EQ(w.dialogs->Boxes().size(), 1u);
    EXPECT_EQ(w.dialogs->Boxes()[0].caption, "Image Change");
    EXPECT_EQ(w->Doc().FileName, a);  // cancelled: nothing opened
    w.dialogs->Expect(Answer::Button(ID_NO));
    w->OpenFromOutside(b);
    EXPECT_EQ(w->Doc().FileName, b);
    ASSERT_GE(w->RecentFiles().size(), 2u);
    EXPECT_EQ(w->RecentFiles()[0], b);
    EXPECT_EQ(w->RecentFiles()[1], a);
    QMenu* recent = w->RecentMenu();
    ASSERT_NE(recent, nullptr);
    ASSERT_GE(recent->actions().size(), 2);
    EXPECT_EQ(recent->actions()[0]->text(), QStringLiteral("&1 b.png"));
    recent->actions()[1]->trigger();
    EXPECT_EQ(w->Doc().FileName, a);
    // A drop of one local file opens it once the drop has returned.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(b))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.window.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    for (int i = 0; i < 5 && w->Doc().FileName != b; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(w->Doc().FileName, b);
}

// The File menu keeps every item of its own, with the recent files between
// Revert to saved and the separator above Exit; Convert to Gray follows
// Gray Level Slicing in the Process menu.
TEST(Formats, TheFileMenuKeepsItsItems) {
    ScriptedWindow w;
    QStringList texts;
    for (QAction* a : w->Menu(kFileMenu)->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("&Open...\tCtrl-O"), QStringLiteral("&Save\tCtrl-S"),
                                  QStringLiteral("Save &As...\tCtrl-A"), QStringLiteral("&Revert to saved\tCtrl-R"),
                                  QStringLiteral("Recent &Files"), QStringLiteral("-"), QStringLiteral("E&xit\tCtrl-X")}));
    QStringList process;
    for (QAction* a : w->Menu(kProcessMenu)->actions()) process << a->text();
    const qsizetype slicing = process.indexOf(QStringLiteral("&Gray Level Slicing...\tCtrl-G"));
    ASSERT_GE(slicing, 0);
    EXPECT_EQ(process.value(slicing + 1), QStringLiteral("&Convert to Gray"));
}

}  // namespace
}  // namespace tessoral::testing
