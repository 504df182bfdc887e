// SPDX-License-Identifier: GPL-3.0-or-later
// The Filter and Edge Detection commands on a real main window with a real
// file: each stores all nine of its weights and filters the held image, from
// the command table and from the keyboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTest>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "ScriptedDialogs.h"
#include "app/TSLWindow.h"
#include "ops/Convolve3x3.h"
#include "resources/Commands.h"
#include "support/BmpBuilder.h"
#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

using Weights = std::array<std::int8_t, 9>;

// name labels the case in failure output and becomes part of the generated test name, so it must
// be unique and hold only letters, digits and underscores. id is what RunCommand receives.
struct FilterCase {
    const char* name;
    int id;
    Weights weights;  // row i - 1 | row i | row i + 1, left neighbour first
};
// GoogleTest finds this overload by argument-dependent lookup; without it a failing case would be
// printed as raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// The order matters: tests use index 0 as Lowpass and index 1 as Highpass. Lowpass has a sum of 9;
// the other six sum to 0, as in Highpass with 24 - 8 * 3.
const FilterCase kFilters[] = {
    {"Lowpass", CM_LOWPASS, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"Highpass", CM_HIGHPASS, {-3, -3, -3, -3, 24, -3, -3, -3, -3}},
    {"HighBoost", CM_HIGHBOOST, {-2, -2, -2, -2, 16, -2, -2, -2, -2}},
    {"Vertical", CM_VERTICAL, {-3, 6, -3, -3, 6, -3, -3, 6, -3}},
    {"Horizontal", CM_HORIZONTAL, {-3, -3, -3, 6, 6, 6, -3, -3, -3}},
    {"SlopeUp", CM_SLOPEUP, {6, -3, -3, -3, 6, -3, -3, -3, 6}},
    {"SlopeDown", CM_SLOPEDOWN, {-3, -3, 6, -3, 6, -3, 6, -3, -3}},
};

// Returns a copy, so a result taken before a command can still be compared after the image has
// changed.
Bytes HeldBytes(const DibImage& image) { return Bytes(image.Pixels.data(), image.Pixels.data() + image.Pixels.size()); }

// Odd sizes with fill bytes, and values that drive the sums past both limits.
constexpr int kWidth = 23;
constexpr int kHeight = 17;
// Adds 113 in every other 5 by 3 block, which puts jumps between neighbours. On row 0, x = 4 gives
// 148, while x = 5 gives (185 + 113) % 256 = 42.
std::uint32_t Texture(int x, int y) {
    return static_cast<std::uint32_t>(((x * 37) ^ (y * 91)) % 256 + ((x / 5 + y / 3) % 2) * 113) % 256;
}

class FilterCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ / "texture.bmp";
        WriteBytes(path_, BmpBuilder(kWidth, kHeight, 8).Pixels(Texture).Build());
        OpenThroughDialog(w_, path_);
        // A fatal failure here skips the test body, which relies on a gray, unmodified image.
        ASSERT_TRUE(w_->Doc().GrayImage);
        ASSERT_FALSE(w_->Doc().ImageModified);
        // Drops the paints caused by opening the file, so that a test counts only its own.
        paints_.Reset();
    }

    // The file's pixels filtered in turn with each of `passes`, on a separate image.
    Bytes Reference(std::initializer_list<Weights> passes) const {
        DibImage image;
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(image.LoadFromFile(path_));
        for (const Weights& k : passes) {
            // Each pass works on the output of the one before, so the order of the passes matters.
            Convolve3x3(image, k);
        }
        return HeldBytes(image);
    }

    TempDir dir_;
    std::string path_;
    ScriptedWindow w_;
    // Must stay declared after w_, whose window it takes at construction.
    ClientPaints paints_{w_.window.get()};
};

class EachFilterTest : public FilterCommandTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(EachFilterTest, StoresAllNineWeightsAndFiltersTheImage) {
    const FilterCase& fc = GetParam();
    // A filter with other weights first, so that every entry must be rewritten.
    const FilterCase& before = fc.id == CM_LOWPASS ? kFilters[1] : kFilters[0];
    // Lowpass sets every entry to 1, a weight no other filter has, so an entry the second command
    // left alone would show.
    ASSERT_TRUE(w_->RunCommand(before.id));
    ASSERT_EQ(w_->Doc().Kernel, before.weights);
    paints_.Reset();

    ASSERT_TRUE(w_->RunCommand(fc.id));

    EXPECT_EQ(w_->Doc().Kernel, fc.weights);
    // The second command filters the already filtered image, so the reference needs both passes.
    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), Reference({before.weights, fc.weights}));
    EXPECT_TRUE(w_->Doc().ImageModified);
    EXPECT_GT(paints_.Count(), 0) << "the client area was not invalidated";
    EXPECT_TRUE(w_.dialogs->Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Filters, EachFilterTest, ::testing::ValuesIn(kFilters),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterCommandTest, NotOfferedForAnImageThatIsNotGray) {
    const std::string colour = dir_ / "colour.bmp";
    WriteBytes(colour, BmpBuilder(12, 12, 24).Build());
    OpenThroughDialog(w_, colour);
    ASSERT_FALSE(w_->Doc().GrayImage);
    const Bytes before = HeldBytes(w_->Doc().DibImage);
    for (const FilterCase& fc : kFilters) {
        // A refused command is seen as RunCommand returning false; the pixels are compared after
        // all seven attempts.
        EXPECT_FALSE(w_->RunCommand(fc.id)) << fc.name;
    }
    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), before);
    EXPECT_FALSE(w_->Doc().ImageModified);
}

// ---------------------------------------------------------------- Keyboard

class FilterKeyTest : public FilterCommandTest {
protected:
    void SetUp() override {
        FilterCommandTest::SetUp();
        w_->activateWindow();
        // Activation is asynchronous, and until it has happened there may be no focus widget and
        // shortcuts may not fire.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w_.window.get()));
    }
    // Where the keyboard goes: the widget with the focus, else the window.
    QWidget* KeyTarget() const {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr ? focus : w_.window.get();
    }
};

TEST_F(FilterKeyTest, CtrlLRunsLowpass) {
    QTest::keyClick(KeyTarget(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(w_->Doc().Kernel, kFilters[0].weights);
    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), Reference({kFilters[0].weights}));
    EXPECT_TRUE(w_->Doc().ImageModified);
}

TEST_F(FilterKeyTest, CtrlHAndBackspaceRunHighpass) {
    QTest::keyClick(KeyTarget(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), Reference({kFilters[1].weights}));
    QTest::keyClick(KeyTarget(), Qt::Key_Backspace);
    EXPECT_EQ(w_->Doc().Kernel, kFilters[1].weights);
    // Both keys store the same weights, so only the twice filtered pixels prove that Backspace ran
    // the filter again.
    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), Reference({kFilters[1].weights, kFilters[1].weights}));
}

TEST_F(FilterKeyTest, KeysDoNothingWhileNoGrayImageIsHeld) {
    const std::string colour = dir_ / "colour.bmp";
    WriteBytes(colour, BmpBuilder(12, 12, 24).Build());
    OpenThroughDialog(w_, colour);
    const Bytes before = HeldBytes(w_->Doc().DibImage);
    QTest::keyClick(KeyTarget(), Qt::Key_L, Qt::ControlModifier);
    QTest::keyClick(KeyTarget(), Qt::Key_Backspace);
    EXPECT_EQ(HeldBytes(w_->Doc().DibImage), before);
    EXPECT_FALSE(w_->Doc().ImageModified);
}

}  // namespace
}  // namespace tessoral::testing
