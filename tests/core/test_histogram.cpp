// SPDX-License-Identifier: GPL-3.0-or-later
// The histogram against a plain count of every pixel, for every depth the
// program holds, and the figures drawn from it on literal cases.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "image/DibImage.h"
#include "ops/Histogram.h"
#include "FormTest.h"
#include "ops/Luma.h"
#include "parallel/Threads.h"
#include "support/BmpBuilder.h"
#include "support/HeldImage.h"

namespace tessoral {
namespace {

using testing::BmpBuilder;

std::unique_ptr<DibImage> Load(const BmpBuilder& builder) {
    const testing::Bytes file = builder.Build();
    auto image = std::make_unique<DibImage>();
    EXPECT_TRUE(image->LoadFromMemory(file.data(), file.size()));
    return image;
}

// Every channel counted pixel by pixel through PixelOf and ColourOf.
ImageHistograms PlainCount(const DibImage& image) {
    ImageHistograms h;
    h.HasValues = image.BitsPerPixel() != 24;
    for (int y = 0; y < image.Height; ++y) {
        for (int x = 0; x < image.Width; ++x) {
            std::uint32_t rgb = 0;
            if (h.HasValues) {
                const std::uint32_t v = testing::PixelOf(image, x, y);
                ++h.Value[v];
                if (static_cast<std::int32_t>(v) < image.ColourCount) rgb = image.ColourRgb(static_cast<std::int32_t>(v));
            } else {
                rgb = testing::PixelOf(image, x, y);
            }
            const auto r = static_cast<std::uint8_t>(rgb >> 16);
            const auto g = static_cast<std::uint8_t>(rgb >> 8);
            const auto b = static_cast<std::uint8_t>(rgb);
            ++h.Red[r];
            ++h.Green[g];
            ++h.Blue[b];
            ++h.Luma[Luma(r, g, b)];
        }
    }
    return h;
}

void ExpectSameCounts(const ImageHistograms& got, const ImageHistograms& want) {
    EXPECT_EQ(got.HasValues, want.HasValues);
    EXPECT_EQ(got.Value, want.Value);
    EXPECT_EQ(got.Luma, want.Luma);
    EXPECT_EQ(got.Red, want.Red);
    EXPECT_EQ(got.Green, want.Green);
    EXPECT_EQ(got.Blue, want.Blue);
}

struct Shape {
    int width;
    int height;
    unsigned bits;
};

// Each shape counted on 1, 2 and 7 threads, the rows split at every size:
// the bands' counts must add up to the same totals however the rows fall.
class HistogramShapes : public testing::FormFixture, public ::testing::WithParamInterface<std::tuple<Shape, int>> {
protected:
    void SetUp() override { threads::Override(std::get<1>(GetParam()), true); }
};

// Odd widths leave fill bytes (and, at 1 and 4 bits, part of a byte) at the
// end of every row; none of them may be counted. The colour table is not a
// gray ramp, so that the colour channels differ from the values.
TEST_P(HistogramShapes, CountsEveryPixelAndNoFill) {
    const Shape s = std::get<0>(GetParam());
    std::mt19937 rng(s.width * 131 + s.height + s.bits);
    const std::uint32_t levels = s.bits == 24 ? 0x1000000u : 1u << s.bits;
    BmpBuilder builder(s.width, s.height, s.bits);
    builder.Pixels([&rng, levels](int, int) { return static_cast<std::uint32_t>(rng() % levels); });
    builder.Colours([](std::uint32_t i) { return (i * 37 % 256) << 16 | (i * 91 % 256) << 8 | (255 - i); });
    DibImage& image = *Load(builder).release();
    const std::unique_ptr<DibImage> owner(&image);
    // Fill bytes set to a value the pixels rarely have, to show if they are counted.
    const std::size_t rl = image.RowLength();
    const std::size_t used = (static_cast<std::size_t>(s.width) * s.bits + 7) / 8;
    for (int r = 0; r < s.height; ++r) {
        for (std::size_t c = used; c < rl; ++c) image.Pixels.data()[r * rl + c] = 0xFF;
    }
    ImageHistograms got;
    ASSERT_TRUE(ComputeHistograms(image, got));
    ExpectSameCounts(got, PlainCount(image));
}

INSTANTIATE_TEST_SUITE_P(Depths, HistogramShapes,
                         ::testing::Combine(::testing::Values(Shape{1, 1, 8}, Shape{37, 23, 8}, Shape{256, 5, 8},
                                                              Shape{33, 9, 1}, Shape{7, 3, 1}, Shape{19, 11, 4},
                                                              Shape{8, 2, 4}, Shape{21, 13, 24}, Shape{1, 3, 24}),
                                            ::testing::Values(1, 2, 7)),
                         [](const auto& info) {
                             const Shape& s = std::get<0>(info.param);
                             return std::to_string(s.width) + "x" + std::to_string(s.height) + "_" +
                                    std::to_string(s.bits) + "bit_Threads" + std::to_string(std::get<1>(info.param));
                         });

// Large enough to be split over several threads, with fill bytes; and the
// same without fill, where the rows are counted as one run.
TEST(Histogram, LargeImagesCountTheSameAsAPlainLoop) {
    for (const int width : {4099, 4096}) {
        DibImage image;
        std::mt19937 rng(width);
        ASSERT_TRUE(testing::HoldGray8(
            image, width, 2100, [&rng](int, int) { return static_cast<std::uint8_t>(rng() >> 24); }, 0xFF));
        LevelCounts want{};
        for (int r = 0; r < image.Height; ++r) {
            for (int c = 0; c < width; ++c) ++want[image.Pixels.data()[r * image.RowLength() + c]];
        }
        ImageHistograms got;
        ASSERT_TRUE(ComputeHistograms(image, got));
        EXPECT_EQ(got.Value, want) << width;
    }
}

// The lowest and highest byte, on 1, 2 and 7 threads splitting at every
// size: narrow levels in the middle of a row, at its last byte, in a short
// tail past the last whole vector, with fill bytes outside the range that
// must not count, and on rows without fill.
TEST(ByteRange, FindsTheExtremesWhereverTheyAre) {
    const struct {
        int width, height, row, col;
    } cases[] = {{1, 1, 0, 0}, {63, 3, 2, 62}, {64, 2, 1, 63}, {65, 4, 3, 64}, {200, 9, 0, 199}, {4096, 5, 4, 4095},
                 {37, 11, 5, 17}};
    for (const int threads : {1, 2, 7}) {
        threads::Override(threads, true);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " on " + std::to_string(threads));
            DibImage image;
            std::mt19937 rng(static_cast<unsigned>(c.width * 7 + c.height));
            ASSERT_TRUE(testing::HoldGray8(
                image, c.width, c.height,
                [&](int y, int x) {
                    if (x == c.col && y == c.row) return std::uint8_t{3};
                    if (x == 0 && y == 0 && (c.width > 1 || c.height > 1)) return std::uint8_t{201};
                    return static_cast<std::uint8_t>(40 + rng() % 100);
                },
                0x00));
            int low = -1, high = -1;
            ASSERT_TRUE(ByteRange(image.Pixels.data(), static_cast<std::size_t>(c.width),
                                  static_cast<std::size_t>(c.height), image.RowLength(), low, high));
            EXPECT_EQ(low, 3);
            EXPECT_EQ(high, c.width * c.height > 1 ? 201 : 3);
        }
    }
    threads::Override(0, false);
    int low = 7, high = 9;
    const std::uint8_t none[1] = {0};
    EXPECT_FALSE(ByteRange(none, 0, 4, 4, low, high));
    EXPECT_EQ(low, 7);
    EXPECT_EQ(high, 9);
}

TEST(Histogram, FlatImageHasOneLevel) {
    DibImage image;
    ASSERT_TRUE(testing::HoldGray8(image, 1001, 1003, [](int, int) { return std::uint8_t{128}; }, 0));
    ImageHistograms got;
    ASSERT_TRUE(ComputeHistograms(image, got));
    EXPECT_EQ(got.Value[128], 1001u * 1003u);
    EXPECT_EQ(Figures(got.Value).DistinctLevels, 1);
}

TEST(Histogram, ChannelShownFirst) {
    EXPECT_EQ([] {
        ImageHistograms h;
        ComputeHistograms(*Load(BmpBuilder(4, 4, 8)), h);
        return h.DefaultChannel;
    }(), HistogramChannel::Value);
    for (const unsigned bits : {1u, 4u, 24u}) {
        ImageHistograms h;
        ASSERT_TRUE(ComputeHistograms(*Load(BmpBuilder(4, 4, bits)), h));
        EXPECT_EQ(h.DefaultChannel, HistogramChannel::Luma) << bits;
    }
    // 8 bits with a 16-entry table: the values are not gray levels.
    ImageHistograms h;
    ASSERT_TRUE(ComputeHistograms(*Load(BmpBuilder(4, 4, 8).ColoursUsed(16).Pixels([](int, int) { return 3u; })), h));
    EXPECT_EQ(h.DefaultChannel, HistogramChannel::Luma);
}

TEST(Histogram, IndexBeyondTheTableCountsAsBlack) {
    const std::unique_ptr<DibImage> held = Load(BmpBuilder(2, 1, 8).ColoursUsed(4).Colours([](std::uint32_t) { return 0xFFFFFFu; }).Pixels(
        [](int x, int) { return x == 0 ? 2u : 200u; }));
    ImageHistograms h;
    ASSERT_TRUE(ComputeHistograms(*held, h));
    EXPECT_EQ(h.Value[2], 1u);
    EXPECT_EQ(h.Value[200], 1u);
    EXPECT_EQ(h.Luma[255], 1u);
    EXPECT_EQ(h.Luma[0], 1u);
}

TEST(Histogram, NoImageCountsNothing) {
    DibImage image;
    ImageHistograms h;
    EXPECT_FALSE(ComputeHistograms(image, h));
    EXPECT_EQ(Figures(h.Luma).PixelCount, 0u);
}

LevelCounts Counts(std::initializer_list<std::pair<int, std::uint64_t>> levels) {
    LevelCounts c{};
    for (const auto& [level, n] : levels) c[static_cast<std::size_t>(level)] = n;
    return c;
}

TEST(HistogramFigures, Table) {
    struct Case {
        const char* name;
        LevelCounts counts;
        std::uint64_t pixels;
        int minimum, maximum;
        double mean, deviation, median;
        int distinct;
    };
    const Case cases[] = {
        {"one pixel", Counts({{77, 1}}), 1, 77, 77, 77, 0, 77, 1},
        {"two levels, even count: median between them", Counts({{10, 1}, {20, 1}}), 2, 10, 20, 15, 5, 15, 2},
        {"odd count", Counts({{0, 2}, {255, 1}}), 3, 0, 255, 85, std::sqrt(2.0 * 85 * 85 + 170.0 * 170) / std::sqrt(3.0),
         0, 2},
        {"even count, middle pair on one level", Counts({{1, 1}, {2, 2}, {9, 1}}), 4, 1, 9, 3.5,
         std::sqrt((6.25 + 2 * 2.25 + 30.25) / 4), 2, 3},
        {"every level once", [] {
             LevelCounts c;
             c.fill(1);
             return c;
         }(), 256, 0, 255, 127.5, std::sqrt((256.0 * 256 - 1) / 12), 127.5, 256},
        {"nothing", LevelCounts{}, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const HistogramFigures f = Figures(c.counts);
        EXPECT_EQ(f.PixelCount, c.pixels) << c.name;
        EXPECT_EQ(f.Minimum, c.minimum) << c.name;
        EXPECT_EQ(f.Maximum, c.maximum) << c.name;
        EXPECT_DOUBLE_EQ(f.Mean, c.mean) << c.name;
        EXPECT_NEAR(f.StandardDeviation, c.deviation, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(f.Median, c.median) << c.name;
        EXPECT_EQ(f.DistinctLevels, c.distinct) << c.name;
    }
}

TEST(HistogramFigures, Text) {
    EXPECT_EQ(FiguresText(Figures(Counts({{10, 1}, {21, 1}}))),
              "pixels 2\nminimum 10\nmaximum 21\nmean 15.500\ndeviation 5.500\nmedian 15.5\ndistinct 2\n");
    EXPECT_EQ(MedianText(3.0), "3");
    EXPECT_EQ(MedianText(127.5), "127.5");
}

}  // namespace
}  // namespace tessoral
