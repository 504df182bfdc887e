// SPDX-License-Identifier: GPL-3.0-or-later
// The blockwise 8x8 DCT: the blocks whose coefficients are known, its
// addressing, its memory, and every vector form and thread count equal to the plain
// transcription (32-bit sums in their order) on random and picture-like images.
#include <gtest/gtest.h>

#include <array>
#include <new>

#include "core/FailingAllocator.h"
#include "core/TransformTestSupport.h"

namespace tessoral {
namespace {

using reference::Pixels;
using testing::EveryForm;
using testing::ExpectSameAsReference;
using testing::SquareImage;

using Block = std::array<std::array<int, 8>, 8>;  // [block row x][block column y]

// An image of zeros with `block` at block (p, q), and the block read back.
Pixels WithBlock(const Block& block, int p, int q) {
    // The 65536 pixels are 256 rows of 256, and block (p, q) starts at 256 * 8p + 8q, so both
    // indices must lie in 0..31. Block (17, 3) starts at 256 * 136 + 24 = 34840.
    Pixels image(65536, 0);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            image[static_cast<std::size_t>(256 * (8 * p + x) + 8 * q + y)] = static_cast<std::uint8_t>(block[x][y]);
    return image;
}

// Uses the same addressing as WithBlock, so a block written at (p, q) and read at (p, q) comes
// back unchanged. The bytes are widened to int, which lets a Block be compared and printed as
// numbers.
Block BlockAt(const Pixels& image, int p, int q) {
    Block b{};
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) b[x][y] = image[static_cast<std::size_t>(256 * (8 * p + x) + 8 * q + y)];
    return b;
}

// The transform overwrites the pixels of s.image in place, so the result is read from the same
// SquareImage afterwards and `in` stays usable as the input to compare with.
Pixels RunDct(const Pixels& in) {
    SquareImage s(in);
    Dct8x8(s.image);
    return s.Result();
}

Block Filled(int v) {
    Block b{};
    for (auto& row : b) row.fill(v);
    return b;
}

std::string Show(const Block& b) {
    std::string s;
    for (const auto& row : b) {
        for (int v : row) s += std::to_string(v) + " ";
        s += "\n";
    }
    return s;
}

class Dct8x8Form : public EveryForm {};

// A flat block has only the constant term, which is 8 times its value. 31 gives 248 and still fits
// a byte, while 32 gives 256 and must be held at 255 rather than wrap to 0.
TEST_P(Dct8x8Form, ConstantBlocksGiveEightTimesTheirMeanClampedAt255) {
    const struct {
        int value;
        int constantTerm;
    } cases[] = {{0, 0}, {10, 80}, {31, 248}, {32, 255}, {100, 255}, {255, 255}};
    for (const auto& c : cases) {
        const Pixels out = RunDct(WithBlock(Filled(c.value), 17, 3));
        Block expected{};
        expected[0][0] = c.constantTerm;
        EXPECT_EQ(BlockAt(out, 17, 3), expected) << "value " << c.value << "\n" << Show(BlockAt(out, 17, 3));
        // Every other block holds zeros and stays zero.
        for (int p = 0; p < 32; ++p) {
            for (int q = 0; q < 32; ++q) {
                if (p != 17 || q != 3) {
                    ASSERT_EQ(BlockAt(out, p, q), Block{}) << p << ", " << q;
                }
            }
        }
    }
}

// The ramp 56, 48, ..., 0 has mean 28, hence 8 * 28 = 224 at the origin. Its first harmonic is
// about 145.8 and its fifth about 4.5, expected as 145 and 4, so fractions are dropped and not
// rounded. The even harmonics vanish because the ramp is antisymmetric about its middle.
TEST_P(Dct8x8Form, RampsGiveTheirOddHarmonicsAlongTheirDirection) {
    const std::array<int, 8> harmonics = {224, 145, 0, 15, 0, 4, 0, 1};
    Block falling{}, turned{}, rising{};
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            falling[x][y] = 56 - 8 * y;
            turned[x][y] = 56 - 8 * x;
            rising[x][y] = 8 * y;
        }
    }
    Block alongRow{}, alongColumn{}, originOnly{};
    for (int i = 0; i < 8; ++i) {
        alongRow[0][i] = harmonics[static_cast<std::size_t>(i)];
        alongColumn[i][0] = harmonics[static_cast<std::size_t>(i)];
    }
    // The rising ramp has the same mean but its harmonics have the opposite sign. Negative
    // coefficients are stored as 0, so only the origin remains.
    originOnly[0][0] = 224;
    const struct {
        const char* name;
        Block in, out;
    } cases[] = {
        {"falling along the row", falling, alongRow},
        {"falling down the column", turned, alongColumn},
        {"rising along the row", rising, originOnly},
    };
    for (const auto& c : cases) {
        // Block row 31 is the last one, so this also exercises addresses near the end of the
        // image.
        const Block got = BlockAt(RunDct(WithBlock(c.in, 31, 30)), 31, 30);
        EXPECT_EQ(got, c.out) << c.name << "\n" << Show(got);
    }
}

// The block is close to 128 + 20 * cos((2x + 1) * pi / 16) * cos(2 * (2y + 1) * pi / 16), rounded
// to whole pixels. The single wave would give 80 at [1][2]; the rounding leaves 79 there and a
// stray 1 at [5][2].
TEST_P(Dct8x8Form, TheListedBlockGivesTheFactorOfBothNonzeroIndices) {
    const Block in = {{{146, 136, 120, 110, 110, 120, 136, 146},
                       {143, 134, 122, 113, 113, 122, 134, 143},
                       {138, 132, 124, 118, 118, 124, 132, 138},
                       {132, 129, 127, 124, 124, 127, 129, 132},
                       {124, 127, 129, 132, 132, 129, 127, 124},
                       {118, 124, 132, 138, 138, 132, 124, 118},
                       {113, 122, 134, 143, 143, 134, 122, 113},
                       {110, 120, 136, 146, 146, 136, 120, 110}}};
    Block expected{};
    // Every row sums to 1024, so the mean is 128 and the constant term 1024 is clamped.
    expected[0][0] = 255;
    expected[1][2] = 79;
    expected[5][2] = 1;
    for (const auto& [p, q] : {std::pair{0, 0}, std::pair{12, 29}}) {
        const Block got = BlockAt(RunDct(WithBlock(in, p, q)), p, q);
        EXPECT_EQ(got, expected) << "block " << p << ", " << q << "\n" << Show(got);
    }
}

TEST_P(Dct8x8Form, EqualsThePlainTranscription) {
    // The first function is the reference that changes its pixels in place, the second the
    // transform under test. The uniform images sit at both ends of the clamp: 0 stays 0, while 255
    // would give 2040 at each block origin.
    ExpectSameAsReference(
        {
            {"random", reference::RandomImage(21)},
            {"random dark", reference::RandomImage(22, 0, 40)},
            {"random narrow", reference::RandomImage(23, 120, 136)},
            {"gradient", reference::GradientImage()},
            {"zone plate", reference::ZonePlateImage()},
            {"scene", reference::SceneImage()},
            {"all 0", reference::UniformImage(0)},
            {"all 255", reference::UniformImage(255)},
            {"checkerboard", reference::CheckerboardImage()},
            {"random 0 or 255", reference::RandomTwoLevelImage(24)},
        },
        [](Pixels& p) { reference::Dct8x8(p); },
        RunDct);
}

TESSORAL_EVERY_FORM(Dct8x8Form);

TEST(Dct8x8, OutOfMemoryLeavesThePixelsAloneAndRunsKeepNothing) {
    const Pixels in = reference::SceneImage();
    SquareImage s(in);
    // Counted once `in` and `s` exist, so a later difference can only come from memory obtained
    // after this point.
    const long live = testing::LiveAllocations();
    {
        // Refuses the first allocation. The inner scope ends before the repeated runs below, which
        // need their memory.
        testing::FailAllocation fail(0);
        EXPECT_THROW(Dct8x8(s.image), std::bad_alloc);
        EXPECT_TRUE(fail.Happened());
    }
    EXPECT_EQ(s.Result(), in);
    EXPECT_EQ(testing::LiveAllocations(), live);
    for (int run = 0; run < 3; ++run) {
        Dct8x8(s.image);
        EXPECT_EQ(testing::LiveAllocations(), live) << "run " << run;
    }
    // Guards against a transform that does nothing, which would pass the memory checks above as
    // well.
    EXPECT_NE(s.Result(), in);
}

}  // namespace
}  // namespace tessoral
