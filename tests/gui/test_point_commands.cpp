// SPDX-License-Identifier: GPL-3.0-or-later
// The Process menu's point operations on a real main window with scripted
// dialogs and real files: Negate, Bitplane Slicing with its reload of the
// file, and Gray Level Slicing with its checks, messages and retries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ScriptedDialogs.h"
#include "app/TSLWindow.h"
#include "resources/Commands.h"
#include "support/BmpBuilder.h"
#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

using Map = std::function<std::uint8_t(std::uint8_t)>;

// 18 x 15 pixels, so that every value 0 to 255 occurs and each stored row
// ends in two fill bytes.
constexpr int kWidth = 18;
constexpr int kHeight = 15;
// Counts up by one along each row and on into the next, starting at 7 and wrapping at 256. The 270
// pixels run from 7 to 276, so 7 to 20 occur twice and every other value once.
std::uint32_t Ramp(int x, int y) { return static_cast<std::uint32_t>((x + kWidth * y + 7) % 256); }

// Copies the whole pixel buffer in its stored order, fill bytes included, so comparing two results
// also catches a command that writes into the padding.
Bytes HeldBytes(const DibImage& image) { return Bytes(image.Pixels.data(), image.Pixels.data() + image.Pixels.size()); }

// The stored rows of the image in `path` with every pixel mapped by `f`;
// fill bytes as the file has them.
Bytes Expected(const std::string& path, const Map& f) {
    // The file is loaded anew on every call, so `path` must hold the wanted image at that moment
    // and not just when the window opened it. The loader's own row order is kept, which lets the
    // result be compared byte for byte with HeldBytes.
    DibImage file;
    EXPECT_TRUE(file.LoadFromFile(path));
    Bytes out = HeldBytes(file);
    const std::size_t rowLength = file.RowLength();
    for (int i = 0; i < file.Height; ++i) {
        for (int j = 0; j < file.Width; ++j) {
            // One byte per pixel, so this works for 8-bit images only. Rows are stepped by the
            // stored length, not the width: 18 pixels and two fill bytes make 20, so row 2, column
            // 3 is at byte 43.
            std::uint8_t& v = out[static_cast<std::size_t>(i) * rowLength + static_cast<std::size_t>(j)];
            v = f(v);
        }
    }
    return out;
}

// Stands for "as the file has it": used both where a command must restore the pixels and where it
// must not touch them.
const Map kSame = [](std::uint8_t v) { return v; };
const Map kNegated = [](std::uint8_t v) { return static_cast<std::uint8_t>(255 - v); };

// One entry per plane, the highest first: entry 0 is the plane of value 128 and entry 7 that of
// value 1.
const BitplaneTransfer kAllPlanes = {1, 1, 1, 1, 1, 1, 1, 1};

// Opens the ramp in a window for each test, then forgets what opening it caused, so that calls and
// paints counted in a test body come from the commands it runs.
class PointCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ / "ramp.bmp";
        WriteBytes(path_, BmpBuilder(kWidth, kHeight, 8).Pixels(Ramp).Build());
        OpenThroughDialog(w_, path_);
        // These hold the starting state the tests rely on. A fatal failure in SetUp keeps the test
        // body from running, so a bad open is reported here and not as a wrong pixel later.
        ASSERT_TRUE(w_->Doc().GrayImage);
        ASSERT_FALSE(w_->Doc().ImageModified);
        ASSERT_EQ(w_->Doc().BitplaneChoice, kAllPlanes);
        w_.dialogs->calls.clear();
        // Opening the image may paint as well; without the reset a count above zero would not show
        // that the command itself invalidated the client area.
        paints_.Reset();
    }

    // The dialogs and boxes shown since the image was opened.
    const std::vector<Call>& Calls() const { return w_.dialogs->calls; }

    // The order of the members matters: paints_ is built from the window inside w_, so w_ has to
    // be declared before it. Destruction runs the other way, so the directory outlives the window
    // that opened a file in it.
    TempDir dir_;
    std::string path_;
    ScriptedWindow w_;
    ClientPaints paints_{w_.window.get()};
};

// ------------------------------------------------------------------ Negate

TEST_F(PointCommandTest, NegateComplementsEveryPixelAndTwiceRestoresThem) {
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), Expected(path_, kNegated));
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_GT(paints_.Count(), 0) << "the client area was not invalidated";

    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    // 255 - (255 - v) is v again, so the second run must give the file's pixels exactly. The image
    // still counts as modified, since the flag is not worked out by comparing with the file.
    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), Expected(path_, kSame));
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_TRUE(Calls().empty()) << "Negate asks nothing";
}

// ---------------------------------------------------------------- Bitplane

struct PlaneCase {
    // `choice` is what the dialog answers, `mask` the PlaneMask the document must then hold, and
    // `result` what each pixel of the file must become.
    const char* name;
    BitplaneTransfer choice;
    std::uint16_t mask;
    Map result;
};
// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// PlaneCase. Failures then show the case's name, not a dump of its bytes.
void PrintTo(const PlaneCase& c, std::ostream* os) { *os << c.name; }

// A pixel turns white when at least one chosen plane is set in it, not only when all are. With
// mask 66 (64 + 2), 64 and 3 give 255, while 61 has neither bit and gives 0. Mask 0 makes every
// pixel 0.
Map PlaneOf(unsigned mask) {
    return [mask](std::uint8_t v) { return static_cast<std::uint8_t>((v & mask) != 0 ? 255 : 0); };
}

// The mask is the sum of the chosen planes' values: entries 1 and 6 give 64 + 2 = 66. All eight is
// a case of its own that keeps the pixels; PlaneOf(255) would turn every value but 0 into 255.
const PlaneCase kPlaneCases[] = {
    {"Only128", {1, 0, 0, 0, 0, 0, 0, 0}, 128, PlaneOf(128)},
    {"Only4", {0, 0, 0, 0, 0, 1, 0, 0}, 4, PlaneOf(4)},
    {"Only1", {0, 0, 0, 0, 0, 0, 0, 1}, 1, PlaneOf(1)},
    {"None", {0, 0, 0, 0, 0, 0, 0, 0}, 0, PlaneOf(0)},
    {"TwoPlanes", {0, 1, 0, 0, 0, 0, 1, 0}, 66, PlaneOf(66)},
    {"AllButOne", {1, 1, 1, 1, 1, 1, 1, 0}, 254, PlaneOf(254)},
    {"AllEight", {1, 1, 1, 1, 1, 1, 1, 1}, 255, kSame},
};

class BitplaneCommandTest : public PointCommandTest, public ::testing::WithParamInterface<PlaneCase> {};

TEST_P(BitplaneCommandTest, ShowsTheChosenPlanesOfTheFileAndMarksTheImageChanged) {
    const PlaneCase& pc = GetParam();
    // The answer has to be queued before the command runs, because the dialog opens and is
    // answered inside RunCommand.
    w_.dialogs->Expect(Answer::BitplaneOk(pc.choice));
    ASSERT_TRUE(w_->RunCommand(CM_BITPLANE));

    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].kind, Answer::Bitplane);
    // The recorded call holds what the dialog was opened with, not what it answered, so this is
    // the earlier choice and not pc.choice.
    EXPECT_EQ(Calls()[0].bitplane, kAllPlanes) << "after Open the dialog shows all eight selected";
    EXPECT_EQ(w_->Doc().PlaneMask, pc.mask);
    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), Expected(path_, pc.result));
    EXPECT_EQ(w_->Doc().BitplaneChoice, pc.choice);
    EXPECT_TRUE(w_->Doc().ImageModified) << "set even when all eight planes leave the pixels as the file has them";
    EXPECT_GT(paints_.Count(), 0);
    w_.ExpectAllAnswered();
}

TEST_P(BitplaneCommandTest, TakesThePlanesFromTheFileNotFromTheChangedImage) {
    const PlaneCase& pc = GetParam();
    // Makes the held pixels differ from the file's, so the source of the planes shows. For plane
    // 128, a 7 in the file gives 0, but its negated 248 would give 255. With all eight planes the
    // file's own pixels come back.
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    w_.dialogs->Expect(Answer::BitplaneOk(pc.choice));
    ASSERT_TRUE(w_->RunCommand(CM_BITPLANE));
    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), Expected(path_, pc.result));
    EXPECT_TRUE(w_->Doc().ImageModified);
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Planes, BitplaneCommandTest, ::testing::ValuesIn(kPlaneCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PointCommandTest, BitplaneDialogShowsTheLastConfirmedChoice) {
    const BitplaneTransfer only16 = {0, 0, 0, 1, 0, 0, 0, 0};
    w_.dialogs->Expect(Answer::BitplaneOk(only16));
    w_.dialogs->Expect(Answer::DialogCancel(Answer::Bitplane));
    ASSERT_TRUE(w_->RunCommand(CM_BITPLANE));
    ASSERT_TRUE(w_->RunCommand(CM_BITPLANE));
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].bitplane, only16);
    // 16 comes from the first, confirmed run; the cancelled second one leaves the mask alone.
    EXPECT_EQ(w_->Doc().PlaneMask, 16);
}

TEST_F(PointCommandTest, BitplaneCancelChangesNothing) {
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    w_->Doc().ImageModified = false;  // to see that Cancel does not set it
    const std::uint16_t maskBefore = w_->Doc().PlaneMask;
    // Negate has invalidated the client area already; only paints after this point may count for
    // the cancelled dialog.
    paints_.Reset();

    w_.dialogs->Expect(Answer::DialogCancel(Answer::Bitplane));
    ASSERT_TRUE(w_->RunCommand(CM_BITPLANE));

    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), Expected(path_, kNegated)) << "Cancel must not reload the file";
    EXPECT_FALSE(w_->Doc().ImageModified);
    EXPECT_EQ(w_->Doc().BitplaneChoice, kAllPlanes);
    EXPECT_EQ(w_->Doc().PlaneMask, maskBefore);
    EXPECT_GT(paints_.Count(), 0) << "the client area is invalidated after Cancel too";
    w_.ExpectAllAnswered();
}

TEST_F(PointCommandTest, BitplaneMasksTheHeldPixelsWhenTheFileIsGone) {
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    // With no file to reload, the command works on the pixels it holds and stays silent. This
    // differs from a file that loads but has another size or kind, which is refused with a
    // message.
    ASSERT_EQ(::unlink(path_.c_str()), 0);
    w_.dialogs->Expect(Answer::BitplaneOk({1, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(w_->RunCommand(CM_BITPLANE));

    // The plane of the negated pixels still held (the file is written again
    // only to compute it).
    const Map negatedPlane = [](std::uint8_t v) { return PlaneOf(128)(static_cast<std::uint8_t>(255 - v)); };
    WriteBytes(path_, BmpBuilder(kWidth, kHeight, 8).Pixels(Ramp).Build());
    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), Expected(path_, negatedPlane));
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_TRUE(w_.dialogs->Boxes().empty()) << "a failed reload is not reported";
}

// Compared word for word with the box's text by both tests of the refusal, so a change of wording
// in the program must be made here too.
const char* const kBitplaneFileChanged =
    "The file on disk no longer holds an 8-bit, 256-colour image of this size, so its bit planes cannot be shown. "
    "The image is left as it is.";

// A file that no longer holds an 8-bit, 256-colour image of the size held:
// Bitplane Slicing says so and changes nothing, and records no step.
TEST_F(PointCommandTest, BitplaneOfAFileNowOfAnotherSizeOrKindSaysSoAndChangesNothing) {
    const struct {
        const char* name;
        BmpBuilder file;
    } cases[] = {
        {"gray, another size", BmpBuilder(41, 9, 8)},
        {"gray, one row less", BmpBuilder(kWidth, kHeight - 1, 8)},
        {"true colour, another size", BmpBuilder(10, 6, 24)},
        {"true colour, the same size", BmpBuilder(kWidth, kHeight, 24)},
        {"sixteen colours, the same size", BmpBuilder(kWidth, kHeight, 4)},
    };
    // Gives the image pixels that no file on disk holds and the history exactly one step, so both
    // a reload and an added step would show.
    ASSERT_TRUE(w_->RunCommand(CM_NEGATE));
    const Bytes negated = HeldBytes(w_->Doc().DibImage);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One window serves all the cases, and its calls pile up; without clearing them the count
        // of one box would fail from the second case on.
        w_.dialogs->calls.clear();
        WriteBytes(path_, c.file.Build());
        w_.dialogs->Expect(Answer::BitplaneOk({1, 0, 0, 0, 0, 0, 0, 0}));
        w_.dialogs->Expect(Answer::Button(ID_OK));
        ASSERT_TRUE(w_->RunCommand(CM_BITPLANE));
        const auto boxes = w_.dialogs->Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kBitplaneFileChanged);
        EXPECT_EQ(boxes[0].caption, "Problem");
        EXPECT_EQ(boxes[0].type, 0x10);
        EXPECT_EQ(HeldBytes(w_->Doc().DibImage), negated);
        EXPECT_EQ(w_->Doc().ImageWidth, kWidth);
        EXPECT_EQ(w_->Doc().ImageHeight, kHeight);
        EXPECT_TRUE(w_->Doc().GrayImage);
        EXPECT_TRUE(w_->Doc().ImageModified);
        // Still the single Negate step after every pass. A refused Bitplane that recorded a step
        // would change the name here or the count below.
        EXPECT_EQ(w_->Doc().History.UndoName(), "Negate");
        EXPECT_EQ(w_->Doc().History.UndoSteps(), 1u);
    }
    w_.ExpectAllAnswered();
}

// The same after Convert to Gray of a colour file: the file still holds
// the colour image.
TEST(BitplaneAfterConvertToGray, SaysSoAndLeavesTheGrayImage) {
    // Uses its own window, since the fixture opens an 8-bit gray file and this needs a colour one.
    TempDir dir;
    ScriptedWindow w;
    OpenThroughDialog(w, WriteImage(dir / "colour.bmp", 24, 16, 24));
    ASSERT_TRUE(w->RunCommand(CM_CONVERTGRAY));
    const Bytes gray = HeldBytes(w->Doc().DibImage);
    w.dialogs->calls.clear();
    w.dialogs->Expect(Answer::BitplaneOk({1, 0, 0, 0, 0, 0, 0, 0}));
    w.dialogs->Expect(Answer::Button(ID_OK));
    ASSERT_TRUE(w->RunCommand(CM_BITPLANE));
    ASSERT_EQ(w.dialogs->Boxes().size(), 1u);
    EXPECT_EQ(w.dialogs->Boxes()[0].text, kBitplaneFileChanged);
    EXPECT_EQ(HeldBytes(w->Doc().DibImage), gray);
    EXPECT_TRUE(w->Doc().GrayImage);
    EXPECT_EQ(w->Doc().History.UndoName(), "Convert to Gray");
    EXPECT_EQ(w->Doc().History.UndoSteps(), 1u);
    w.ExpectAllAnswered();
}

// -------------------------------------------------------------- Gray slice

const char* const kTextA =
    "Please enter values between 0 to 255.\nThe Non-sliced range map level box may be left blank.";
const char* const kCaptionA = "Value out of range.";
// Shown only when all the entries are in range by themselves but the end lies below the start.
const char* const kTextB = "Please enter a value for slice range end which is not below the slice range start.";
const char* const kCaptionB = "Range limits";

// The four texts are range start, range end, level inside and level outside, in that order;
// `result` is the mapping they must lead to.
struct SliceCase {
    const char* name;
    SliceTransfer fields;
    Map result;
};
void PrintTo(const SliceCase& c, std::ostream* os) { *os << c.name; }

// Both ends belong to the range. Slice(100, 150, 255, -1) turns 100 and 150 into 255 and leaves
// 151 as it is; with 0 as the last argument 151 becomes 0.
Map Slice(int start, int end, int inside, int outside /* -1: keep */) {
    return [=](std::uint8_t v) {
        if (v >= start && v <= end) return static_cast<std::uint8_t>(inside);
        return outside < 0 ? v : static_cast<std::uint8_t>(outside);
    };
}

// Entries are read as a number up to the first character that does not fit: "1x" is 1, and "abc"
// or spaces are 0. The outside level is the exception: left empty or holding only spaces, it means
// keep the pixel, not 0.
const SliceCase kAccepted[] = {
    {"BlankOutsideKeepsValues", {"100", "150", "255", ""}, Slice(100, 150, 255, -1)},
    {"ZeroOutsideZeroesThem", {"100", "150", "255", "0"}, Slice(100, 150, 255, 0)},
    {"ThreeSpacesOutsideKeeps", {"100", "150", "255", "   "}, Slice(100, 150, 255, -1)},
    {"OneSpaceOutsideKeeps", {"100", "150", "255", " "}, Slice(100, 150, 255, -1)},
    {"SpacesInStartMeanZero", {"   ", "150", "7", "9"}, Slice(0, 150, 7, 9)},
    {"LettersInStartMeanZero", {"abc", "20", "9", ""}, Slice(0, 20, 9, -1)},
    {"StartEqualToEnd", {"77", "77", "1", "2"}, Slice(77, 77, 1, 2)},
    {"SignsAndLeadingSpace", {" +5", "+9", "200", "-0"}, Slice(5, 9, 200, 0)},
    {"DigitsThenOtherCharacters", {"20", "30", "40", "1x"}, Slice(20, 30, 40, 1)},
    {"WholeRange", {"0", "255", "0", ""}, Slice(0, 255, 0, -1)},
    {"Bounds", {"0", "0", "255", "255"}, Slice(0, 0, 255, 255)},
};

class SliceAcceptedTest : public PointCommandTest, public ::testing::WithParamInterface<SliceCase> {};

TEST_P(SliceAcceptedTest, MapsInsideAndOutsideLevels) {
    const SliceCase& sc = GetParam();
    w_.dialogs->Expect(Answer::SliceOk(sc.fields));
    ASSERT_TRUE(w_->RunCommand(CM_GRAYSLICE));

    EXPECT_EQ(w_.dialogs->Count(Answer::Slice), 1u);
    EXPECT_TRUE(w_.dialogs->Boxes().empty());
    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), Expected(path_, sc.result));
    EXPECT_TRUE(w_->Doc().ImageModified);
    // The texts are kept as typed, not as the numbers read from them: "1x" stays "1x".
    EXPECT_EQ(w_->Doc().SliceFields, sc.fields);
    EXPECT_GT(paints_.Count(), 0);
    w_.ExpectAllAnswered();
}

INSTANTIATE_TEST_SUITE_P(Fields, SliceAcceptedTest, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

struct RejectedCase {
    const char* name;
    SliceTransfer fields;
    const char* text;
    const char* caption;
};
void PrintTo(const RejectedCase& c, std::ostream* os) { *os << c.name; }

// An empty start, end or inside level is refused, though spaces in the start pass as 0. A typed -1
// outside is refused too; it means "keep" only in the Slice helper above. The last case has both
// faults, 5 below 9 and 999 above 255, and must get the range message.
const RejectedCase kRejected[] = {
    {"EndBelowStart", {"10", "5", "1", ""}, kTextB, kCaptionB},
    {"EndAbove255", {"0", "300", "1", ""}, kTextA, kCaptionA},
    {"StartNegative", {"-1", "5", "1", ""}, kTextA, kCaptionA},
    {"EndNegative", {"0", "-1", "1", ""}, kTextA, kCaptionA},
    {"InsideNegative", {"0", "5", "-1", ""}, kTextA, kCaptionA},
    {"OutsideNegative", {"0", "5", "1", "-1"}, kTextA, kCaptionA},
    {"Inside256", {"0", "5", "256", ""}, kTextA, kCaptionA},
    {"Outside256", {"0", "5", "1", "256"}, kTextA, kCaptionA},
    {"StartEmpty", {"", "5", "1", ""}, kTextA, kCaptionA},
    {"EndEmpty", {"0", "", "1", ""}, kTextA, kCaptionA},
    {"InsideEmpty", {"0", "5", "", ""}, kTextA, kCaptionA},
    {"RangeCheckedBeforeOrder", {"9", "5", "1", "999"}, kTextA, kCaptionA},
};

class SliceRejectedTest : public PointCommandTest, public ::testing::WithParamInterface<RejectedCase> {};

TEST_P(SliceRejectedTest, ShowsTheMessageThenTheDialogAgainWithWhatWasTyped) {
    const RejectedCase& rc = GetParam();
    w_.dialogs->Expect(Answer::SliceOk(rc.fields));
    w_.dialogs->Expect(Answer::Button(ID_OK));
    // A refused entry brings the dialog back, so the script must end it with a cancel. The three
    // answers match the three calls checked below: dialog, box, dialog.
    w_.dialogs->Expect(Answer::DialogCancel(Answer::Slice));
    ASSERT_TRUE(w_->RunCommand(CM_GRAYSLICE));

    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_EQ(Calls()[0].kind, Answer::Slice);
    ASSERT_EQ(Calls()[1].kind, Answer::Box);
    EXPECT_EQ(Calls()[1].text, rc.text);
    EXPECT_EQ(Calls()[1].caption, rc.caption);
    EXPECT_EQ(Calls()[1].type, 0x10);
    ASSERT_EQ(Calls()[2].kind, Answer::Slice);
    EXPECT_EQ(Calls()[2].slice, rc.fields) << "the dialog again shows what was typed";

    // Cancelled the second time: nothing changed, the typed texts kept.
    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), Expected(path_, kSame));
    EXPECT_FALSE(w_->Doc().ImageModified);
    // The first OK stored the texts before they were checked, and the later cancel does not take
    // them back.
    EXPECT_EQ(w_->Doc().SliceFields, rc.fields);
    EXPECT_GT(paints_.Count(), 0);
    w_.ExpectAllAnswered();
}

INSTANTIATE_TEST_SUITE_P(Fields, SliceRejectedTest, ::testing::ValuesIn(kRejected),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PointCommandTest, SliceRetriedAfterAMessageRunsOnceWithTheNewEntries) {
    w_.dialogs->Expect(Answer::SliceOk({"10", "5", "1", ""}));
    w_.dialogs->Expect(Answer::Button(ID_OK));
    w_.dialogs->Expect(Answer::SliceOk({"0", "300", "1", ""}));
    w_.dialogs->Expect(Answer::Button(ID_OK));
    w_.dialogs->Expect(Answer::SliceOk({"5", "10", "1", "0"}));
    ASSERT_TRUE(w_->RunCommand(CM_GRAYSLICE));

    const auto boxes = w_.dialogs->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, kCaptionB);
    EXPECT_EQ(boxes[1].caption, kCaptionA);
    EXPECT_EQ(w_.dialogs->Count(Answer::Slice), 3u);
    // Calls alternate between dialog and box, so index 4 is the third dialog. It shows the second
    // set of refused texts, not the first.
    EXPECT_EQ(Calls()[4].slice, (SliceTransfer{"0", "300", "1", ""}));
    // The mapping is applied to the file's untouched pixels: 5 to 10 become 1 and the rest 0. Had
    // a refused entry changed anything before, the result would differ.
    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), Expected(path_, Slice(5, 10, 1, 0)));
    EXPECT_TRUE(w_->Doc().ImageModified);
    w_.ExpectAllAnswered();
}

TEST_F(PointCommandTest, SliceDialogStartsEmptyThenShowsTheLastConfirmedTexts) {
    w_.dialogs->Expect(Answer::SliceOk({"1", "2", "3", ""}));
    w_.dialogs->Expect(Answer::DialogCancel(Answer::Slice));
    ASSERT_TRUE(w_->RunCommand(CM_GRAYSLICE));
    ASSERT_TRUE(w_->RunCommand(CM_GRAYSLICE));
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].slice, (SliceTransfer{"", "", "", ""}));
    EXPECT_EQ(Calls()[1].slice, (SliceTransfer{"1", "2", "3", ""}));
}

TEST_F(PointCommandTest, SliceCancelChangesNothing) {
    // Set directly and not empty, so that a cancel which cleared the texts would be told apart
    // from one that leaves them alone.
    w_->Doc().SliceFields = {"4", "8", "15", "16"};
    paints_.Reset();
    w_.dialogs->Expect(Answer::DialogCancel(Answer::Slice));
    ASSERT_TRUE(w_->RunCommand(CM_GRAYSLICE));

    EXPECT_EQ(Calls().size(), 1u);
    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), Expected(path_, kSame));
    EXPECT_FALSE(w_->Doc().ImageModified);
    EXPECT_EQ(w_->Doc().SliceFields, (SliceTransfer{"4", "8", "15", "16"}));
    EXPECT_GT(paints_.Count(), 0) << "the client area is invalidated after Cancel too";
    w_.ExpectAllAnswered();
}

}  // namespace
}  // namespace tessoral::testing
