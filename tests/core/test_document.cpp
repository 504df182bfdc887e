// SPDX-License-Identifier: GPL-3.0-or-later
// The document on real files: what Open and a refused file leave, the
// changed and saved state across steps, saves, Revert, Undo and Redo, and
// the one notification each change sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/Document.h"
#include "image/ImageFormats.h"
#include "support/BmpBuilder.h"

namespace tessoral::testing {
namespace {

std::string Write(const TempDir& dir, const std::string& name, int width, int height, unsigned bits = 8) {
    const std::string path = dir / name;
    WriteBytes(path, BmpBuilder(width, height, bits).Build());
    return path;
}

// A document that records what it announces.
struct Watched {
    Document doc{std::size_t{1} << 24};
    std::vector<DocumentEvent> events;
    Watched() {
        doc.Listen([this](DocumentEvent e) { events.push_back(e); });
    }
    std::vector<DocumentEvent> Take() {
        std::vector<DocumentEvent> out;
        out.swap(events);
        return out;
    }
};

using Events = std::vector<DocumentEvent>;
constexpr DocumentEvent kOpened = DocumentEvent::Opened;
constexpr DocumentEvent kChanged = DocumentEvent::Changed;
constexpr DocumentEvent kSaved = DocumentEvent::Saved;

// A step that changes one pixel.
bool Flip(DibImage& image) {
    image.Pixels.data()[3] ^= 0x81;
    return true;
}

TEST(Document, OpenSetsTheDocumentAndAnnouncesItOnce) {
    TempDir dir;
    Watched w;
    w.doc.BitplaneChoice.fill(0);
    const std::string path = Write(dir, "square.bmp", 256, 256);
    ASSERT_TRUE(w.doc.Open(path, /*readOnly=*/true));
    EXPECT_EQ(w.Take(), Events{kOpened});
    EXPECT_EQ(w.doc.FileName, path);
    EXPECT_TRUE(w.doc.ImageLoaded);
    EXPECT_FALSE(w.doc.ImageModified);
    EXPECT_TRUE(w.doc.ReadOnly);
    EXPECT_TRUE(w.doc.GrayImage);
    EXPECT_TRUE(w.doc.Square256);
    EXPECT_EQ(w.doc.ImageWidth, 256);
    EXPECT_EQ(w.doc.ImageHeight, 256);
    EXPECT_EQ(w.doc.PixelCount, 65536);
    EXPECT_EQ(w.doc.MaxLevel, 255);
    EXPECT_EQ(w.doc.BitplaneChoice, (BitplaneTransfer{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(w.doc.TitlePrefix(), "Tessoral - square.bmp");
}

// A refused file leaves every field as it was, says why, and announces
// nothing; the history stays too.
TEST(Document, ARefusedFileKeepsEverythingAndGivesTheReadersReason) {
    TempDir dir;
    Watched w;
    const std::string first = Write(dir, "first.bmp", 30, 20);
    ASSERT_TRUE(w.doc.Open(first, false));
    ASSERT_TRUE(w.doc.Apply("Flip", Flip));
    w.Take();
    const ImageSnapshot before = ImageSnapshot::Of(w.doc.DibImage);

    const struct {
        const char* name;
        Bytes bytes;
    } refused[] = {
        {"words.bmp", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"short.bmp", BmpBuilder(40, 30, 8).Truncate(100).Build()},
        {"planes.bmp", BmpBuilder(40, 30, 24).Planes(2).Build()},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        WriteBytes(dir / r.name, r.bytes);
        std::string reason;
        EXPECT_FALSE(w.doc.Open(dir / r.name, true, &reason));
        // The reason the reader gives for the same file.
        DibImage probe;
        std::string expected;
        ASSERT_FALSE(LoadImageFile(probe, dir / r.name, &expected));
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(reason, expected);
        EXPECT_TRUE(w.Take().empty());
        EXPECT_EQ(ImageSnapshot::Of(w.doc.DibImage), before);
        EXPECT_EQ(w.doc.FileName, first);
        EXPECT_TRUE(w.doc.ImageModified);
        EXPECT_FALSE(w.doc.ReadOnly);
        EXPECT_EQ(w.doc.ImageWidth, 30);
        EXPECT_EQ(w.doc.History.UndoName(), "Flip");
    }
}

// Changed, saved and unchanged again as the steps come and go; each
// change is announced once, a step that did nothing not at all.
TEST(Document, ModifiedFollowsStepsSavesUndoAndRedo) {
    TempDir dir;
    Watched w;
    const std::string path = Write(dir, "g.bmp", 37, 29);
    ASSERT_TRUE(w.doc.Open(path, false));
    w.Take();
    const ImageSnapshot opened = ImageSnapshot::Of(w.doc.DibImage);

    EXPECT_FALSE(w.doc.Apply("Nothing", [](DibImage&) { return false; }));
    EXPECT_TRUE(w.Take().empty());
    EXPECT_FALSE(w.doc.ImageModified);
    EXPECT_FALSE(w.doc.History.CanUndo());

    ASSERT_TRUE(w.doc.Apply("First", Flip));
    EXPECT_EQ(w.Take(), Events{kChanged});
    EXPECT_TRUE(w.doc.ImageModified);
    EXPECT_TRUE(w.doc.HoldsUnsavedChanges());
    const ImageSnapshot first = ImageSnapshot::Of(w.doc.DibImage);

    EXPECT_EQ(w.doc.Save(), SaveOutcome::Written);
    EXPECT_EQ(w.Take(), Events{kSaved});
    EXPECT_FALSE(w.doc.ImageModified);
    DibImage written;
    ASSERT_TRUE(LoadImageFile(written, path));
    EXPECT_EQ(ImageSnapshot::Of(written).pixels, first.pixels);

    // Back before the save: the file holds other pixels now.
    ASSERT_TRUE(w.doc.Undo());
    EXPECT_EQ(w.Take(), Events{kChanged});
    EXPECT_EQ(ImageSnapshot::Of(w.doc.DibImage), opened);
    EXPECT_TRUE(w.doc.ImageModified);
    ASSERT_TRUE(w.doc.Redo());
    EXPECT_EQ(w.Take(), Events{kChanged});
    EXPECT_FALSE(w.doc.ImageModified);
    EXPECT_FALSE(w.doc.Redo());
    EXPECT_TRUE(w.Take().empty());

    // A step that leaves the bytes as they were marks the image changed
    // but is no step to take back.
    ASSERT_TRUE(w.doc.Apply("Same", [](DibImage&) { return true; }));
    EXPECT_EQ(w.Take(), Events{kChanged});
    EXPECT_TRUE(w.doc.ImageModified);
    EXPECT_EQ(w.doc.History.UndoName(), "First");
}

// Revert is a step back to the file's content; a file that cannot be read
// changes nothing and announces nothing.
TEST(Document, RevertReadsTheFileAsAStepAndAFailedReadChangesNothing) {
    TempDir dir;
    Watched w;
    const std::string path = Write(dir, "g.bmp", 20, 10);
    ASSERT_TRUE(w.doc.Open(path, false));
    const ImageSnapshot opened = ImageSnapshot::Of(w.doc.DibImage);
    ASSERT_TRUE(w.doc.Apply("Flip", Flip));
    const ImageSnapshot flipped = ImageSnapshot::Of(w.doc.DibImage);
    w.doc.BitplaneChoice.fill(0);
    w.Take();

    ASSERT_TRUE(w.doc.Revert());
    EXPECT_EQ(w.Take(), Events{kChanged});
    EXPECT_EQ(ImageSnapshot::Of(w.doc.DibImage), opened);
    EXPECT_FALSE(w.doc.ImageModified);
    EXPECT_EQ(w.doc.BitplaneChoice, (BitplaneTransfer{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(w.doc.History.UndoName(), "Revert to saved");
    ASSERT_TRUE(w.doc.Undo());
    EXPECT_EQ(ImageSnapshot::Of(w.doc.DibImage), flipped);
    EXPECT_TRUE(w.doc.ImageModified);
    w.Take();

    WriteBytes(path, Bytes{'B', 'M', 0, 0});
    std::string reason;
    EXPECT_FALSE(w.doc.Revert(&reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(w.Take().empty());
    EXPECT_EQ(ImageSnapshot::Of(w.doc.DibImage), flipped);
    EXPECT_TRUE(w.doc.ImageModified);

    // A file now of another size and format is classified again.
    Write(dir, "g.bmp", 50, 40, 24);
    ASSERT_TRUE(w.doc.Revert());
    EXPECT_FALSE(w.doc.GrayImage);
    EXPECT_EQ(w.doc.ImageWidth, 50);
    EXPECT_EQ(w.doc.ImageHeight, 40);
    ASSERT_TRUE(w.doc.Undo());
    EXPECT_TRUE(w.doc.GrayImage);
    EXPECT_EQ(w.doc.ImageWidth, 20);
}

// Whatever its kind, an image with unsaved changes says so: a colour image
// turned gray, saved, and taken back to colour differs from its file.
TEST(Document, AColourImageBackBeforeASaveHoldsUnsavedChanges) {
    TempDir dir;
    Watched w;
    const std::string colour = Write(dir, "colour.bmp", 24, 16, 24);
    const std::string gray = Write(dir, "gray.bmp", 24, 16, 8);
    ASSERT_TRUE(w.doc.Open(colour, false));
    EXPECT_FALSE(w.doc.GrayImage);
    // A step that changes the format, as Convert to Gray does.
    ASSERT_TRUE(w.doc.Apply("To Gray", [&](DibImage& image) { return LoadImageFile(image, gray); }));
    EXPECT_TRUE(w.doc.GrayImage);
    EXPECT_EQ(w.doc.Save(), SaveOutcome::Written);
    EXPECT_FALSE(w.doc.HoldsUnsavedChanges());
    ASSERT_TRUE(w.doc.Undo());
    EXPECT_FALSE(w.doc.GrayImage);
    EXPECT_TRUE(w.doc.ImageModified);
    EXPECT_TRUE(w.doc.HoldsUnsavedChanges());
}

TEST(Document, SaveAsMovesTheDocumentOrRefusesAFormatThatIsOnlyRead) {
    TempDir dir;
    Watched w;
    const std::string path = Write(dir, "g.bmp", 20, 10);
    ASSERT_TRUE(w.doc.Open(path, false));
    ASSERT_TRUE(w.doc.Apply("Flip", Flip));
    w.Take();

    std::string reason;
    EXPECT_EQ(w.doc.SaveAs(dir / "out.jpg", false, &reason), SaveOutcome::ReadOnlyFormat);
    EXPECT_EQ(reason, kReadOnlyFormatText);
    EXPECT_EQ(w.doc.SaveResult, 2);
    EXPECT_FALSE(Exists(dir / "out.jpg"));
    EXPECT_EQ(w.doc.FileName, path);
    EXPECT_TRUE(w.doc.ImageModified);
    EXPECT_TRUE(w.Take().empty());

    EXPECT_EQ(w.doc.SaveAs(dir / "missing/out.bmp", false, &reason), SaveOutcome::WriteFailed);
    EXPECT_EQ(w.doc.SaveResult, 2);
    EXPECT_EQ(w.doc.FileName, path);
    EXPECT_TRUE(w.Take().empty());

    EXPECT_EQ(w.doc.SaveAs(dir / "plain", true), SaveOutcome::Written);
    EXPECT_EQ(w.Take(), Events{kSaved});
    EXPECT_EQ(w.doc.SaveResult, 1);
    EXPECT_EQ(w.doc.FileName, dir / "plain.bmp");
    EXPECT_TRUE(w.doc.ReadOnly);
    EXPECT_FALSE(w.doc.ImageModified);
    ASSERT_TRUE(w.doc.Undo());
    EXPECT_TRUE(w.doc.ImageModified);
}

// A listener that has stopped is not called again, even by the change
// during which it stopped; the others still are.
TEST(Document, AListenerThatStopsIsToldNoMore) {
    TempDir dir;
    Document doc;
    int first = 0, second = 0;
    int handle = 0;
    handle = doc.Listen([&](DocumentEvent) {
        ++first;
        doc.StopListening(handle);
    });
    int other = 0;
    other = doc.Listen([&](DocumentEvent) { ++second; });
    ASSERT_TRUE(doc.Open(Write(dir, "g.bmp", 8, 8), false));
    ASSERT_TRUE(doc.Apply("Flip", Flip));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    doc.StopListening(other);
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(second, 2);
}

}  // namespace
}  // namespace tessoral::testing
