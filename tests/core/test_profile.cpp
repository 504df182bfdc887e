// SPDX-License-Identifier: GPL-3.0-or-later
// The line profile's samples: how many, where, and the values read with
// nearest and bilinear sampling, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "support/BmpBuilder.h"
#include "view/Profile.h"

namespace tessoral {
namespace {

using namespace tessoral::testing;

// 8-bit gray, 64 x 48; the value at (x, row from the top) is x + 3 * row
// (modulo 256).
constexpr int kW = 64, kH = 48;
std::uint32_t Level(int x, int fromTop) { return static_cast<std::uint32_t>((x + 3 * fromTop) % 256); }

void Gray(DibImage& image) {
    const Bytes file = BmpBuilder(kW, kH, 8).Pixels([](int x, int y) { return Level(x, kH - 1 - y); }).Build();
    ASSERT_TRUE(image.LoadFromMemory(file.data(), file.size()));
}

TEST(Profile, AHorizontalLineGivesTheRowsPixels) {
    DibImage image;
    Gray(image);
    const auto samples = SampleProfile(image, {10, 20}, {60, 20}, ProfileSampling::Nearest);
    ASSERT_EQ(samples.size(), 51u);
    for (int i = 0; i <= 50; ++i) {
        EXPECT_EQ(samples[static_cast<std::size_t>(i)].distance, i);
        EXPECT_EQ(samples[static_cast<std::size_t>(i)].value, Level(10 + i, 20));
    }
    // Backwards, the same pixels in the other order.
    const auto back = SampleProfile(image, {60, 20}, {10, 20}, ProfileSampling::Bilinear);
    ASSERT_EQ(back.size(), 51u);
    EXPECT_EQ(back.front().value, Level(60, 20));
    EXPECT_EQ(back.back().value, Level(10, 20));
}

TEST(Profile, StepsFollowTheLongerExtent) {
    DibImage image;
    Gray(image);
    const struct {
        ProfilePoint from, to;
        std::size_t count;
    } cases[] = {{{5, 5}, {5, 5}, 1}, {{0, 0}, {3, 40}, 41}, {{63, 47}, {0, 0}, 64}, {{2, 9}, {12, 4}, 11}};
    for (const auto& c : cases) {
        const auto samples = SampleProfile(image, c.from, c.to, ProfileSampling::Nearest);
        ASSERT_EQ(samples.size(), c.count);
        EXPECT_EQ(samples.front().value, Level(c.from.x, c.from.y));
        EXPECT_EQ(samples.back().value, Level(c.to.x, c.to.y));
        const double length = std::hypot(c.to.x - c.from.x, c.to.y - c.from.y);
        EXPECT_DOUBLE_EQ(samples.back().distance, length);
    }
}

TEST(Profile, NearestRoundsAndBilinearWeighsTheFourAround) {
    DibImage image;
    Gray(image);
    // From (0, 0) to (3, 6): points (0.5 i, i) for i = 0..6.
    const auto nearest = SampleProfile(image, {0, 0}, {3, 6}, ProfileSampling::Nearest);
    const auto bilinear = SampleProfile(image, {0, 0}, {3, 6}, ProfileSampling::Bilinear);
    ASSERT_EQ(nearest.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        const double x = 0.5 * i;
        // Half rounds up: x = 0.5 reads column 1.
        EXPECT_EQ(nearest[static_cast<std::size_t>(i)].value, Level(static_cast<int>(std::floor(x + 0.5)), i));
        // The image is linear in x and y, so bilinear gives the plane exactly.
        EXPECT_DOUBLE_EQ(bilinear[static_cast<std::size_t>(i)].value, x + 3 * i);
    }
    // At the last column the neighbour beyond the image is the edge pixel.
    const auto edge = SampleProfile(image, {63, 0}, {63, 2}, ProfileSampling::Bilinear);
    EXPECT_EQ(edge[1].value, Level(63, 1));
}

TEST(Profile, ColourAndPaletteValues) {
    // 24 bits: the luma of the colour; a palette: the index stored.
    const Bytes colour = BmpBuilder(4, 1, 24).Pixels([](int x, int) { return x == 0 ? 0xFF0000u : 0x00FF00u; }).Build();
    DibImage image;
    ASSERT_TRUE(image.LoadFromMemory(colour.data(), colour.size()));
    const auto samples = SampleProfile(image, {0, 0}, {1, 0}, ProfileSampling::Nearest);
    EXPECT_EQ(samples[0].value, 76);
    EXPECT_EQ(samples[1].value, 150);
    const Bytes palette = BmpBuilder(4, 1, 4).Pixels([](int x, int) { return static_cast<std::uint32_t>(x * 5); }).Build();
    ASSERT_TRUE(image.LoadFromMemory(palette.data(), palette.size()));
    EXPECT_EQ(SampleProfile(image, {3, 0}, {3, 0}, ProfileSampling::Nearest)[0].value, 15);
}

TEST(Profile, TextHasOneLinePerSample) {
    EXPECT_EQ(ProfileText({{0, 12}, {1.41421356, 12.5}, {2.8284, 7.0004}, {3, 255}}),
              "0 12\n1.414 12.5\n2.828 7\n3 255\n");
    EXPECT_EQ(ProfileNumber(-0.0001), "0");
    EXPECT_EQ(ProfileNumber(0.1), "0.1");
}

}  // namespace
}  // namespace tessoral
