// SPDX-License-Identifier: GPL-3.0-or-later
// The non-causal 3 x 3 filter against a plain transcription that reads only
// a copy of the old pixels, on literal cases and seeded random images.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "image/DibImage.h"
#include "ops/Kernels.h"
#include "ops/TextbookFilter.h"
#include "core/FormTest.h"
#include "support/HeldImage.h"

namespace tessoral {
namespace {

constexpr std::uint8_t kFill = 0xA5;

struct NamedKernel {
    const char* name;
    Kernel3x3 weights;
};
const NamedKernel kSeven[] = {
    {"Lowpass", kLowpass},       {"Highpass", kHighpass}, {"HighBoost", kHighBoost}, {"Vertical", kVertical},
    {"Horizontal", kHorizontal}, {"SlopeUp", kSlopeUp},   {"SlopeDown", kSlopeDown},
};

std::uint8_t& Px(DibImage& image, int row, int col) { return image.Pixels.data()[row * image.RowLength() + col]; }

std::vector<std::uint8_t> Bytes(const DibImage& image) {
    return {image.Pixels.data(), image.Pixels.data() + image.Pixels.size()};
}

void Filter(DibImage& image, const Kernel3x3& kernel) {
    ConvolveTextbook(image, kernel);
}

// Every interior pixel from the old values only: 32-bit sum, divided by 9
// with rounding to nearest, limited to 0 to 255.
std::vector<std::uint8_t> Plain(const DibImage& image, const Kernel3x3& kernel) {
    const std::vector<std::uint8_t> old = Bytes(image);
    std::vector<std::uint8_t> out = old;
    const std::size_t rl = image.RowLength();
    for (int i = 1; i + 1 < image.Height; ++i) {
        for (int j = 1; j + 1 < image.Width; ++j) {
            long sum = 0;
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) sum += long{kernel[3 * a + b]} * old[(i + a - 1) * rl + (j + b - 1)];
            long v = 0;
            if (sum > 0) {
                const double exact = static_cast<double>(sum) / 9.0;
                v = static_cast<long>(exact + 0.5);
            }
            out[i * rl + j] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
        }
    }
    return out;
}

void MakeFlat(DibImage& image, int width, int height, std::uint8_t value) {
    ASSERT_TRUE(testing::HoldGray8(image, width, height, [value](int, int) { return value; }, kFill));
}

// Highpass and the other kernels whose weights add up to 0 give 0 on an
// area of equal values; the ring keeps 128, and Lowpass keeps everything.
TEST(TextbookFilter, FlatImageGivesZeroInsideAndKeepsTheRing) {
    for (const auto& kernel : kSeven) {
        DibImage image;
        MakeFlat(image, 7, 6, 128);
        Filter(image, kernel.weights);
        const bool lowpass = std::string(kernel.name) == "Lowpass";
        for (int r = 0; r < 6; ++r) {
            for (int c = 0; c < 7; ++c) {
                const bool ring = r == 0 || r == 5 || c == 0 || c == 6;
                EXPECT_EQ(Px(image, r, c), ring || lowpass ? 128 : 0) << kernel.name << " row " << r << " col " << c;
            }
            EXPECT_EQ(Px(image, r, 7), kFill) << kernel.name << " fill byte of row " << r;
        }
    }
}

// Without the causal feedback a lone pixel spreads evenly: 90 / 9 = 10 in
// each of the nine places whose neighbourhood holds it, 0 elsewhere.
TEST(TextbookFilter, LonePixelUnderLowpassSpreadsEvenly) {
    DibImage image;
    MakeFlat(image, 12, 11, 0);
    Px(image, 5, 6) = 90;
    Filter(image, kLowpass);
    for (int r = 0; r < 11; ++r)
        for (int c = 0; c < 12; ++c)
            EXPECT_EQ(Px(image, r, c), (r >= 4 && r <= 6 && c >= 5 && c <= 7) ? 10 : 0) << r << ", " << c;
}

// A 3 x 3 image: the one interior pixel gets exactly the rounded sum.
TEST(TextbookFilter, RoundingAndLimits) {
    const Kernel3x3 centre = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    const Kernel3x3 big = {127, 127, 127, 127, 127, 127, 127, 127, 127};
    struct Case {
        const char* name;
        Kernel3x3 kernel;
        std::uint8_t centreValue;
        std::uint8_t others;
        int expected;
    };
    const Case cases[] = {
        {"sum 4 gives 0", centre, 4, 9, 0},
        {"sum 5 gives 1 (the classic form gives 0)", centre, 5, 9, 1},
        {"sum 13 gives 1", centre, 13, 0, 1},
        {"sum 14 gives 2", centre, 14, 0, 2},
        {"sum 2290 gives 254", kLowpass, 250, 255, 254},
        {"sum 2291 gives 255", kLowpass, 251, 255, 255},
        {"negative sum gives 0", kHighpass, 0, 255, 0},
        {"sum 6120 gives 255", kHighpass, 255, 0, 255},
        // 9 x 127 x 255 = 291465: beyond 16 bits, kept in 32.
        {"a sum beyond 16 bits gives 255", big, 255, 255, 255},
    };
    for (const auto& cs : cases) {
        DibImage image;
        MakeFlat(image, 3, 3, cs.others);
        Px(image, 1, 1) = cs.centreValue;
        Filter(image, cs.kernel);
        EXPECT_EQ(Px(image, 1, 1), cs.expected) << cs.name;
    }
}

TEST(TextbookFilter, NarrowImagesAreUnchanged) {
    for (const auto& [w, h] : {std::pair{2, 9}, std::pair{9, 2}, std::pair{1, 1}}) {
        DibImage image;
        std::mt19937 rng(w * 10 + h);
        ASSERT_TRUE(testing::HoldGray8(
            image, w, h, [&rng](int, int) { return static_cast<std::uint8_t>(rng()); }, kFill));
        const auto before = Bytes(image);
        Filter(image, kHighpass);
        EXPECT_EQ(Bytes(image), before) << w << " x " << h;
    }
}

TEST(TextbookFilter, EqualsThePlainLoopOnRandomImages) {
    const std::pair<int, int> sizes[] = {{3, 3}, {4, 3}, {3, 5}, {7, 9}, {17, 11}, {31, 33}, {66, 20}, {257, 13}};
    std::mt19937 rng(20261222);
    std::vector<NamedKernel> kernels(std::begin(kSeven), std::end(kSeven));
    std::uniform_int_distribution<int> weight(-128, 127);
    for (int k = 0; k < 3; ++k) {
        NamedKernel random{"random", {}};
        for (auto& w : random.weights) w = static_cast<std::int8_t>(weight(rng));
        kernels.push_back(random);
    }
    for (const auto& [w, h] : sizes) {
        for (const auto& kernel : kernels) {
            for (const bool fewLevels : {false, true}) {
                DibImage image;
                ASSERT_TRUE(testing::HoldGray8(
                    image, w, h,
                    [&rng, fewLevels](int, int) {
                        const auto v = static_cast<std::uint8_t>(rng());
                        return fewLevels ? static_cast<std::uint8_t>(v & 0xC0 ? (v & 0x80 ? 255 : 0) : v) : v;
                    },
                    kFill));
                const auto want = Plain(image, kernel.weights);
                Filter(image, kernel.weights);
                ASSERT_EQ(Bytes(image), want) << kernel.name << " on " << w << " x " << h;
            }
        }
    }
}

// Every form at 1, 2 and many threads, splitting at every size, gives the
// bytes of the plain transcription: images narrower and wider than a few
// vectors, rows with fill bytes, bands of one row and more, the seven
// kernels and random weights whose sums need 32 bits.
class TextbookForms : public testing::EveryForm {};

TEST_P(TextbookForms, EqualTheOldPixelsTranscription) {
    const std::pair<int, int> sizes[] = {{3, 3}, {5, 4}, {18, 7}, {34, 3}, {35, 9}, {67, 16}, {100, 41}, {257, 23},
                                         {1031, 12}};
    std::mt19937 rng(20261225u + static_cast<unsigned>(GetParam().threads));
    std::vector<NamedKernel> kernels(std::begin(kSeven), std::end(kSeven));
    std::uniform_int_distribution<int> weight(-128, 127);
    for (int k = 0; k < 3; ++k) {
        NamedKernel random{"random", {}};
        for (auto& w : random.weights) w = static_cast<std::int8_t>(weight(rng));
        kernels.push_back(random);
    }
    // Extremes of the 16-bit sums: magnitudes adding up to 128 exactly, and
    // the most negative weight everywhere.
    kernels.push_back({"sixteen bits at the limit", {-16, 16, -16, 16, -16, 16, -16, 16, 0}});
    kernels.push_back({"all -128", {-128, -128, -128, -128, -128, -128, -128, -128, -128}});
    kernels.push_back({"centre 127", {0, 0, 0, 0, 127, 0, 0, 0, 0}});
    for (const auto& [w, h] : sizes) {
        for (const auto& kernel : kernels) {
            DibImage image;
            ASSERT_TRUE(testing::HoldGray8(
                image, w, h, [&rng](int, int) { return static_cast<std::uint8_t>(rng()); }, kFill));
            const auto want = Plain(image, kernel.weights);
            Filter(image, kernel.weights);
            ASSERT_EQ(Bytes(image), want) << kernel.name << " on " << w << " x " << h;
        }
    }
}

TESSORAL_EVERY_FORM(TextbookForms);
INSTANTIATE_TEST_SUITE_P(
    ManyThreads, TextbookForms,
    ::testing::Values(testing::Setting{cpu::VectorForm::Scalar, 7}, testing::Setting{cpu::VectorForm::Baseline, 16},
                      testing::Setting{cpu::VectorForm::Avx2, 16}),
    testing::SettingName);

}  // namespace
}  // namespace tessoral
