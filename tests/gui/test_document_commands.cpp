// SPDX-License-Identifier: GPL-3.0-or-later
// Open, Save, Save As, Revert and Exit on a real main window with real files
// and scripted answers: every box in order with its text, caption and type,
// the title, the flags and the file name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>
#include <QWindow>

#include "ops/Histogram.h"
#include "test_shell_support.h"
#include "view/gui/HistogramWindow.h"

namespace tessoral::testing {
namespace {

// Drives a real main window through document commands while scripted answers stand in for the
// user, then compares what the window asked and what it holds with the files on disk. A test
// queues answers with Expect in the order the dialogs will come, runs a command, and reads the
// logged calls back through the helpers as message boxes or as a plain order of dialog kinds.
// Clearing the log between steps limits a check to the latest command. The fixture supplies an
// image with an unsaved change, and the exit tests run inside a message loop whose result tells
// whether the program ended.
struct Box {
    std::string text, caption;
    int type;
    bool operator==(const Box&) const = default;
};
// Lets GoogleTest print both sides of a failed comparison readably instead of as raw bytes. The
// type is printed in hex to match the constants below, and std::dec puts the stream back, since
// std::hex would otherwise stay in force for later numbers.
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "{\"" << b.text << "\", \"" << b.caption << "\", 0x" << std::hex << b.type << std::dec << "}";
}

// The boxes are compared as whole values, so every character of the text, the caption and the type
// must match what the program shows.
const Box kOpenError{"An error occurred while opening the file.", "Problem", 0x10};
// The unusable-file message for `path`, with the reader's reason below it.
Box Unusable(const std::string& path) { return {UnusableText(path), "Problem", 0x10}; }
// The line break inside the sentence is part of the expected text.
const Box kFormatWarning{
    "Please note that most functions are available only for 256-color bitmaps, and that transforms operate only "
    "on 256-color\n256 x 256 images.",
    "Bitmap Format", 0x30};
const Box kWriteError{"An error occured while writing the file to disk.", "Problem", 0x10};
// The space after the question mark belongs to the expected text; trimming it here would make
// every comparison with this box fail. The tests answer it with Yes, No or Cancel.
const Box kChanged{"The loaded image has changed. Do you wish to save the file first? ", "Image Change", 0x23};

// Reduces each logged box to the three compared fields and keeps the order, so one vector
// comparison checks number, order and wording together. An empty result means that no box came.
std::vector<Box> Boxes(const ScriptedWindow& w) {
    std::vector<Box> out;
    for (const Call& c : w.dialogs->Boxes()) out.push_back({c.text, c.caption, c.type});
    return out;
}

// The kinds of dialogs and boxes, in the order they came.
std::vector<Answer::Kind> Kinds(const ScriptedWindow& w) {
    // Unlike Boxes, this keeps the file dialogs too, so a test can prove that a save dialog came
    // between two boxes or that no open dialog came at all.
    std::vector<Answer::Kind> out;
    for (const Call& c : w.dialogs->calls) out.push_back(c.kind);
    return out;
}

// The title as the window shows it: the platform window's, after Qt's rule
// for the "[*]" placeholder.
std::string Title(const ScriptedWindow& w) {
    // A widget has no platform window until it is created natively, and windowHandle() is null
    // until then. Asking for winId() forces the creation, so the title can be read even if the
    // window was never shown.
    if (w->windowHandle() == nullptr) w->winId();
    return w->windowHandle()->title().toStdString();
}

// A gray image opened from a file and then changed, as a pixel operation
// would leave it.
class ModifiedGray : public ::testing::Test {
protected:
    // The order matters: the file's bytes are read before the change, so original_ is the state on
    // disk, and the log is cleared last, so that each test starts with an empty one and sees
    // nothing of the opening.
    void SetUp() override {
        path_ = WriteImage(dir_ / "scene.bmp", 120, 90);
        original_ = ReadBytes(path_);
        OpenThroughDialog(w_, path_);
        Change();
        w_.dialogs->calls.clear();
    }
    // Writes to the pixels directly, past the commands, so the flag and the menu state have to be
    // brought up to date by hand. XOR with a value other than zero is sure to alter the byte, but
    // a second call on the same pixels puts the old byte back while ImageModified is still set.
    void Change() {
        w_->Doc().DibImage.Pixels.data()[5] ^= 0x5A;
        w_->Doc().ImageModified = true;
        w_->UpdateActions();
    }
    // Members are destroyed in reverse order, so the window goes before the directory object that
    // holds its files. Keep dir_ declared ahead of w_.
    TempDir dir_;
    ScriptedWindow w_;
    std::string path_;
    Bytes original_;
};

// ------------------------------------------------------------------- Open

TEST(Open, AGrayImageSetsTheDocumentState) {
    TempDir dir;
    ScriptedWindow w;
    const std::string path = WriteImage(dir / "SCENE.BMP", 256, 256);
    // Zoom and bit plane choice are moved off their usual values first. Without this the checks
    // below for no zoom and eight ones would pass even if opening reset neither.
    w->View()->SetZoomStep(kDoubleStep, {});
    w->Doc().BitplaneChoice.fill(0);
    w.dialogs->Expect(Answer::OpenFile(path));
    ASSERT_TRUE(w->RunCommand(CM_OPEN));
    EXPECT_TRUE(Boxes(w).empty());  // a 256 x 256 gray image needs no warning
    EXPECT_EQ(w->Doc().FileName, path);
    EXPECT_EQ(Title(w), "Tessoral - SCENE.BMP");
    EXPECT_TRUE(w->Doc().ImageLoaded);
    EXPECT_FALSE(w->Doc().ImageModified);
    EXPECT_FALSE(w->Zoomed());
    EXPECT_FALSE(w->Doc().ReadOnly);
    EXPECT_TRUE(w->Doc().GrayImage);
    EXPECT_TRUE(w->Doc().Square256);
    EXPECT_EQ(w->Doc().ImageWidth, 256);
    EXPECT_EQ(w->Doc().ImageHeight, 256);
    EXPECT_EQ(w->Doc().MaxLevel, 255);
    // 256 * 256 = 65536, one more than a 16-bit unsigned count could hold.
    EXPECT_EQ(w->Doc().PixelCount, 65536);
    EXPECT_EQ(w->Doc().BitplaneChoice, (BitplaneTransfer{1, 1, 1, 1, 1, 1, 1, 1}));
    // The dialog starts from the window's data block, filter and extension
    // as the constructor set them.
    const FileData& asked = w.dialogs->calls.at(0).fileData;
    EXPECT_EQ(asked.Filter, "Bitmap Files (*.bmp)|*.bmp||");
    EXPECT_EQ(asked.DefExt, "BMP");
    EXPECT_TRUE(asked.Flags & FileData::ShowReadOnly);
    EXPECT_TRUE(asked.Flags & FileData::FileMustExist);
    EXPECT_TRUE(asked.Flags & FileData::OverwritePrompt);
}

// Square256 needs gray as well as the size: the 256 x 256 image with 24 bits is expected to be
// false. MaxLevel is the highest value of a sample, so 4 bits give 15 and 1 bit gives 1, while 24
// bits give 255, as each colour has 8 bits.
TEST(Open, ClassifiesEachKindOfImage) {
    struct Case {
        int w, h;
        unsigned bits;
        bool gray, square;
        int maxLevel;
    };
    const Case cases[] = {
        {320, 240, 8, true, false, 255}, {256, 200, 8, true, false, 255}, {200, 256, 8, true, false, 255},
        {256, 256, 24, false, false, 255}, {33, 17, 4, false, false, 15}, {256, 256, 8, true, true, 255},
        {64, 64, 1, false, false, 1},
    };
    TempDir dir;
    // One window serves all the cases, so every open must replace the facts left by the one
    // before. The table therefore mixes gray and colour, square and not, rather than grouping
    // them.
    ScriptedWindow w;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.bits));
        // The counter gives each case a file of its own, so no case reads the image of another.
        OpenThroughDialog(w, WriteImage(dir / ("i" + std::to_string(n++) + ".bmp"), c.w, c.h, c.bits));
        EXPECT_EQ(w->Doc().ImageWidth, c.w);
        EXPECT_EQ(w->Doc().ImageHeight, c.h);
        EXPECT_EQ(w->Doc().GrayImage, c.gray);
        EXPECT_EQ(w->Doc().Square256, c.square);
        EXPECT_EQ(w->Doc().MaxLevel, c.maxLevel);
        EXPECT_EQ(w->Doc().PixelCount, c.w * c.h);
    }
}

// The log is never cleared here, so the box count covers the whole run. The first image, gray and
// 256 x 256, must leave FormatWarningShown false; otherwise the warning would be used up before an
// image that needs it arrives.
TEST(Open, TheFormatWarningComesOnceAtTheFirstImageThatIsNotGray256Square) {
    TempDir dir;
    ScriptedWindow w;
    const std::string square = WriteImage(dir / "square.bmp", 256, 256);
    const std::string gray = WriteImage(dir / "gray.bmp", 320, 240);
    const std::string colour = WriteImage(dir / "colour.bmp", 50, 40, 24);

    w.dialogs->Expect(Answer::OpenFile(square));
    w->RunCommand(CM_OPEN);
    EXPECT_TRUE(Boxes(w).empty());
    EXPECT_FALSE(w->Doc().FormatWarningShown);

    w.dialogs->Expect(Answer::OpenFile(gray));
    w.dialogs->Expect(Answer::Button(ID_OK));
    w->RunCommand(CM_OPEN);
    EXPECT_EQ(Boxes(w), std::vector<Box>{kFormatWarning});
    EXPECT_TRUE(w->Doc().FormatWarningShown);
    // The warning comes after the image is in: the title is set after it.
    EXPECT_EQ(Title(w), "Tessoral - gray.bmp");

    // No button is queued for these three opens, because no box may come: the colour and gray
    // images would both qualify for the warning, but it has been shown. The count stays at the one
    // box from above.
    for (const std::string& p : {colour, gray, colour}) {
        w.dialogs->Expect(Answer::OpenFile(p));
        w->RunCommand(CM_OPEN);
    }
    EXPECT_EQ(Boxes(w).size(), 1u);
    w.ExpectAllAnswered();
}

// Uses a new window because the warning comes once per window's document. Here the trigger is the
// colour format, where the test above used a gray image of another size.
TEST(Open, ATrueColourImageFirstShowsTheWarning) {
    TempDir dir;
    ScriptedWindow w;
    w.dialogs->Expect(Answer::OpenFile(WriteImage(dir / "c.bmp", 30, 20, 24)));
    w.dialogs->Expect(Answer::Button(ID_OK));
    w->RunCommand(CM_OPEN);
    EXPECT_EQ(Boxes(w), std::vector<Box>{kFormatWarning});
    EXPECT_EQ(Kinds(w), (std::vector<Answer::Kind>{Answer::Open, Answer::Box}));
    w.ExpectAllAnswered();
}

// A plain cancel is silent, in contrast to a dialog that ends with an error code, which the test
// of the failed dialog covers. With no image the title is the bare program name, without the dash.
TEST(Open, ACancelledDialogShowsNothingAndChangesNothing) {
    TempDir dir;
    ScriptedWindow w;
    w.dialogs->Expect(Answer::CancelOpen());
    w->RunCommand(CM_OPEN);
    EXPECT_TRUE(Boxes(w).empty());
    EXPECT_FALSE(w->Doc().ImageLoaded);
    EXPECT_EQ(Title(w), "Tessoral");
    EXPECT_EQ(w->Doc().FileName, "");
}

// "[*]" is Qt's placeholder for the modified mark; in a file name it is
// only text, and the title shows it.
TEST(Open, AndSaveAsKeepAPlaceholderOfTheFileNameInTheTitle) {
    TempDir dir;
    ScriptedWindow w;
    for (const char* name : {"a[*]b.bmp", "[*].bmp", "two[*][*].bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = WriteImage(dir / name, 30, 20);
        OpenThroughDialog(w, path);
        EXPECT_EQ(Title(w), std::string("Tessoral - ") + name);
        // Qt replaces a lone \"[*]\" by the mark when the window counts as modified, and drops it
        // otherwise. Both states are checked because a placeholder that was not escaped could show
        // up differently in each.
        w->setWindowModified(true);  // the mark would replace a placeholder
        EXPECT_EQ(Title(w), std::string("Tessoral - ") + name);
        w->setWindowModified(false);
    }
    w.dialogs->Expect(Answer::SaveFile(dir / "saved[*].bmp"));
    ASSERT_TRUE(w->RunCommand(CM_SAVEAS));
    EXPECT_EQ(Title(w), "Tessoral - saved[*].bmp");
    w.ExpectAllAnswered();
}

TEST(Open, AFailedDialogShowsTheOpenError) {
    TempDir dir;
    ScriptedWindow w;
    const std::string path = WriteImage(dir / "a.bmp", 30, 20);
    OpenThroughDialog(w, path);
    w.dialogs->calls.clear();
    // The error code is what separates this from a user's cancel: both return no file, but with a
    // code the open error box must come. The document opened before has to survive it.
    w.dialogs->Expect(Answer::CancelOpen(/*error=*/0x3002));
    w.dialogs->Expect(Answer::Button(ID_OK));
    w->RunCommand(CM_OPEN);
    EXPECT_EQ(Boxes(w), std::vector<Box>{kOpenError});
    EXPECT_EQ(w->Doc().FileName, path);
    EXPECT_EQ(Title(w), "Tessoral - a.bmp");
    w.ExpectAllAnswered();
}

TEST(Open, AFileThatIsNotABitmapKeepsTheDocumentOpenBefore) {
    TempDir dir;
    ScriptedWindow w;
    const std::string path = WriteImage(dir / "first.bmp", 30, 20);
    OpenThroughDialog(w, path, /*readOnly=*/true);
    // Zoom and the read-only flag are set to values that a fresh open would not leave, so a failed
    // open that had already begun to reset the document would be noticed below.
    w->View()->SetZoomStep(kDoubleStep, {});
    const ImageSnapshot before = ImageSnapshot::Of(w->Doc().DibImage);
    // The name ends in .bmp but the five bytes are plain text, so the refusal has to come from the
    // content and not from the extension.
    WriteBytes(dir / "notes.bmp", Bytes{'h', 'e', 'l', 'l', 'o'});
    w.dialogs->calls.clear();

    w.dialogs->Expect(Answer::OpenFile(dir / "notes.bmp"));
    w.dialogs->Expect(Answer::Button(ID_OK));
    w->RunCommand(CM_OPEN);
    EXPECT_EQ(Boxes(w), std::vector<Box>{Unusable(dir / "notes.bmp")});
    EXPECT_EQ(ImageSnapshot::Of(w->Doc().DibImage), before);
    EXPECT_EQ(w->Doc().FileName, path);
    EXPECT_EQ(Title(w), "Tessoral - first.bmp");
    EXPECT_TRUE(w->Doc().ReadOnly);
    EXPECT_TRUE(w->Zoomed());
    EXPECT_TRUE(w->Doc().GrayImage);

    // Revert still acts on the earlier file.
    w->Doc().DibImage.Pixels.data()[0] ^= 1;
    // The byte was changed directly, so the flag is set by hand. Revert then has to read first.bmp
    // again, which shows that the failed open did not replace the stored path either.
    w->Doc().ImageModified = true;
    w->RunCommand(CM_REVERT);
    EXPECT_EQ(ImageSnapshot::Of(w->Doc().DibImage), before);
    w.ExpectAllAnswered();
}

// Only regular files are opened: a named pipe with no writer, a device
// that never ends and a folder get the unusable-file message at once (the
// alarm ends a test that blocks), and the document opened before stays.
TEST(Open, ANamedPipeADeviceOrAFolderIsRefusedAtOnce) {
    TempDir dir;
    ScriptedWindow w;
    const std::string path = WriteImage(dir / "first.bmp", 30, 20);
    OpenThroughDialog(w, path);
    const ImageSnapshot before = ImageSnapshot::Of(w->Doc().DibImage);
    // Opening a pipe for reading normally waits until a writer appears, and reading /dev/zero
    // never reaches an end. These are the two ways in which a reader that skipped the check for a
    // regular file would hang.
    ASSERT_EQ(::mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir / "folder.bmp").c_str(), 0755), 0);
    for (const std::string& chosen : {dir / "pipe.bmp", std::string("/dev/zero"), dir / "folder.bmp"}) {
        SCOPED_TRACE(chosen);
        // Cleared on each round so that Boxes holds the box of this file alone.
        w.dialogs->calls.clear();
        w.dialogs->Expect(Answer::OpenFile(chosen));
        w.dialogs->Expect(Answer::Button(ID_OK));
        ::alarm(30);
        w->RunCommand(CM_OPEN);
        // Built while the alarm is still running, so that if making the expected text blocks on
        // the same path, the test is ended as well.
        const Box unusable = Unusable(chosen);
        ::alarm(0);
        EXPECT_EQ(Boxes(w), std::vector<Box>{unusable});
        EXPECT_EQ(ImageSnapshot::Of(w->Doc().DibImage), before);
        EXPECT_EQ(w->Doc().FileName, path);
        EXPECT_EQ(Title(w), "Tessoral - first.bmp");
        w.ExpectAllAnswered();
    }
}

TEST(Open, TheTitleIsTheNameAfterTheLastSeparator) {
    // None of these paths has to exist: FileName is set directly and TitlePrefix works on the
    // string. The cut is at the last slash, so dots in folder names and in the name itself stay,
    // and a name without a slash is used whole.
    ScriptedWindow w(false);
    const std::pair<std::string, std::string> cases[] = {
        {"/home/user/IMAGES/SCENE.BMP", "Tessoral - SCENE.BMP"},
        {"SCENE.BMP", "Tessoral - SCENE.BMP"},
        {"/top.bmp", "Tessoral - top.bmp"},
        {"dir.v2/with space/a.b.bmp", "Tessoral - a.b.bmp"},
        {"C:\\IMAGES\\SCENE.BMP", "Tessoral - C:\\IMAGES\\SCENE.BMP"},  // a backslash is a character here
    };
    for (const auto& [file, title] : cases) {
        w->Doc().FileName = file;
        EXPECT_EQ(w->Doc().TitlePrefix(), title);
    }
}

TEST(Open, ALongPathIsKeptWhole) {
    TempDir dir;
    std::string folder = dir.path();
    // mkdir creates one level at a time, so each folder is made before the next is added. Each
    // adds 28 characters, 168 for the six, and the file name with its slash adds 38: 206 in all,
    // above the 200 asserted below however short the temporary path is.
    for (int i = 0; i < 6; ++i) {
        folder += "/a-rather-long-folder-name-" + std::to_string(i);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    }
    const std::string path = WriteImage(folder + "/an-image-with-a-long-name-as-well.bmp", 20, 10);
    ASSERT_GT(path.size(), 200u);
    ScriptedWindow w;
    OpenThroughDialog(w, path);
    EXPECT_EQ(w->Doc().FileName, path);
    EXPECT_EQ(Title(w), "Tessoral - an-image-with-a-long-name-as-well.bmp");
    // Save writes to that same long path.
    w->Doc().DibImage.Pixels.data()[0] ^= 0xFF;
    w->Doc().ImageModified = true;
    ASSERT_TRUE(w->RunCommand(CM_SAVE));
    EXPECT_FALSE(w->Doc().ImageModified);
    // Reads the file into a separate image, so the comparison is with what reached the disk and
    // not with the window's own copy.
    DibImage reread;
    ASSERT_TRUE(reread.LoadFromFile(path));
    EXPECT_EQ(ImageSnapshot::Of(reread), ImageSnapshot::Of(w->Doc().DibImage));
}

// The second open uses the same file without the tick. The flag must follow the latest dialog, not
// stay set from the first.
TEST(Open, ReadOnlyFollowsTheDialogsBox) {
    TempDir dir;
    ScriptedWindow w;
    const std::string path = WriteImage(dir / "g.bmp", 30, 20);
    OpenThroughDialog(w, path, true);
    EXPECT_TRUE(w->Doc().ReadOnly);
    OpenThroughDialog(w, path, false);
    EXPECT_FALSE(w->Doc().ReadOnly);
}

// The question comes before the file dialog, so a Cancel leaves a single entry in the log.
// SaveResult becomes 2, the same value as after a Save As that was cancelled or could not write.
TEST_F(ModifiedGray, OpenAsksFirstAndCancelStopsBeforeTheDialog) {
    w_.dialogs->Expect(Answer::Button(ID_CANCEL));
    w_->RunCommand(CM_OPEN);
    EXPECT_EQ(Boxes(w_), std::vector<Box>{kChanged});
    EXPECT_EQ(Kinds(w_), std::vector<Answer::Kind>{Answer::Box});
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_EQ(w_->Doc().SaveResult, 2);
    w_.ExpectAllAnswered();
}

// No permits the open but does not itself throw the change away. The image stays modified until
// another one has really been opened, so cancelling the file dialog afterwards loses nothing.
TEST_F(ModifiedGray, OpenAnsweredNoGoesToTheDialogAndACancelKeepsTheChangedImage) {
    w_.dialogs->Expect(Answer::Button(ID_NO));
    w_.dialogs->Expect(Answer::CancelOpen());
    w_->RunCommand(CM_OPEN);
    EXPECT_EQ(Kinds(w_), (std::vector<Answer::Kind>{Answer::Box, Answer::Open}));
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_EQ(w_->Doc().FileName, path_);
    w_.ExpectAllAnswered();
}

// Yes leads to the Save As dialog although the document already has a path. If that dialog is
// cancelled, the open must stop too, since going on would lose the change the user asked to keep.
TEST_F(ModifiedGray, OpenAnsweredYesSavesAsFirstAndACancelledSaveStopsTheOpen) {
    w_.dialogs->Expect(Answer::Button(ID_YES));
    w_.dialogs->Expect(Answer::CancelSave());
    w_->RunCommand(CM_OPEN);
    EXPECT_EQ(Kinds(w_), (std::vector<Answer::Kind>{Answer::Box, Answer::Save}));
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_EQ(w_->Doc().SaveResult, 2);
    w_.ExpectAllAnswered();
}

// The full path through the question: Yes, a file to save to, then a file to open. The document
// passes through saved.bmp and ends at next.bmp, and since that image is gray and 256 x 256, no
// format warning has to be answered.
TEST_F(ModifiedGray, OpenAnsweredYesSavesEvenWhenTheImageHasAFileAndThenOpens) {
    const std::string saved = dir_ / "saved.bmp";
    const std::string next = WriteImage(dir_ / "next.bmp", 256, 256);
    w_->Doc().SaveResult = 1;
    w_.dialogs->Expect(Answer::Button(ID_YES));
    w_.dialogs->Expect(Answer::SaveFile(saved));
    w_.dialogs->Expect(Answer::OpenFile(next));
    w_->RunCommand(CM_OPEN);
    EXPECT_EQ(Kinds(w_), (std::vector<Answer::Kind>{Answer::Box, Answer::Save, Answer::Open}));
    EXPECT_EQ(ReadBytes(path_), original_);  // the opened file is left alone
    ASSERT_TRUE(Exists(saved));
    EXPECT_NE(ReadBytes(saved), original_);  // the changed pixels went to the new file
    EXPECT_EQ(w_->Doc().FileName, next);
    EXPECT_EQ(Title(w_), "Tessoral - next.bmp");
    EXPECT_FALSE(w_->Doc().ImageModified);
    w_.ExpectAllAnswered();
}

// The target folder does not exist, so the write fails after the dialog was accepted. The last
// answer closes the error box, and the absence of an Open entry shows that the command ended
// there.
TEST_F(ModifiedGray, AFailedSaveAsInTheQuestionStopsTheOpen) {
    w_.dialogs->Expect(Answer::Button(ID_YES));
    w_.dialogs->Expect(Answer::SaveFile(dir_ / "missing-folder/x.bmp"));
    w_.dialogs->Expect(Answer::Button(ID_OK));
    w_->RunCommand(CM_OPEN);
    EXPECT_EQ(Boxes(w_), (std::vector<Box>{kChanged, kWriteError}));
    EXPECT_EQ(Kinds(w_), (std::vector<Answer::Kind>{Answer::Box, Answer::Save, Answer::Box}));
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_EQ(w_->Doc().FileName, path_);
    w_.ExpectAllAnswered();
}

// Whatever its kind, an image that holds unsaved changes is asked about
// before Exit, Open or the close button let it go: a colour image turned
// gray, saved over its file, and taken back to colour is no longer on disk.
TEST(Open, AColourImageBackBeforeASaveIsAskedAboutByExitOpenAndClose) {
    TempDir dir;
    ScriptedWindow w;
    const std::string path = WriteImage(dir / "colour.bmp", 30, 20, 24);
    OpenThroughDialog(w, path);
    ASSERT_TRUE(w->RunCommand(CM_CONVERTGRAY));
    ASSERT_TRUE(w->RunCommand(CM_SAVE));
    // After the save the file holds the gray version, so undoing the conversion makes the image in
    // memory differ from it. The image must therefore count as modified, even though these are the
    // pixels it was first opened with.
    ASSERT_TRUE(w->RunCommand(CM_UNDO));
    ASSERT_FALSE(w->Doc().GrayImage);
    EXPECT_TRUE(w->Doc().ImageModified);
    EXPECT_TRUE(w->IsCommandEnabled(CM_SAVE));
    w.dialogs->calls.clear();

    w.dialogs->Expect(Answer::Button(ID_CANCEL));
    EXPECT_EQ(RunInMessageLoop(w.window.get(), [&] { w->RunCommand(CM_EXIT); }), kStillRunning);
    w.dialogs->Expect(Answer::Button(ID_CANCEL));
    w->RunCommand(CM_OPEN);
    w.dialogs->Expect(Answer::Button(ID_CANCEL));
    // Starts as true so that the false checked below can have come from close() alone.
    bool closed = true;
    EXPECT_EQ(RunInMessageLoop(w.window.get(), [&] { closed = w->close(); }), kStillRunning);
    EXPECT_FALSE(closed);
    EXPECT_EQ(Boxes(w), (std::vector<Box>{kChanged, kChanged, kChanged}));
    EXPECT_EQ(Kinds(w), (std::vector<Answer::Kind>{Answer::Box, Answer::Box, Answer::Box}));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Doc().ImageModified);
    w.ExpectAllAnswered();
}

// ------------------------------------------------------------------- Save

TEST_F(ModifiedGray, SaveWritesTheFileAndClearsTheChange) {
    // Save writes straight to the document's own path: the empty log shows that neither a dialog
    // nor a box came.
    ASSERT_TRUE(w_->RunCommand(CM_SAVE));
    EXPECT_TRUE(w_.dialogs->calls.empty());
    EXPECT_FALSE(w_->Doc().ImageModified);
    EXPECT_FALSE(w_->IsCommandEnabled(CM_SAVE));
    EXPECT_EQ(Title(w_), "Tessoral - scene.bmp");
    // The file holds the changed pixels now.
    DibImage reread;
    ASSERT_TRUE(reread.LoadFromFile(path_));
    EXPECT_EQ(ImageSnapshot::Of(reread).pixels, ImageSnapshot::Of(w_->Doc().DibImage).pixels);
    EXPECT_NE(ReadBytes(path_), original_);
}

TEST_F(ModifiedGray, AFailedSaveShowsTheWriteErrorAndKeepsTheChange) {
    const std::string gone = dir_ / "gone";
    ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
    const std::string path = WriteImage(gone + "/g.bmp", 30, 20);
    // Clears the fixture's change so that the next open does not raise the changed-image question,
    // for which no answer is queued.
    w_->Doc().ImageModified = false;
    OpenThroughDialog(w_, path);
    Change();
    // The file has to go first, since rmdir removes empty folders only. Removing the folder as
    // well is what makes the save fail: with the folder in place the program could simply create
    // the file again.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    w_.dialogs->calls.clear();

    w_.dialogs->Expect(Answer::Button(ID_OK));
    // The command returns true although the write fails. Its result tells that the command was
    // run, and the failure shows in the box and in ImageModified.
    ASSERT_TRUE(w_->RunCommand(CM_SAVE));
    EXPECT_EQ(Boxes(w_), std::vector<Box>{kWriteError});
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_TRUE(w_->IsCommandEnabled(CM_SAVE));
    EXPECT_EQ(w_->Doc().FileName, path);
    w_.ExpectAllAnswered();
}

// ---------------------------------------------------------------- Save As

TEST_F(ModifiedGray, SaveAsMovesTheDocumentToTheNewPath) {
    const std::string target = dir_ / "copy.bmp";
    w_.dialogs->Expect(Answer::SaveFile(target));
    ASSERT_TRUE(w_->RunCommand(CM_SAVEAS));
    EXPECT_TRUE(Boxes(w_).empty());
    EXPECT_EQ(w_->Doc().SaveResult, 1);
    EXPECT_EQ(w_->Doc().FileName, target);
    EXPECT_EQ(Title(w_), "Tessoral - copy.bmp");
    EXPECT_FALSE(w_->Doc().ImageModified);
    EXPECT_FALSE(w_->Doc().ReadOnly);
    // The old file must keep its original bytes, because the change goes to the new path alone.
    EXPECT_EQ(ReadBytes(path_), original_);
    DibImage reread;
    ASSERT_TRUE(reread.LoadFromFile(target));
    EXPECT_EQ(ImageSnapshot::Of(reread).pixels, ImageSnapshot::Of(w_->Doc().DibImage).pixels);
    // The save dialog was offered the path last chosen.
    EXPECT_EQ(w_.dialogs->calls.at(0).fileData.FileName, path_);
    w_.ExpectAllAnswered();
}

TEST_F(ModifiedGray, SaveAsWithTheReadOnlyBoxDisablesSaveUntilAnOpenWithout) {
    w_.dialogs->Expect(Answer::SaveFile(dir_ / "locked.bmp", /*readOnly=*/true));
    w_->RunCommand(CM_SAVEAS);
    EXPECT_EQ(Title(w_), "Tessoral - locked.bmp");
    EXPECT_TRUE(w_->Doc().ReadOnly);
    // The Save As has just cleared the change, and Save is also off for an unchanged image.
    // Changing the image again leaves the read-only flag as the reason why Save is disabled.
    Change();
    EXPECT_FALSE(w_->IsCommandEnabled(CM_SAVE));
    EXPECT_FALSE(w_->Action(CM_SAVE)->isEnabled());
    EXPECT_TRUE(w_->IsCommandEnabled(CM_SAVEAS));
    // An Open without the tick enables Save again after the next change.
    w_.dialogs->Expect(Answer::Button(ID_NO));
    // The image is modified at this point, so this open first asks about it and uses up the No
    // queued above.
    OpenThroughDialog(w_, path_, false);
    Change();
    EXPECT_TRUE(w_->IsCommandEnabled(CM_SAVE));
}

TEST_F(ModifiedGray, ACancelledSaveAsChangesNothing) {
    // Set to the value of a successful save beforehand, so the 2 checked below must have been
    // written by the cancelled dialog.
    w_->Doc().SaveResult = 1;
    w_.dialogs->Expect(Answer::CancelSave());
    w_->RunCommand(CM_SAVEAS);
    EXPECT_TRUE(Boxes(w_).empty());
    EXPECT_EQ(w_->Doc().SaveResult, 2);
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_EQ(w_->Doc().FileName, path_);
}

// Open reports an error code from its dialog with a box, but Save As does not: it ends like a
// cancel, with no box and SaveResult 2.
TEST_F(ModifiedGray, AFailedSaveAsDialogShowsNothing) {
    w_.dialogs->Expect(Answer::CancelSave(/*error=*/0x3003));
    w_->RunCommand(CM_SAVEAS);
    EXPECT_TRUE(Boxes(w_).empty());
    EXPECT_EQ(w_->Doc().SaveResult, 2);
}

TEST_F(ModifiedGray, ASaveAsThatCannotWriteKeepsNameTitleAndChange) {
    const std::string target = dir_ / "no-such-folder/copy.bmp";
    // The answer ticks the read-only box on purpose. Path, title and that tick may be taken over
    // only once the write has succeeded, so ReadOnly must still be false afterwards.
    w_.dialogs->Expect(Answer::SaveFile(target, /*readOnly=*/true));
    w_.dialogs->Expect(Answer::Button(ID_OK));
    w_->RunCommand(CM_SAVEAS);
    EXPECT_EQ(Boxes(w_), std::vector<Box>{kWriteError});
    EXPECT_EQ(w_->Doc().SaveResult, 2);
    EXPECT_EQ(w_->Doc().FileName, path_);
    EXPECT_EQ(Title(w_), "Tessoral - scene.bmp");
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_FALSE(w_->Doc().ReadOnly);
    EXPECT_FALSE(Exists(target));
    w_.ExpectAllAnswered();
}

// ----------------------------------------------------------------- Revert

TEST_F(ModifiedGray, RevertShowsTheFilesPixelsAndKeepsZoomAndScrollPosition) {
    SetClientSize(w_.window.get(), QSize(200, 150));
    w_->RunCommand(CM_ZOOM);  // 240 x 180 drawn in 200 x 150
    QApplication::processEvents();  // the scroll bars come up
    // A scroll bar clamps its value to its range, so this has to follow the event processing
    // above. The zoomed image exceeds the area by at least 240 - 200 = 40 across and 180 - 150 =
    // 30 down, so 20 and 7 are both kept as set.
    w_->View()->horizontalScrollBar()->setValue(20);
    w_->View()->verticalScrollBar()->setValue(7);
    // All planes are switched off so that the eight ones expected below show a reset by Revert.
    // Zoom and scroll position, in contrast, must survive it.
    w_->Doc().BitplaneChoice.fill(0);
    ASSERT_TRUE(w_->RunCommand(CM_REVERT));
    EXPECT_TRUE(w_.dialogs->calls.empty());
    EXPECT_FALSE(w_->Doc().ImageModified);
    EXPECT_FALSE(w_->IsCommandEnabled(CM_SAVE));
    EXPECT_TRUE(w_->Zoomed());
    EXPECT_EQ(w_->View()->ScrollPosition(), QPoint(20, 7));
    EXPECT_EQ(w_->Doc().BitplaneChoice, (BitplaneTransfer{1, 1, 1, 1, 1, 1, 1, 1}));
    DibImage file;
    ASSERT_TRUE(file.LoadFromFile(path_));
    EXPECT_EQ(ImageSnapshot::Of(w_->Doc().DibImage), ImageSnapshot::Of(file));
    EXPECT_EQ(Title(w_), "Tessoral - scene.bmp");
}

TEST_F(ModifiedGray, ARevertThatCannotReadShowsTheMessageAndKeepsTheChange) {
    // Taken before the failing Revert: a file that cannot be read must not cost the user the
    // changed pixels.
    const ImageSnapshot changed = ImageSnapshot::Of(w_->Doc().DibImage);
    ASSERT_EQ(::unlink(path_.c_str()), 0);
    w_.dialogs->Expect(Answer::Button(ID_OK));
    w_->RunCommand(CM_REVERT);
    EXPECT_EQ(Boxes(w_), std::vector<Box>{Unusable(path_)});
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_EQ(ImageSnapshot::Of(w_->Doc().DibImage), changed);
    w_.ExpectAllAnswered();
}

TEST_F(ModifiedGray, ARevertThatCannotReadAnUnchangedImageLeavesItUnchanged) {
    // Clearing the flag lets the file be opened again without a question, which brings the image
    // back in line with the disk. The test before this one covers a failed Revert with a change;
    // here the flag must stay false.
    w_->Doc().ImageModified = false;
    OpenThroughDialog(w_, path_);
    // The bytes begin with the bitmap signature but end after four, far short of the 14-byte file
    // header, so a check of the signature alone would not refuse them.
    WriteBytes(path_, Bytes{'B', 'M', 0, 0});
    w_.dialogs->Expect(Answer::Button(ID_OK));
    w_->RunCommand(CM_REVERT);
    EXPECT_EQ(Boxes(w_), std::vector<Box>{Unusable(path_)});
    EXPECT_FALSE(w_->Doc().ImageModified);
    EXPECT_FALSE(w_->IsCommandEnabled(CM_SAVE));
}

TEST_F(ModifiedGray, RevertToAFileThatNowHoldsAnotherImageClassifiesItAgain) {
    struct Case {
        int w, h;
        unsigned bits;
        bool gray, square;
        int maxLevel;
    };
    // Each round overwrites the same file and reverts, so the facts must be worked out anew in
    // both directions: to square and away from it, to colour and back to gray, to larger and
    // smaller sizes.
    const Case cases[] = {
        {256, 256, 8, true, true, 255},   // bigger, now square
        {190, 70, 24, false, false, 255},  // another format
        {16, 12, 4, false, false, 15},
        {120, 90, 8, true, false, 255},    // as opened
    };
    SetClientSize(w_.window.get(), QSize(150, 100));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.bits));
        WriteImage(path_, c.w, c.h, c.bits);
        ASSERT_TRUE(w_->RunCommand(CM_REVERT));
        QApplication::processEvents();  // scroll bars shown or hidden for the new size
        EXPECT_TRUE(Boxes(w_).empty());
        EXPECT_EQ(w_->Doc().ImageWidth, c.w);
        EXPECT_EQ(w_->Doc().ImageHeight, c.h);
        EXPECT_EQ(w_->Doc().PixelCount, c.w * c.h);
        EXPECT_EQ(w_->Doc().MaxLevel, c.maxLevel);
        EXPECT_EQ(w_->Doc().GrayImage, c.gray);
        EXPECT_EQ(w_->Doc().Square256, c.square);
        // The commands follow the new facts: Negate is on for gray images, and the 256 transform
        // needs gray and 256 x 256 together.
        EXPECT_EQ(w_->IsCommandEnabled(CM_NEGATE), c.gray);
        EXPECT_EQ(w_->Action(CM_DFT256)->isEnabled(), c.square);
        EXPECT_FALSE(w_->Doc().ImageModified);
        // Read after the events are processed, because scroll bars that appear take room from the
        // viewport. The range is the part of the image that does not fit: the 16 x 12 image fits
        // in 150 x 100 and gives 0, while one 256 wide leaves at least 106.
        const QSize client = w_->View()->viewport()->size();
        EXPECT_EQ(w_->View()->horizontalScrollBar()->maximum(), std::max(0, c.w - client.width()));
        EXPECT_EQ(w_->View()->verticalScrollBar()->maximum(), std::max(0, c.h - client.height()));
    }
    EXPECT_EQ(Title(w_), "Tessoral - scene.bmp");
}

// Calls the document directly instead of the menu command. The document only returns success or
// failure, and the box seen in the tests above is added by the command.
TEST_F(ModifiedGray, RevertReportsAFailedReadToItsCaller) {
    EXPECT_TRUE(w_->Doc().Revert());
    ASSERT_EQ(::unlink(path_.c_str()), 0);
    EXPECT_FALSE(w_->Doc().Revert());
    EXPECT_TRUE(w_.dialogs->calls.empty());  // the caller reports it, if it wants to
}

// ------------------------------------------------- Files from outside

// The two ways a file comes in besides the Open dialog and the command line.
enum class Way { RecentFiles, Drop };
// Gives GoogleTest a readable name for the parameter when a test fails.
std::ostream& operator<<(std::ostream& os, Way way) { return os << (way == Way::RecentFiles ? "RecentFiles" : "Drop"); }

// Opens `path` the way given: its item of the recent files (it must be
// there), or a drop of it on the window, handled once the drop returns.
void OpenFrom(ScriptedWindow& w, Way way, const std::string& path) {
    if (way == Way::RecentFiles) {
        QAction* item = nullptr;
        // The item is found by its tooltip, which holds the full path, so two files of the same
        // name in different folders cannot be confused.
        for (QAction* a : w->RecentMenu()->actions()) {
            if (a->toolTip() == QString::fromStdString(path)) item = a;
        }
        // ASSERT returns from this helper alone, not from the test that called it, so callers
        // still have to check the state they depend on.
        ASSERT_NE(item, nullptr) << path << " is not among the recent files";
        item->trigger();
        return;
    }
    // Both events point to this object without owning it, so it has to live until the drop has
    // been sent.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.window.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.window.get(), &drop);
    ASSERT_TRUE(drop.isAccepted());
    // The drop is only accepted during the event and the file is opened later from the event loop.
    // Without these turns a caller would look at the document before the open had happened.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The parameter is the way the file comes in, so each test below runs once for the recent files
// and once for a drop.
class FromOutside : public ::testing::TestWithParam<Way> {};

// Yes to the changed-image question saves through Save As, and what was
// saved is the content that counts as unchanged, also when the file then
// cannot be opened: Undo leaves the image differing from its file again.
TEST_P(FromOutside, YesToTheQuestionRecordsWhatWasSaved) {
    TempDir dir;
    ScriptedWindow w;
    const std::string later = WriteImage(dir / "later.bmp", 20, 10);
    // The small images here would raise the format warning, for which no answer is queued. Marking
    // it as shown keeps it out of the expected boxes.
    w->Doc().FormatWarningShown = true;
    w->OpenFromOutside(later);  // among the recent files now
    OpenThroughDialog(w, WriteImage(dir / "g.bmp", 37, 29));
    // The change is made through a command and not by writing to the pixels, because the test
    // later needs an undo step for it.
    ASSERT_TRUE(w->RunCommand(CM_NEGATE));
    // Spoiled only now, after the file was opened once and so entered the recent files. The later
    // open passes the question and the save and then fails on the content.
    WriteBytes(later, Bytes{'n', 'o', 'n', 'e'});  // no longer an image
    w.dialogs->calls.clear();

    const std::string kept = dir / "kept.bmp";
    w.dialogs->Expect(Answer::Button(ID_YES));
    w.dialogs->Expect(Answer::SaveFile(kept));
    w.dialogs->Expect(Answer::Button(ID_OK));  // the file cannot be used
    // A recent file that cannot be used is offered for removal: kept.
    const bool recent = GetParam() == Way::RecentFiles;
    const Box removal{"Remove \"later.bmp\" from the list of recent files?", "Recent Files", MB_YESNO_QUESTION};
    // The extra answer is queued for the recent files alone. A drop offers no removal, so there
    // the answer would be left over at the end.
    if (recent) w.dialogs->Expect(Answer::Button(ID_NO));
    OpenFrom(w, GetParam(), later);
    EXPECT_EQ(Boxes(w), recent ? (std::vector<Box>{kChanged, Unusable(later), removal})
                               : (std::vector<Box>{kChanged, Unusable(later)}));
    ASSERT_TRUE(Exists(kept));
    // The save took effect although the open that followed failed: the document now belongs to
    // kept.bmp and is unchanged against it.
    EXPECT_EQ(w->Doc().FileName, kept);
    EXPECT_FALSE(w->Doc().ImageModified);
    EXPECT_FALSE(w->IsCommandEnabled(CM_SAVE));

    // kept.bmp holds the negated pixels, so undoing the negation makes the image differ from its
    // file. Exit therefore has to ask again.
    ASSERT_TRUE(w->RunCommand(CM_UNDO));
    EXPECT_TRUE(w->Doc().ImageModified);
    EXPECT_TRUE(w->IsCommandEnabled(CM_SAVE));
    w.dialogs->Expect(Answer::Button(ID_CANCEL));
    EXPECT_EQ(RunInMessageLoop(w.window.get(), [&] { w->RunCommand(CM_EXIT); }), kStillRunning);
    EXPECT_EQ(Boxes(w).back(), kChanged);
    w.ExpectAllAnswered();
}

// The histogram window shows the counts of the image opened, whichever way
// it came.
TEST_P(FromOutside, TheHistogramWindowFollowsTheImageOpened) {
    TempDir dir;
    ScriptedWindow w;
    // Differs from the other image in format and size, 30 * 20 = 600 pixels against 61 * 43 =
    // 2623, so figures left from the earlier image cannot pass the checks at the end.
    const std::string other = WriteImage(dir / "other.bmp", 30, 20, 24);
    w->Doc().FormatWarningShown = true;
    w->OpenFromOutside(other);
    OpenThroughDialog(w, WriteImage(dir / "g.bmp", 61, 43));
    ASSERT_TRUE(w->RunCommand(CM_HISTOGRAM));
    HistogramWindow* h = w->Histogram();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->Figures().PixelCount, 61u * 43u);

    OpenFrom(w, GetParam(), other);
    // Stops here if the file did not arrive, since a failed ASSERT inside OpenFrom does not end
    // this test.
    ASSERT_EQ(w->Doc().FileName, other);
    ImageHistograms expected;
    // Counted afresh from the document's image, then compared for whichever channel the window is
    // showing, so the test does not depend on which one that is.
    ASSERT_TRUE(ComputeHistograms(w->Doc().DibImage, expected));
    EXPECT_EQ(h->Histograms().Of(h->Channel()), expected.Of(h->Channel()));
    EXPECT_EQ(h->Figures().PixelCount, 30u * 20u);
    w.ExpectAllAnswered();
}

// The last argument names the two instances. GoogleTest requires such names to be unique and made
// of letters and digits; without it the tests would be told apart by index only.
INSTANTIATE_TEST_SUITE_P(Ways, FromOutside, ::testing::Values(Way::RecentFiles, Way::Drop),
                         [](const ::testing::TestParamInfo<Way>& info) {
                             return info.param == Way::RecentFiles ? std::string("RecentFiles")
                                                                   : std::string("Drop");
                         });

// ------------------------------------------------------------------- Exit

TEST(Exit, WithNoImageEndsAtOnceWithCodeZero) {
    ScriptedWindow w;
    // The value is the exit code of the message loop. The tests in which the program must stay
    // open expect kStillRunning here instead.
    const int code = RunInMessageLoop(w.window.get(), [&] { w->RunCommand(CM_EXIT); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(w.dialogs->calls.empty());
    EXPECT_FALSE(w->isVisible());
}

TEST(Exit, WithAnUnchangedGrayImageEndsWithoutAsking) {
    TempDir dir;
    ScriptedWindow w;
    OpenThroughDialog(w, WriteImage(dir / "g.bmp", 20, 20));
    w.dialogs->calls.clear();
    EXPECT_EQ(RunInMessageLoop(w.window.get(), [&] { w->RunCommand(CM_EXIT); }), 0);
    EXPECT_TRUE(w.dialogs->calls.empty());
}

TEST_F(ModifiedGray, ExitAnsweredCancelKeepsRunning) {
    w_.dialogs->Expect(Answer::Button(ID_CANCEL));
    EXPECT_EQ(RunInMessageLoop(w_.window.get(), [&] { w_->RunCommand(CM_EXIT); }), kStillRunning);
    EXPECT_EQ(Boxes(w_), std::vector<Box>{kChanged});
    EXPECT_TRUE(w_->isVisible());
    EXPECT_TRUE(w_->Doc().ImageModified);
    w_.ExpectAllAnswered();
}

TEST_F(ModifiedGray, ExitAnsweredYesWithACancelledSaveAsKeepsRunningAndTheChange) {
    // A cancelled save dialog has the same effect as Cancel in the question itself: the program
    // stays open with the change intact.
    w_.dialogs->Expect(Answer::Button(ID_YES));
    w_.dialogs->Expect(Answer::CancelSave());
    EXPECT_EQ(RunInMessageLoop(w_.window.get(), [&] { w_->RunCommand(CM_EXIT); }), kStillRunning);
    EXPECT_EQ(Kinds(w_), (std::vector<Answer::Kind>{Answer::Box, Answer::Save}));
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_TRUE(w_->isVisible());
    w_.ExpectAllAnswered();
}

TEST_F(ModifiedGray, ExitAnsweredNoEndsWithCodeZeroAndLeavesTheFile) {
    w_.dialogs->Expect(Answer::Button(ID_NO));
    EXPECT_EQ(RunInMessageLoop(w_.window.get(), [&] { w_->RunCommand(CM_EXIT); }), 0);
    // The change existed in memory only, so after No the file still has the bytes it had when it
    // was opened.
    EXPECT_EQ(ReadBytes(path_), original_);
    w_.ExpectAllAnswered();
}

TEST_F(ModifiedGray, ExitAnsweredYesSavesAsAndEnds) {
    const std::string target = dir_ / "kept.bmp";
    w_.dialogs->Expect(Answer::Button(ID_YES));
    w_.dialogs->Expect(Answer::SaveFile(target));
    EXPECT_EQ(RunInMessageLoop(w_.window.get(), [&] { w_->RunCommand(CM_EXIT); }), 0);
    EXPECT_TRUE(Exists(target));
    // Leaving the loop does not ask again while the window closes.
    EXPECT_EQ(Boxes(w_).size(), 1u);
    w_.ExpectAllAnswered();
}

// Closing the frame asks as Exit does.
TEST_F(ModifiedGray, ClosingTheFrameAsksAndCancelKeepsTheWindow) {
    w_.dialogs->Expect(Answer::Button(ID_CANCEL));
    // Starts as true so that only a refusal by close() can make the check below pass.
    bool closed = true;
    EXPECT_EQ(RunInMessageLoop(w_.window.get(), [&] { closed = w_->close(); }), kStillRunning);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(w_->isVisible());
    EXPECT_EQ(Boxes(w_), std::vector<Box>{kChanged});
    w_.ExpectAllAnswered();
}

TEST_F(ModifiedGray, ClosingTheFrameAnsweredYesWithAFailedSaveAsKeepsTheWindow) {
    w_.dialogs->Expect(Answer::Button(ID_YES));
    w_.dialogs->Expect(Answer::SaveFile(dir_ / "nowhere/x.bmp"));
    // Closes the write error box that follows because the target folder does not exist. A failed
    // save must keep the window open, or the change would be lost despite the Yes.
    w_.dialogs->Expect(Answer::Button(ID_OK));
    EXPECT_EQ(RunInMessageLoop(w_.window.get(), [&] { w_->close(); }), kStillRunning);
    EXPECT_TRUE(w_->isVisible());
    EXPECT_EQ(Boxes(w_), (std::vector<Box>{kChanged, kWriteError}));
    EXPECT_TRUE(w_->Doc().ImageModified);
    w_.ExpectAllAnswered();
}

// No lets the frame close and ends the loop with code 0, the same outcome as Exit answered with
// No.
TEST_F(ModifiedGray, ClosingTheFrameAnsweredNoEndsTheProgram) {
    w_.dialogs->Expect(Answer::Button(ID_NO));
    EXPECT_EQ(RunInMessageLoop(w_.window.get(), [&] { w_->close(); }), 0);
    EXPECT_FALSE(w_->isVisible());
    w_.ExpectAllAnswered();
}

TEST(Exit, ClosingTheFrameWithoutChangesEndsWithoutAsking) {
    // No image was ever opened in this window, so there is nothing to ask about and no answer is
    // queued.
    ScriptedWindow w;
    EXPECT_EQ(RunInMessageLoop(w.window.get(), [&] { w->close(); }), 0);
    EXPECT_TRUE(w.dialogs->calls.empty());
}

}  // namespace
}  // namespace tessoral::testing
