// SPDX-License-Identifier: GPL-3.0-or-later
// Contrast-limited adaptive equalization: flat and two-level images whose
// tables are worked out by hand (the clip limit from the tile's area, the
// excess spread, the extension by a whole tile where a side divides, the
// rounding of halves to even), one tile as a clipped global equalization,
// and the plain loop's bytes in every vector form on one thread and on
// several, with the fill bytes kept.
// OpenCV's own bytes are compared in tests/ops/clahe_interop.py.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/DibImage.h"
#include "ops/Clahe.h"
#include "FormTest.h"
#include "parallel/Cpu.h"
#include "support/HeldImage.h"

namespace tessoral {
namespace {

constexpr std::uint8_t kFill = 0xA5;

// How many of the Width x Height pixels are not `want(row, column)`.
template <class Want>
std::size_t Wrong(const DibImage& image, Want want) {
    std::size_t wrong = 0;
    const std::size_t rl = image.RowLength();
    for (int r = 0; r < image.Height; ++r) {
        for (int c = 0; c < image.Width; ++c) {
            wrong += image.Pixels.data()[static_cast<std::size_t>(r) * rl + static_cast<std::size_t>(c)] != want(r, c)
                         ? 1
                         : 0;
        }
    }
    return wrong;
}

TEST(Clahe, AFlatImageTakesItsTilesCommonLevel) {
    struct Case {
        int width, height, tiles;
        double clip;
        int level;
    };
    const Case cases[] = {
        // 8 x 8 tiles, limit floor(40 * 64 / 256) = 10; the other 54 counts
        // go one each to levels 0, 4, ..., 212: 10 + 20 counts up to 77,
        // 30 * 255 / 64 = 119.5 gives 120.
        {64, 64, 8, 40, 120},
        // No limit: every count is at 77, so it maps to 255.
        {64, 64, 8, 0, 255},
        // 100 rows extend to 104, and so the 200 columns, though they divide,
        // to 208: tiles of 26 x 13 = 338, limit 1, the 337 over it 1 on every
        // level and 81 more on 0, 3, ..., 240: 78 + 1 + 26 = 105 up to 77,
        // 105 * 255 / 338 = 79.2.
        {200, 100, 8, 1, 79},
        // 3 x 5 extends to 6 x 6: tiles of 2 x 2, limit 1, the three counts
        // over it on levels 0, 85 and 170: 2 * 255 / 4 = 127.5, to even 128.
        {3, 5, 3, 1, 128},
        // One pixel in a tile of its own: all of it at or below 77.
        {1, 1, 8, 40, 255},
    };
    for (const Case& cs : cases) {
        DibImage image;
        ASSERT_TRUE(testing::HoldGray8(image, cs.width, cs.height, [](int, int) { return 77; }, kFill));
        Clahe(image, cs.tiles, cs.clip);
        EXPECT_EQ(Wrong(image, [&](int, int) { return cs.level; }), 0u)
            << cs.width << " x " << cs.height << ", tiles " << cs.tiles << ", clip " << cs.clip << ": "
            << int{image.Pixels.data()[0]};
    }
}

TEST(Clahe, OneTileIsAClippedGlobalEqualization) {
    // 16 x 16, the left half at 50 and the right at 200: 128 counts each of
    // a tile of 256.
    struct Case {
        double clip;
        int dark, light;
    };
    const Case cases[] = {
        // No limit: 128 * 255 / 256 = 127.5, rounded to even 128.
        {0, 128, 255},
        // Limit 1: the 254 counts over it one each on levels 0 to 253:
        // 51 + 1 = 52 up to 50 (51.8), 201 + 2 = 203 up to 200 (202.2).
        {1, 52, 202},
        // Limit 40: the 176 over it on levels 0 to 175: 51 + 40 = 91 up to
        // 50 (90.6), and all 256 up to 200.
        {40, 91, 255},
    };
    for (const Case& cs : cases) {
        DibImage image;
        ASSERT_TRUE(testing::HoldGray8(image, 16, 16, [](int, int c) { return c < 8 ? 50 : 200; }, kFill));
        Clahe(image, 1, cs.clip);
        EXPECT_EQ(Wrong(image, [&](int, int c) { return c < 8 ? cs.dark : cs.light; }), 0u) << "clip " << cs.clip;
    }
}

class ClaheForms : public testing::EveryForm {};
TESSORAL_EVERY_FORM(ClaheForms);

// Each vector form on 1, 2 and 7 threads gives the bytes of the plain loop
// on one, and keeps the fill bytes: sizes that do and do not divide, rows
// of widths about the vectors' and with fill bytes, images large enough to
// be cut into bands.
TEST_P(ClaheForms, GiveThePlainLoopsBytesAndKeepTheFillBytes) {
    struct Case {
        int width, height, tiles;
        double clip;
    };
    const Case cases[] = {{1501, 1203, 8, 2},   {1280, 1024, 8, 40}, {1111, 1300, 11, 0}, {1030, 1030, 1, 3},
                          {13, 9, 2, 1},        {7, 7, 8, 40},       {4, 1, 3, 0},        {33, 17, 5, 0.5}};
    for (const Case& cs : cases) {
        const auto value = [](int r, int c) {
            return static_cast<std::uint8_t>((r / 3 * 5 + c * c / 97 + r * c / 71) & 0xFF);
        };
        DibImage plain, image;
        ASSERT_TRUE(testing::HoldGray8(plain, cs.width, cs.height, value, kFill));
        ASSERT_TRUE(testing::HoldGray8(image, cs.width, cs.height, value, kFill));
        ASSERT_TRUE(Force(cpu::VectorForm::Scalar, 1));
        Clahe(plain, cs.tiles, cs.clip);
        ASSERT_TRUE(Force(GetParam().form, GetParam().threads));
        Clahe(image, cs.tiles, cs.clip);
        const std::size_t rl = image.RowLength();
        std::size_t differ = 0, fill = 0;
        for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
            differ += image.Pixels.data()[i] != plain.Pixels.data()[i] ? 1 : 0;
            fill += i % rl >= static_cast<std::size_t>(cs.width) && image.Pixels.data()[i] != kFill ? 1 : 0;
        }
        const std::string what = std::to_string(cs.width) + " x " + std::to_string(cs.height);
        EXPECT_EQ(differ, 0u) << what;
        EXPECT_EQ(fill, 0u) << what;
        // Not left as it was: the image has many levels per tile.
        EXPECT_GT(Wrong(image, value), static_cast<std::size_t>(cs.width) * static_cast<std::size_t>(cs.height) / 2)
            << what;
    }
}

TEST(Clahe, AnImageWithoutPixelsIsLeftAlone) {
    DibImage image;
    Clahe(image, 8, 40);
    EXPECT_TRUE(image.Pixels.empty());
}

}  // namespace
}  // namespace tessoral
