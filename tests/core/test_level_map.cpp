// SPDX-License-Identifier: GPL-3.0-or-later
// Point operations given by a table of levels: the table applied to every
// pixel and to no fill byte, on one thread and on bands of rows; and the
// quantization tables, against levels worked out by hand. Every vector form
// at several thread counts gives the plain loop's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "image/DibImage.h"
#include "ops/LevelMap.h"
#include "FormTest.h"
#include "support/HeldImage.h"

namespace tessoral {
namespace {

constexpr std::uint8_t kFill = 0xA5;

// A table no identity or constant could pass for: v becomes 3 v + 7 modulo 256.
LevelTable Scrambled() {
    LevelTable t{};
    for (int v = 0; v < 256; ++v) t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(3 * v + 7);
    return t;
}

TEST(LevelMap, EveryPixelTakesItsEntryAndTheFillBytesStay) {
    // 1 x 1, a row with three fill bytes, and one large enough (1 Mpixel
    // and more, rows with fill) for bands of rows on several threads.
    const int sizes[][2] = {{1, 1}, {5, 3}, {1027, 1031}};
    for (const auto& size : sizes) {
        const int w = size[0];
        const int h = size[1];
        DibImage image;
        const auto value = [w](int r, int c) { return static_cast<std::uint8_t>(r * w + c * 7 + r); };
        ASSERT_TRUE(testing::HoldGray8(image, w, h, value, kFill));
        const std::vector<std::uint8_t> before(image.Pixels.data(), image.Pixels.data() + image.Pixels.size());
        const LevelTable table = Scrambled();
        MapLevels(image, table);
        const std::size_t rl = image.RowLength();
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            const bool pixel = i % rl < static_cast<std::size_t>(w);
            const std::uint8_t want = pixel ? table[before[i]] : before[i];
            wrong += image.Pixels.data()[i] != want ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u) << w << " x " << h;
    }
}

class LevelMapForms : public testing::EveryForm {};
TESSORAL_EVERY_FORM(LevelMapForms);

// Every level through tables whose runs of 16 levels each differ (random,
// a permutation, one level everywhere but at 0, 255 and the runs' ends),
// on rows of widths about the vector widths, with and without fill bytes,
// and one image of 1 Mpixel and more: each pixel its entry, as the plain
// loop gives, and each fill byte kept.
TEST_P(LevelMapForms, GiveThePlainLoopsBytes) {
    std::mt19937 rng(19);
    std::vector<LevelTable> tables(3);
    for (auto& entry : tables[0]) entry = static_cast<std::uint8_t>(rng() >> 24);
    for (std::size_t v = 0; v < 256; ++v) tables[1][v] = static_cast<std::uint8_t>(v);
    std::shuffle(tables[1].begin(), tables[1].end(), rng);
    tables[2].fill(9);
    for (const std::size_t v : {0, 15, 16, 127, 128, 239, 240, 255}) tables[2][v] = static_cast<std::uint8_t>(200 + v % 50);
    const int sizes[][2] = {{1, 3}, {15, 4}, {16, 16}, {17, 5}, {31, 9}, {32, 8}, {33, 7}, {64, 4}, {71, 13},
                            {130, 11}, {1024, 1030}, {1027, 1031}};
    for (const auto& size : sizes) {
        const int w = size[0];
        const int h = size[1];
        for (std::size_t t = 0; t < tables.size(); ++t) {
            DibImage image;
            ASSERT_TRUE(testing::HoldGray8(
                image, w, h, [w](int r, int c) { return static_cast<std::uint8_t>(r * w * 5 + c * 3 + r); }, kFill));
            const std::vector<std::uint8_t> before(image.Pixels.data(), image.Pixels.data() + image.Pixels.size());
            MapLevels(image, tables[t]);
            const std::size_t rl = image.RowLength();
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < before.size(); ++i) {
                const bool pixel = i % rl < static_cast<std::size_t>(w);
                wrong += image.Pixels.data()[i] != (pixel ? tables[t][before[i]] : before[i]) ? 1 : 0;
            }
            EXPECT_EQ(wrong, 0u) << w << " x " << h << ", table " << t;
        }
    }
}

// Tables of two values, which go through a comparison instead of a
// lookup: thresholds at every kind of level (0, the middle, 254, and 255,
// where one value holds throughout), both ways round, and tables that are
// nearly a step (a third value at one end) and must be looked up.
TEST_P(LevelMapForms, StepTablesGiveThePlainLoopsBytes) {
    std::vector<LevelTable> tables;
    for (const int last : {0, 1, 100, 127, 128, 254, 255}) {
        for (const auto& [below, above] : {std::pair<int, int>{0, 255}, {255, 0}, {7, 200}}) {
            LevelTable t{};
            for (int v = 0; v < 256; ++v) t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v > last ? above : below);
            tables.push_back(t);
        }
    }
    LevelTable nearly{};
    for (int v = 0; v < 256; ++v) nearly[static_cast<std::size_t>(v)] = v > 90 ? 255 : 0;
    nearly[255] = 1;
    tables.push_back(nearly);
    nearly[255] = 255;
    nearly[0] = 3;
    tables.push_back(nearly);
    const int sizes[][2] = {{1, 2}, {31, 5}, {64, 4}, {129, 9}, {300, 301}};
    for (const auto& size : sizes) {
        const int w = size[0];
        const int h = size[1];
        for (std::size_t t = 0; t < tables.size(); ++t) {
            DibImage image;
            ASSERT_TRUE(testing::HoldGray8(
                image, w, h, [w](int r, int c) { return static_cast<std::uint8_t>(r * w * 5 + c * 3 + r); }, kFill));
            const std::vector<std::uint8_t> before(image.Pixels.data(), image.Pixels.data() + image.Pixels.size());
            MapLevels(image, tables[t]);
            const std::size_t rl = image.RowLength();
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < before.size(); ++i) {
                const bool pixel = i % rl < static_cast<std::size_t>(w);
                wrong += image.Pixels.data()[i] != (pixel ? tables[t][before[i]] : before[i]) ? 1 : 0;
            }
            EXPECT_EQ(wrong, 0u) << w << " x " << h << ", table " << t;
        }
    }
}

// Counting and mapping in one go, in each form at 1, 2 and 7 threads (on
// pieces of rows, however small): `levels` is called once, with the counts
// CountBytes gives, and every pixel takes its entry in the table it
// returns, fill bytes kept; a table of two values goes through the
// comparison. When `levels` throws, the exception comes out and no byte
// has changed.
TEST_P(LevelMapForms, CountAndMapGiveTheCountsAndTheTablesBytes) {
    // A table that any miscount changes, and a threshold at the mean level.
    const auto mixed = [](const LevelCounts& c) {
        LevelTable t{};
        for (std::size_t v = 0; v < 256; ++v) t[v] = static_cast<std::uint8_t>(c[v] * 31 + v * 7 + c[255 - v]);
        return t;
    };
    const auto atMean = [](const LevelCounts& c) {
        std::uint64_t n = 0, sum = 0;
        for (std::size_t v = 0; v < 256; ++v) n += c[v], sum += c[v] * v;
        LevelTable t{};
        for (std::size_t v = 0; v < 256; ++v) t[v] = v * n > sum ? 255 : 0;
        return t;
    };
    const int sizes[][2] = {{1, 1}, {5, 3}, {33, 2}, {130, 11}, {1027, 1031}, {4099, 300}};
    std::mt19937 rng(7);
    for (const auto& size : sizes) {
        const int w = size[0];
        const int h = size[1];
        DibImage image;
        ASSERT_TRUE(testing::HoldGray8(
            image, w, h, [&rng](int r, int) { return static_cast<std::uint8_t>(r % 3 == 0 ? rng() >> 24 : (rng() >> 28) + 100); },
            kFill));
        const std::vector<std::uint8_t> before(image.Pixels.data(), image.Pixels.data() + image.Pixels.size());
        const std::size_t rl = image.RowLength();
        const LevelCounts want = CountBytes(before.data(), static_cast<std::size_t>(w), static_cast<std::size_t>(h), rl);
        for (const bool step : {false, true}) {
            std::memcpy(image.Pixels.data(), before.data(), before.size());
            int calls = 0;
            LevelCounts seen{};
            LevelTable table{};
            CountAndMapLevels(image, [&](const LevelCounts& counts) {
                ++calls;
                seen = counts;
                table = step ? atMean(counts) : mixed(counts);
                return table;
            });
            EXPECT_EQ(calls, 1) << w << " x " << h;
            EXPECT_EQ(seen, want) << w << " x " << h;
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < before.size(); ++i) {
                const bool pixel = i % rl < static_cast<std::size_t>(w);
                wrong += image.Pixels.data()[i] != (pixel ? table[before[i]] : before[i]) ? 1 : 0;
            }
            EXPECT_EQ(wrong, 0u) << w << " x " << h << (step ? ", step" : ", table");
        }
        std::memcpy(image.Pixels.data(), before.data(), before.size());
        EXPECT_THROW(CountAndMapLevels(image, [](const LevelCounts&) -> LevelTable { throw std::runtime_error("no"); }),
                     std::runtime_error);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), image.Pixels.data())) << w << " x " << h;
    }
}

TEST(LevelMap, CountAndMapOfAnImageWithoutPixelsTakesNoCounts) {
    DibImage image;
    int calls = 0;
    CountAndMapLevels(image, [&calls](const LevelCounts& counts) {
        ++calls;
        EXPECT_EQ(counts, LevelCounts{});
        return Scrambled();
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(image.Pixels.empty());
}

TEST(LevelMap, AnImageWithoutPixelsIsLeftAlone) {
    DibImage image;
    MapLevels(image, Scrambled());
    EXPECT_TRUE(image.Pixels.empty());
}

TEST(QuantizeLevels, KeepsTheHighBitsAndSpreadsThemOverTheRange) {
    struct Case {
        int bits;
        std::vector<std::pair<int, int>> levels;  // (v, its new level)
    };
    const Case cases[] = {
        {1, {{0, 0}, {127, 0}, {128, 255}, {255, 255}}},
        {2, {{0, 0}, {63, 0}, {64, 85}, {128, 170}, {191, 170}, {192, 255}}},
        // 255 / 7 = 36.43: 36, 72.86, 109.29, 145.71, 182.14, 218.57, 255.
        {3, {{31, 0}, {32, 36}, {64, 73}, {96, 109}, {128, 146}, {160, 182}, {192, 219}, {224, 255}}},
        // 255 / 127 = 2.008: q = 64 gives 128.50, which rounds to 129.
        {7, {{0, 0}, {2, 2}, {126, 126}, {127, 126}, {128, 129}, {254, 255}}},
    };
    for (const auto& cs : cases) {
        const LevelTable t = QuantizeLevels(cs.bits);
        for (const auto& [v, want] : cs.levels) EXPECT_EQ(t[static_cast<std::size_t>(v)], want) << cs.bits << " bits, v " << v;
        // Exactly 2^bits levels, rising.
        std::vector<int> distinct;
        for (std::size_t v = 0; v < 256; ++v) {
            if (v > 0) {
                EXPECT_LE(t[v - 1], t[v]) << cs.bits << " bits, v " << v;
            }
            if (distinct.empty() || distinct.back() != t[v]) distinct.push_back(t[v]);
        }
        EXPECT_EQ(distinct.size(), std::size_t{1} << cs.bits) << cs.bits << " bits";
        EXPECT_EQ(distinct.front(), 0);
        EXPECT_EQ(distinct.back(), 255);
    }
}

}  // namespace
}  // namespace tessoral
