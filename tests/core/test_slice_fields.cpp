// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion and check of the four gray-level slicing texts.
#include <gtest/gtest.h>

#include <string>

#include "image/DibImage.h"
#include "ops/PointOps.h"
#include "ops/SliceFields.h"

namespace tessoral {
namespace {

// Checks how the typed slicing texts become numbers and how four of them together become settings
// or a refusal. SliceFieldValue converts one text and does not fail: unreadable text gives 0 and
// large numbers stop at a limit. CheckSliceFields takes start, end, inside and outside, and
// returns a check result with the four values. SliceCheckText and SliceCheckCaption turn that
// result into the words shown to the user.
TEST(SliceFieldValue, ConversionRule) {
    struct Case {
        const char* text;
        int value;
    };
    // Leading white space is skipped, one sign at most is taken, and digits are read up to the
    // first other character. So "12a" gives 12, "0x1" stops at the x with 0, and "--1" or "- 5"
    // gives 0 because no digit follows the sign. The limit matters for 65636: cut to 16 bits it
    // would be 100, a valid level, but held at 32767 it stays out of range.
    const Case cases[] = {
        {"", 0},
        {"0", 0},
        {"255", 255},
        {"999", 999},
        {"-99", -99},
        {"abc", 0},
        {"12a", 12},
        {"1 2", 1},
        {"  7", 7},
        {"\t\n5", 5},
        {"   ", 0},
        {"+7", 7},
        {"-1", -1},
        {"--1", 0},
        {"+-1", 0},
        {"- 5", 0},
        {" -0", 0},
        {"0x1", 0},
        {"007", 7},
        {"32767", 32767},
        {"-32768", -32768},
        // Longer strings than a dialog field holds stop at the 16-bit limits
        // instead of wrapping round into the range.
        {"32768", 32767},
        {"65636", 32767},
        {"99999999999999999999999", 32767},
        {"-99999999999999999999999", -32768},
        {"00000000000000000000100", 100},
    };
    for (const auto& c : cases) EXPECT_EQ(SliceFieldValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(CheckSliceFields, Outcomes) {
    struct Case {
        const char* start;
        const char* end;
        const char* inside;
        const char* outside;
        SliceCheck check;
        // The defaults let a row that expects a refusal end after its check; these numbers are
        // compared only for Ok.
        int s = 0, e = 0, in = 0, out = 0;  // when Ok
    };
    const SliceCheck ok = SliceCheck::Ok, outOfRange = SliceCheck::ValueOutOfRange,
                     endBelow = SliceCheck::EndBelowStart;
    // Blank means different things by field. In the outside field, nothing or only spaces gives
    // NoChangeLevel, while a tab is converted and gives 0. In the other three, an empty text is
    // refused but spaces convert to 0, so four single spaces give 0, 0, 0 and NoChangeLevel. Equal
    // start and end, as in 77 and 77, are accepted as a range of one level.
    const Case cases[] = {
        {"100", "150", "255", "", ok, 100, 150, 255, NoChangeLevel},
        {"100", "150", "255", " ", ok, 100, 150, 255, NoChangeLevel},
        {"100", "150", "255", "  ", ok, 100, 150, 255, NoChangeLevel},
        {"100", "150", "255", "   ", ok, 100, 150, 255, NoChangeLevel},
        {"100", "150", "255", "0", ok, 100, 150, 255, 0},
        {"100", "150", "255", " 0", ok, 100, 150, 255, 0},
        {"100", "150", "255", "abc", ok, 100, 150, 255, 0},
        {"100", "150", "255", "\t", ok, 100, 150, 255, 0},  // white space, but not a space
        {"77", "77", "3", "", ok, 77, 77, 3, NoChangeLevel},
        {"0", "255", "0", "255", ok, 0, 255, 0, 255},
        {"abc", "10", "1", "", ok, 0, 10, 1, NoChangeLevel},
        {"   ", "10", "1", "", ok, 0, 10, 1, NoChangeLevel},
        {" ", " ", " ", " ", ok, 0, 0, 0, NoChangeLevel},
        {"+5", "9x", "1", "", ok, 5, 9, 1, NoChangeLevel},
        // The end below the start.
        {"10", "5", "1", "", endBelow},
        {"1", "0", "1", "0", endBelow},
        {"abc", "-0", "1", "", ok, 0, 0, 1, NoChangeLevel},
        // An empty required field or a value outside 0 to 255.
        {"", "10", "1", "", outOfRange},
        {"1", "", "1", "", outOfRange},
        {"1", "10", "", "", outOfRange},
        {"1", "300", "1", "", outOfRange},
        {"256", "300", "1", "", outOfRange},
        {"-1", "10", "1", "", outOfRange},
        {"1", "10", "-1", "", outOfRange},
        {"1", "10", "1", "-1", outOfRange},
        {"1", "10", "1", "256", outOfRange},
        {"1", "10", "999", "", outOfRange},
        // A value out of range is reported before a range that ends below its start.
        {"10", "5", "300", "", outOfRange},
        {"300", "5", "1", "", outOfRange},
        // Long strings stay out of range.
        {"1", "65636", "1", "", outOfRange},
        {"1", "10", "1", "99999999999999999999", outOfRange},
    };
    for (const auto& c : cases) {
        const SliceSettings got = CheckSliceFields(c.start, c.end, c.inside, c.outside);
        // The quotes make blank and tab fields visible in a failure message. The first piece must
        // be a std::string, since two plain literals cannot be joined with +.
        const std::string where = std::string("\"") + c.start + "\" \"" + c.end + "\" \"" + c.inside + "\" \"" +
                                  c.outside + "\"";
        EXPECT_EQ(got.check, c.check) << where;
        // A wrong check has already been reported above, so the values are compared only when both
        // sides are Ok.
        if (c.check == ok && got.check == ok) {
            EXPECT_EQ(got.start, c.s) << where;
            EXPECT_EQ(got.end, c.e) << where;
            EXPECT_EQ(got.inside, c.in) << where;
            EXPECT_EQ(got.outside, c.out) << where;
        }
    }
}

// EXPECT_STREQ compares characters, not pointers. For Ok the text must be an empty string, as a
// null pointer would fail the comparison.
TEST(CheckSliceFields, MessagesAndCaptions) {
    EXPECT_STREQ(SliceCheckText(SliceCheck::ValueOutOfRange),
                 "Please enter values between 0 to 255.\nThe Non-sliced range map level box may be left blank.");
    EXPECT_STREQ(SliceCheckCaption(SliceCheck::ValueOutOfRange), "Value out of range.");
    EXPECT_STREQ(SliceCheckText(SliceCheck::EndBelowStart),
                 "Please enter a value for slice range end which is not below the slice range start.");
    EXPECT_STREQ(SliceCheckCaption(SliceCheck::EndBelowStart), "Range limits");
    EXPECT_STREQ(SliceCheckText(SliceCheck::Ok), "");
}

}  // namespace
}  // namespace tessoral
