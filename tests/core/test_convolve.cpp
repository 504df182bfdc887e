// SPDX-License-Identifier: GPL-3.0-or-later
// Convolve3x3 against a plain per-pixel transcription of the filter, on
// literal cases and on seeded random images, in every vector form.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/ByteOrder.h"
#include "image/DibImage.h"
#include "ops/Convolve3x3.h"
#include "ops/Kernels.h"
#include "core/FormTest.h"
#include "support/HeldImage.h"

namespace tessoral {
namespace {

using testing::EveryForm;
using testing::FormFixture;

// Not zero, so that a filter clearing or computing the bytes past the last column would show.
constexpr std::uint8_t kFillSentinel = 0xA5;

// An 8-bit, 256-colour image with every pixel `value` and the fill bytes at
// the end of each row set to kFillSentinel.
void MakeGray(DibImage& image, int width, int height, std::uint8_t value = 0) {
    // A fatal check needs a function returning void, hence the image passed by reference. It
    // leaves this helper only, not the test that called it.
    ASSERT_TRUE(testing::HoldGray8(image, width, height, [value](int, int) { return value; }, kFillSentinel));
}

// Rows count in the order they are stored, RowLength bytes apart. A column from Width up to
// RowLength - 1 reaches the fill bytes, which BorderAndFillBytesStay relies on.
std::uint8_t& Px(DibImage& image, int row, int col) { return image.Pixels.data()[row * image.RowLength() + col]; }

// The copy takes the whole buffer with the fill bytes, so comparing two copies also checks that
// nothing was written past a row's last pixel.
std::vector<std::uint8_t> Bytes(const DibImage& image) {
    return {image.Pixels.data(), image.Pixels.data() + image.Pixels.size()};
}

// The filter exactly as written down: rows 1 to Height - 2, columns 1 to
// Width - 2, nine signed 16-bit multiply-adds, each result stored at once.
void PlainConvolve(std::vector<std::uint8_t>& px, int width, int height, std::size_t rowLength,
                   const Kernel3x3& kernel) {
    // The filter works in place, so the order of both loops is part of the result: a pixel sees
    // the new values of the row before it and of its left neighbour, and the old values of itself,
    // its right neighbour and the row after. With a side under 3 a loop has no turns and nothing
    // changes.
    for (int i = 1; i <= height - 2; ++i) {
        for (int j = 1; j <= width - 2; ++j) {
            std::int16_t sum = 0;
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) {
                    const std::uint8_t p = px[(i + a - 1) * rowLength + (j + b - 1)];
                    // A single product always fits, being between -128 * 255 = -32640 and 127 *
                    // 255 = 32385, but the running sum may not. Casting back after each addition
                    // wraps it to 16 bits, so a large positive sum can turn negative and end as 0.
                    sum = static_cast<std::int16_t>(sum + static_cast<std::int16_t>(kernel[3 * a + b] * p));
                }
            }
            std::uint8_t v;
            // The limits come before the division: 2295 is 9 * 255, and from 2304 on the quotient
            // would no longer fit a byte. What is left is positive, so the division rounds down:
            // 2294 / 9 gives 254.
            if (sum <= 0) v = 0;
            else if (sum >= 2295) v = 255;
            else v = static_cast<std::uint8_t>(sum / 9);
            px[i * rowLength + j] = v;
        }
    }
}

// Works on a copy and leaves the image as it is. It must run before Filter, which overwrites the
// values it starts from.
std::vector<std::uint8_t> PlainResult(const DibImage& image, const Kernel3x3& kernel) {
    std::vector<std::uint8_t> px = Bytes(image);
    PlainConvolve(px, image.Width, image.Height, image.RowLength(), kernel);
    return px;
}

void Filter(DibImage& image, const Kernel3x3& kernel) {
    Convolve3x3(image, kernel);
}

struct NamedKernel {
    const char* name;
    Kernel3x3 weights;
};
const NamedKernel kSeven[] = {
    {"Lowpass", kLowpass},     {"Highpass", kHighpass},     {"HighBoost", kHighBoost}, {"Vertical", kVertical},
    {"Horizontal", kHorizontal}, {"SlopeUp", kSlopeUp}, {"SlopeDown", kSlopeDown},
};

using Convolve = EveryForm;
TESSORAL_EVERY_FORM(Convolve);

TEST(KernelTable, WeightsOfTheSevenFilters) {
    // Each filter's weights, and their sums: 9 for Lowpass, 0 for the rest.
    EXPECT_EQ(kHighpass[4], 24);
    EXPECT_EQ(kHighBoost[4], 16);
    // As the result is divided by 9, weights that add up to 9 keep a flat area at its level, and
    // weights that add up to 0 take it to 0. The name is compared as text, so renaming the Lowpass
    // entry breaks this check.
    for (const auto& k : kSeven) {
        int sum = 0;
        for (auto w : k.weights) sum += w;
        EXPECT_EQ(sum, std::string(k.name) == "Lowpass" ? 9 : 0) << k.name;
    }
    // Weights lie row by row, the first three for the stored row before the pixel. The 6s of
    // slopeUp thus follow a line whose column grows with the stored row, which in a bottom-up
    // bitmap climbs to the right.
    const Kernel3x3 slopeUp = {6, -3, -3, -3, 6, -3, -3, -3, 6};
    const Kernel3x3 slopeDown = {-3, -3, 6, -3, 6, -3, 6, -3, -3};
    const Kernel3x3 vertical = {-3, 6, -3, -3, 6, -3, -3, 6, -3};
    const Kernel3x3 horizontal = {-3, -3, -3, 6, 6, 6, -3, -3, -3};
    EXPECT_EQ(kSlopeUp, slopeUp);
    EXPECT_EQ(kSlopeDown, slopeDown);
    EXPECT_EQ(kVertical, vertical);
    EXPECT_EQ(kHorizontal, horizontal);
}

// Each sum is 9 * 100 and gives 100 back, so storing results at once has no effect here.
TEST_P(Convolve, UniformLowpassIsUnchanged) {
    DibImage image;
    MakeGray(image, 9, 7, 100);
    const auto before = Bytes(image);
    Filter(image, kLowpass);
    EXPECT_EQ(Bytes(image), before);
}

TEST_P(Convolve, HighpassOnUniformSixBySix) {
    DibImage image;
    MakeGray(image, 6, 6, 100);
    Filter(image, kHighpass);
    // Filtering from an untouched copy would give 0 at every inner pixel; the other values come
    // from results already stored. Row 1, column 1 is 2400 - 3 * 800 = 0. Column 2 then has that 0
    // on its left: 2400 - 3 * 700 = 300, giving 33. Column 3 has the 33: 2400 - 3 * 733 = 201,
    // giving 22.
    const int expected[6][6] = {
        {100, 100, 100, 100, 100, 100}, {100, 0, 33, 22, 26, 100}, {100, 55, 96, 74, 59, 100},
        {100, 16, 53, 39, 42, 100},     {100, 43, 83, 61, 52, 100}, {100, 100, 100, 100, 100, 100},
    };
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) EXPECT_EQ(Px(image, r, c), expected[r][c]) << "row " << r << " col " << c;
}

TEST_P(Convolve, LonePixelUnderLowpass) {
    DibImage image;
    MakeGray(image, 16, 16, 0);
    const int i = 7, j = 8;
    Px(image, i, j) = 90;
    Filter(image, kLowpass);
    struct Cell {
        int di, dj, value;
    };
    // Offsets from the lone pixel; cells not listed must be 0. The first pixel to see the 90 is up
    // and left of it: 90 / 9 = 10. The next adds that 10: 100 / 9 = 11, then 101 / 9 = 11, then 11
    // / 9 = 1, where the trail ends. The pixel itself sums 10 + 11 + 11 + 12 + 90 = 134 and gives
    // 14.
    const Cell cells[] = {{-1, -1, 10}, {-1, 0, 11}, {-1, 1, 11}, {-1, 2, 1}, {0, -2, 1}, {0, -1, 12}, {0, 0, 14},
                          {0, 1, 4},    {0, 2, 1},   {1, -2, 1},  {1, -1, 3}, {1, 0, 3},   {1, 1, 2}};
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            int want = 0;
            for (const auto& cell : cells)
                if (r == i + cell.di && c == j + cell.dj) want = cell.value;
            EXPECT_EQ(Px(image, r, c), want) << "row " << r << " col " << c;
        }
    }
}

TEST_P(Convolve, VerticalAndSlopeUpAlongTheirLines) {
    // The expected levels down the line, each built on the stored one before it: 6 * (50 + 50 +
    // 50) / 9 = 100, then 6 * (100 + 50 + 50) / 9 = 133, then 6 * (133 + 50 + 50) / 9 = 155. The
    // two ends are border pixels and keep 50. Beside the line its pixels meet only weights of -3,
    // so those sums are never above 0.
    const int line[7] = {50, 100, 133, 155, 170, 180, 50};
    struct Case {
        const char* name;
        Kernel3x3 kernel;
        int colOfRow[7];  // the line's column in each row
    };
    const Case cases[] = {
        {"Vertical", kVertical, {3, 3, 3, 3, 3, 3, 3}},
        {"SlopeUp", kSlopeUp, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& cs : cases) {
        DibImage image;
        MakeGray(image, 7, 7, 0);
        for (int r = 0; r < 7; ++r) Px(image, r, cs.colOfRow[r]) = 50;
        Filter(image, cs.kernel);
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 7; ++c)
                EXPECT_EQ(Px(image, r, c), c == cs.colOfRow[r] ? line[r] : 0)
                    << cs.name << " row " << r << " col " << c;
    }
}

// A 3 x 3 image has one interior pixel, and all its neighbours are border
// pixels, so the sum is exactly the weighted sum of the nine old values.
TEST_P(Convolve, LimitsOfTheSum) {
    const Kernel3x3 centreOnly = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    const Kernel3x3 bigLeft = {127, 127, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        Kernel3x3 kernel;
        std::uint8_t pixels[9];  // row 0 first
        int expected;
    };
    // The rows stand on both sides of each limit and of a rounding step. Highpass on a lone 96
    // sums to 24 * 96 = 2304, whose ninth is 256 and would be 0 in a byte without the upper limit.
    // Its most negative sum is 8 * -3 * 255 = -6120.
    const Case cases[] = {
        {"sum 2295 gives 255", kLowpass, {255, 255, 255, 255, 255, 255, 255, 255, 255}, 255},
        {"sum 2294 gives 254", kLowpass, {255, 255, 255, 255, 254, 255, 255, 255, 255}, 254},
        {"sum 2286 gives 254", kLowpass, {255, 255, 255, 255, 246, 255, 255, 255, 255}, 254},
        {"sum 2285 gives 253", kLowpass, {255, 255, 255, 255, 245, 255, 255, 255, 255}, 253},
        {"sum 9 gives 1", kLowpass, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 1},
        {"sum 8 gives 0", kLowpass, {1, 1, 1, 1, 0, 1, 1, 1, 1}, 0},
        {"sum 0 gives 0", kHighpass, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"sum -24 gives 0", kHighpass, {1, 1, 1, 1, 0, 1, 1, 1, 1}, 0},
        {"most negative sum gives 0", kHighpass, {255, 255, 255, 255, 0, 255, 255, 255, 255}, 0},
        {"sum 2304 gives 255, not 256", kHighpass, {0, 0, 0, 0, 96, 0, 0, 0, 0}, 255},
        {"sum 6120 gives 255", kHighpass, {0, 0, 0, 0, 255, 0, 0, 0, 0}, 255},
        {"sum 250 gives 27", centreOnly, {9, 9, 9, 9, 250, 9, 9, 9, 9}, 27},
        // 2 x 127 x 255 = 64770, which in 16 bits is -766.
        {"a sum that wraps in 16 bits", bigLeft, {255, 255, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto& cs : cases) {
        DibImage image;
        MakeGray(image, 3, 3);
        for (int e = 0; e < 9; ++e) Px(image, e / 3, e % 3) = cs.pixels[e];
        Filter(image, cs.kernel);
        EXPECT_EQ(Px(image, 1, 1), cs.expected) << cs.name;
        for (int e = 0; e < 9; ++e)
            if (e != 4) {
                EXPECT_EQ(Px(image, e / 3, e % 3), cs.pixels[e]) << cs.name << " border " << e;
            }
    }
}

// Fills the pixels but not the fill bytes, which keep the sentinel, and returns the whole buffer
// as it stands before filtering.
std::vector<std::uint8_t> RandomPixels(DibImage& image, std::mt19937& rng, bool extremes) {
    std::uniform_int_distribution<int> any(0, 255), pick(0, 3);
    const std::size_t rl = image.RowLength();
    for (int r = 0; r < image.Height; ++r) {
        for (int c = 0; c < image.Width; ++c) {
            // Few levels drive many sums against the limits.
            int v = any(rng);
            // About a quarter of the pixels become 0 and three sixteenths 255; the rest keep their
            // top two bits, so they are 0, 64, 128 or 192.
            if (extremes) v = pick(rng) == 0 ? 0 : (pick(rng) == 0 ? 255 : v & 0xC0);
            image.Pixels.data()[r * rl + c] = static_cast<std::uint8_t>(v);
        }
    }
    return Bytes(image);
}

TEST_P(Convolve, EqualsThePlainLoopOnRandomImages) {
    struct Size {
        int w, h;
    };
    // Odd sizes, the smallest filtered ones, and widths that give the fast
    // form each of its block sizes.
    const Size sizes[] = {{3, 3},    {4, 3},    {3, 4},   {5, 5},   {3, 40},  {40, 3},  {7, 9},
                          {17, 11},  {31, 33},  {63, 65}, {66, 20}, {97, 13}, {130, 9}, {250, 17},
                          {259, 21}, {301, 12}, {515, 9}, {701, 7}, {771, 6}, {1029, 11}, {2051, 5},
                          // several bands of rows, the last one short
                          {1031, 45}, {517, 83}, {2053, 28}};
    std::mt19937 rng(20240611);
    // The full range of a signed 8-bit weight, so that the random kernels can also drive sums past
    // 16 bits and the wrapping is compared too.
    std::uniform_int_distribution<int> weight(-128, 127);
    std::vector<NamedKernel> kernels(std::begin(kSeven), std::end(kSeven));
    for (int k = 0; k < 3; ++k) {
        NamedKernel random{"random", {}};
        for (auto& w : random.weights) w = static_cast<std::int8_t>(weight(rng));
        kernels.push_back(random);
    }
    for (const auto& size : sizes) {
        for (const auto& kernel : kernels) {
            for (bool extremes : {false, true}) {
                DibImage image;
                MakeGray(image, size.w, size.h);
                RandomPixels(image, rng, extremes);
                // Taken before Filter changes the image, and from the same pixels.
                const auto want = PlainResult(image, kernel.weights);
                Filter(image, kernel.weights);
                ASSERT_EQ(Bytes(image), want)
                    << kernel.name << " on " << size.w << " x " << size.h << (extremes ? " (few levels)" : "");
            }
        }
    }
}

using ConvolveForms = FormFixture;

// Compares the two forms with each other directly. The AVX2 form can be forced only on a processor
// that has it, hence the skip.
TEST_F(ConvolveForms, BothFormsGiveTheSameBytes) {
    if (!cpu::ProcessorHasAvx2()) GTEST_SKIP() << "one form only";
    std::mt19937 rng(7);
    for (const auto& kernel : kSeven) {
        DibImage a, b;
        MakeGray(a, 613, 37);
        MakeGray(b, 613, 37);
        const auto start = RandomPixels(a, rng, false);
        // Both images have the same size and so the same buffer length, which lets the whole
        // buffer be copied. Each form must start from equal bytes, because the filter overwrites
        // its input.
        std::memcpy(b.Pixels.data(), start.data(), start.size());
        ASSERT_TRUE(Force(cpu::VectorForm::Baseline));
        Filter(a, kernel.weights);
        ASSERT_TRUE(Force(cpu::VectorForm::Avx2));
        Filter(b, kernel.weights);
        EXPECT_EQ(Bytes(a), Bytes(b)) << kernel.name;
    }
}

TEST_P(Convolve, BorderAndFillBytesStay) {
    std::mt19937 rng(99);
    for (const auto& kernel : kSeven) {
        DibImage image;
        MakeGray(image, 250, 9);
        const auto before = RandomPixels(image, rng, false);
        Filter(image, kernel.weights);
        const std::size_t rl = image.RowLength();
        // 250 pixels of one byte are padded to a multiple of four, which leaves columns 250 and
        // 251 as fill bytes. Without any, the check of them below would be empty.
        ASSERT_EQ(rl, 252u);
        for (int r = 0; r < 9; ++r) {
            for (std::size_t c = 0; c < rl; ++c) {
                const bool ring = r == 0 || r == 8 || c == 0 || c == 249;
                if (ring || c >= 250) {
                    ASSERT_EQ(Px(image, r, static_cast<int>(c)), before[r * rl + c])
                        << kernel.name << " row " << r << " col " << c;
                }
            }
        }
        // The loop only shows that the byte did not change; this shows that it held the sentinel
        // to begin with.
        EXPECT_EQ(Px(image, 3, 250), kFillSentinel);
    }
}

TEST_P(Convolve, ImagesUnderThreeByThreeAreUnchanged) {
    std::mt19937 rng(5);
    // Width, then height. At least one side is under 3, so no pixel has all eight neighbours,
    // however long the other side is.
    const int sizes[][2] = {{2, 2}, {2, 9}, {9, 2}, {1, 1}, {1, 7}, {7, 1}, {2, 300}};
    for (const auto& s : sizes) {
        for (const auto& kernel : kSeven) {
            DibImage image;
            MakeGray(image, s[0], s[1]);
            const auto before = RandomPixels(image, rng, false);
            Filter(image, kernel.weights);
            EXPECT_EQ(Bytes(image), before) << kernel.name << " on " << s[0] << " x " << s[1];
        }
    }
}

TEST_P(Convolve, HighpassAfterLowpassUsesOnlyHighpassWeights) {
    std::mt19937 rng(11);
    DibImage image;
    MakeGray(image, 45, 23);
    RandomPixels(image, rng, false);
    Filter(image, kLowpass);
    // Computed between the two filters, from the lowpass result. Anything the first call left
    // behind in the second, such as its weights, would make the bytes differ.
    const auto want = PlainResult(image, kHighpass);
    Filter(image, kHighpass);
    EXPECT_EQ(Bytes(image), want);
}

}  // namespace
}  // namespace tessoral
