// SPDX-License-Identifier: GPL-3.0-or-later
// Negate, MaskBitplane and SliceGrayLevels: each checked on every pixel
// value against the rule for one value, in every vector form, on rows with
// and without fill bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "image/ByteOrder.h"
#include "image/DibImage.h"
#include "core/FormTest.h"
#include "ops/PointOps.h"
#include "support/HeldImage.h"

namespace tessoral {
namespace {

using testing::EveryForm;
using testing::FormFixture;

constexpr std::uint8_t kFillSentinel = 0xA5;

// An 8-bit, 256-colour image whose pixels run through the values 0 to 255
// over and over (starting at `offset`), with every fill byte kFillSentinel.
void MakeRamp(DibImage& image, int width, int height, int offset = 0) {
    const auto ramp = [=](int r, int c) { return static_cast<std::uint8_t>(offset + r * width + c); };
    ASSERT_TRUE(testing::HoldGray8(image, width, height, ramp, kFillSentinel));
}

std::vector<std::uint8_t> Bytes(const DibImage& image) {
    return {image.Pixels.data(), image.Pixels.data() + image.Pixels.size()};
}

// What the operation must have made of `before`: `rule` applied to each of
// the Width x Height pixels, the fill bytes as they were.
std::vector<std::uint8_t> Expected(const DibImage& image, const std::vector<std::uint8_t>& before,
                                   const std::function<int(int)>& rule) {
    std::vector<std::uint8_t> want = before;
    const std::size_t rl = image.RowLength();
    for (int r = 0; r < image.Height; ++r)
        for (int c = 0; c < image.Width; ++c) want[r * rl + c] = static_cast<std::uint8_t>(rule(want[r * rl + c]));
    return want;
}

using PointOps = EveryForm;
TESSORAL_EVERY_FORM(PointOps);

struct Case {
    std::string name;
    std::function<void(DibImage&)> run;
    std::function<int(int)> rule;  // the new value of one pixel value
};

std::vector<Case> Cases() {
    const auto slice = [](std::int16_t s, std::int16_t e, std::int16_t in, std::int16_t out) {
        return [=](DibImage& im) { SliceGrayLevels(im, s, e, in, out); };
    };
    const auto mask = [](std::uint16_t m) {
        return [=](DibImage& im) { MaskBitplane(im, m); };
    };
    return {
        {"negate", [](DibImage& im) { Negate(im); }, [](int v) { return 255 - v; }},
        {"negate with MaxLevel 15",
         [](DibImage& im) {
             im.ColourCount = 16;  // MaxLevel is ColourCount - 1
             Negate(im);
         },
         [](int v) { return (15 - v) & 0xFF; }},
        {"plane 1", mask(1), [](int v) { return v % 2 == 1 ? 255 : 0; }},
        {"plane 128", mask(128), [](int v) { return v >= 128 ? 255 : 0; }},
        {"planes 4 and 32", mask(36), [](int v) { return (v & 36) != 0 ? 255 : 0; }},
        {"only the low 8 bits of the mask", mask(0x100), [](int) { return 0; }},
        {"mask 0x1FF", mask(0x1FF), [](int v) { return v != 0 ? 255 : 0; }},
        {"slice 100-150 to 255, outside unchanged", slice(100, 150, 255, NoChangeLevel),
         [](int v) { return v >= 100 && v <= 150 ? 255 : v; }},
        {"slice 100-150 to 255, outside 0", slice(100, 150, 255, 0),
         [](int v) { return v >= 100 && v <= 150 ? 255 : 0; }},
        {"slice of one value", slice(77, 77, 3, NoChangeLevel), [](int v) { return v == 77 ? 3 : v; }},
        {"slice of one value, outside 200", slice(77, 77, 3, 200), [](int v) { return v == 77 ? 3 : 200; }},
        {"slice 0-255", slice(0, 255, 9, 1), [](int) { return 9; }},
        {"slice 0-0", slice(0, 0, 255, NoChangeLevel), [](int v) { return v == 0 ? 255 : v; }},
        {"slice 255-255", slice(255, 255, 0, 128), [](int v) { return v == 255 ? 0 : 128; }},
        {"low 8 bits of the levels", slice(10, 20, 256 + 7, -1), [](int v) { return v >= 10 && v <= 20 ? 7 : 255; }},
        {"range reaching below 0", slice(-50, 5, 99, NoChangeLevel), [](int v) { return v <= 5 ? 99 : v; }},
        {"range reaching above 255", slice(250, 999, 1, 2), [](int v) { return v >= 250 ? 1 : 2; }},
        {"range above every value", slice(300, 400, 1, 2), [](int) { return 2; }},
        {"range above every value, outside unchanged", slice(300, 400, 1, NoChangeLevel), [](int v) { return v; }},
        {"range ending below its start", slice(50, 40, 1, 2), [](int) { return 2; }},
        {"outside 9998 is a level", slice(0, 9, 1, 9998), [](int v) { return v <= 9 ? 1 : (9998 & 0xFF); }},
    };
}

TEST_P(PointOps, EveryPixelValueFollowsTheRule) {
    struct Size {
        int w, h;
    };
    // Rows with fill bytes (250 wide: 2 of them), rows without, one long row,
    // and widths that leave vector tails of many lengths.
    const Size sizes[] = {{250, 3}, {256, 2}, {1, 1}, {3, 7}, {31, 5}, {64, 4}, {129, 3}, {1000, 1}, {97, 11}};
    for (const auto& cs : Cases()) {
        for (const auto& size : sizes) {
            for (int offset : {0, 100}) {
                DibImage image;
                MakeRamp(image, size.w, size.h, offset);
                const auto before = Bytes(image);
                cs.run(image);
                EXPECT_EQ(Bytes(image), Expected(image, before, cs.rule))
                    << cs.name << " on " << size.w << " x " << size.h << " from " << offset;
            }
        }
    }
}

TEST_P(PointOps, NegateTurnsTheSpecimenValues) {
    DibImage image;
    MakeRamp(image, 3, 1);
    image.Pixels.data()[0] = 0;
    image.Pixels.data()[1] = 255;
    image.Pixels.data()[2] = 100;
    Negate(image);
    EXPECT_EQ(image.Pixels.data()[0], 255);
    EXPECT_EQ(image.Pixels.data()[1], 0);
    EXPECT_EQ(image.Pixels.data()[2], 155);
    EXPECT_EQ(image.Pixels.data()[3], kFillSentinel);
}

TEST_P(PointOps, NegatingTwiceRestoresEveryPixel) {
    std::mt19937 rng(3);
    DibImage image;
    MakeRamp(image, 250, 37);
    const std::size_t rl = image.RowLength();
    for (int r = 0; r < 37; ++r)
        for (int c = 0; c < 250; ++c) image.Pixels.data()[r * rl + c] = static_cast<std::uint8_t>(rng());
    const auto before = Bytes(image);
    Negate(image);
    EXPECT_NE(Bytes(image), before);
    Negate(image);
    EXPECT_EQ(Bytes(image), before);
}

// The top row of a 250-wide image, the last pixels before the fill bytes
// included, is changed like every other; the two fill bytes are not.
TEST_P(PointOps, TopRowOfAnImageWithFillBytes) {
    for (const auto& cs : Cases()) {
        DibImage image;
        MakeRamp(image, 250, 4);
        const auto before = Bytes(image);
        cs.run(image);
        const std::size_t top = 3 * image.RowLength();
        for (int c = 0; c < 250; ++c)
            ASSERT_EQ(image.Pixels.data()[top + c], cs.rule(before[top + c])) << cs.name << " col " << c;
        EXPECT_EQ(image.Pixels.data()[top + 250], kFillSentinel) << cs.name;
        EXPECT_EQ(image.Pixels.data()[top + 251], kFillSentinel) << cs.name;
    }
}

using PointOpsForms = FormFixture;

TEST_F(PointOpsForms, BothFormsGiveTheSameBytes) {
    if (!cpu::ProcessorHasAvx2()) GTEST_SKIP() << "one form only";
    std::mt19937 rng(17);
    for (const auto& cs : Cases()) {
        DibImage a, b;
        MakeRamp(a, 1001, 13);
        MakeRamp(b, 1001, 13);
        for (std::size_t i = 0; i < a.Pixels.size(); ++i) a.Pixels.data()[i] = b.Pixels.data()[i] =
            static_cast<std::uint8_t>(rng());
        ASSERT_TRUE(Force(cpu::VectorForm::Baseline));
        cs.run(a);
        ASSERT_TRUE(Force(cpu::VectorForm::Avx2));
        cs.run(b);
        EXPECT_EQ(Bytes(a), Bytes(b)) << cs.name;
    }
}

TEST(PointOpsEmpty, AnImageWithoutPixelsIsLeftAlone) {
    DibImage image;  // no bitmap at all
    Negate(image);
    MaskBitplane(image, 1);
    SliceGrayLevels(image, 0, 255, 1, 2);
    EXPECT_TRUE(image.Pixels.empty());
}

}  // namespace
}  // namespace tessoral
