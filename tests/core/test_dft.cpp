// SPDX-License-Identifier: GPL-3.0-or-later
// The blockwise 8x8 DFT and the centred 256x256 spectrum: the images whose
// spectra are known, locality, and every vector form and thread count equal to the plain
// transcription on random and on picture-like images.
#include <gtest/gtest.h>

#include <bit>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <new>

#include "core/FailingAllocator.h"
#include "core/TransformTestSupport.h"
#include "parallel/Cpu.h"
#include "transforms/Dft8x8Forms.h"
#include "transforms/Spectrum.h"

namespace tessoral {
namespace {

using reference::Pixels;
using testing::EveryForm;
using testing::ExpectSameAsReference;
using testing::SquareImage;

// Rows are stored rows, in the order of the pixel array. The result of f is cut to a byte, so f
// must stay within 0..255 or the image silently differs from the pattern.
Pixels Image(const std::function<int(int row, int column)>& f) {
    Pixels p(65536);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) p[static_cast<std::size_t>(256 * y + x)] = static_cast<std::uint8_t>(f(y, x));
    return p;
}

Pixels RunDft8x8(const Pixels& in) {
    SquareImage s(in);
    Dft8x8(s.image);
    return s.Result();
}

Pixels RunDft256(const Pixels& in) {
    SquareImage s(in);
    Dft256x256(s.image);
    return s.Result();
}

// Checks every pixel against `expected(row, column)`.
void ExpectImage(const Pixels& got, const std::function<int(int row, int column)>& expected) {
    // Both loop conditions test the count, so the search ends after five wrong pixels instead of
    // reporting up to 65536 of them.
    int wrong = 0;
    for (int y = 0; y < 256 && wrong < 5; ++y) {
        for (int x = 0; x < 256 && wrong < 5; ++x) {
            const int want = expected(y, x);
            const int have = got[static_cast<std::size_t>(256 * y + x)];
            if (have != want) {
                ADD_FAILURE() << "row " << y << " column " << x << ": " << have << ", expected " << want;
                ++wrong;
            }
        }
    }
}

// ---- The gray level of a magnitude ----

// Magnitudes where a table of steps could go wrong: at and around every step
// of the level and the edges of the windows where the logarithm is taken,
// at the bucket boundaries, and spread over the whole range.
std::vector<double> AwkwardMagnitudes() {
    std::vector<double> m = {0.0, 1e-300, 1e-17, 1e-9, 0.5, 1.0, 254.0, 255.0, 65280.0, 131070.0, 1e6, 1e300};
    // Works on s = magnitude + 1, the argument of the logarithm, and subtracts 1 when storing. It
    // walks outward one representable double at a time, so the values on both sides of a step are
    // included, and then adds s itself.
    auto around = [&](double s, int ulps) {
        double lo = s, hi = s;
        for (int i = 0; i < ulps; ++i) {
            lo = std::nextafter(lo, 0.0);
            hi = std::nextafter(hi, 1e308);
            m.push_back(lo - 1.0);
            m.push_back(hi - 1.0);
        }
        m.push_back(s - 1.0);
    };
    for (int n = 1; n <= 450; ++n) {
        // The level is the whole part of 39.844 * ln(m + 1), so level n begins where m + 1 = exp(n
        // / 39.844). Going up to 450 passes 441, the level of the magnitude 65280.
        const double step = std::exp(n / 39.844);
        around(step, 64);
        around(step * (1 - 1e-9), 4);
        around(step * (1 + 1e-9), 4);
    }
    // Takes 64 evenly spaced points in each power of two from 1 up to 131072.
    for (int e = 0; e < 17; ++e)
        for (int i = 0; i < 64; ++i) around(std::ldexp(1.0 + i / 64.0, e), 4);
    // The seed is fixed so that a failure can be repeated. The linear draws fall mostly on the
    // high levels; the exponential ones spread evenly over the powers of two and so reach the low
    // levels too.
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> linear(0.0, 65280.0), exponent(0.0, 16.0);
    for (int i = 0; i < 200000; ++i) {
        m.push_back(linear(gen));
        m.push_back(std::exp2(exponent(gen)) - 1.0);
    }
    std::vector<double> kept;
    // Values just below s = 1 turn negative once 1 is subtracted, and a magnitude can't be
    // negative.
    for (double v : m)
        if (v >= 0.0) kept.push_back(v);
    return kept;
}

TEST(SpectrumLevel, TheThresholdTableAgreesWithTheLogarithm) {
    const transforms::SpectrumThresholds& t = transforms::Thresholds();
    for (double m : AwkwardMagnitudes()) {
        const double squared = m * m;
        // Squares at or above the limit are outside what LevelOfSquare is tested for here. 1e300
        // squared overflows to infinity and is skipped by the same condition.
        if (!(squared < transforms::SpectrumThresholds::kLimit)) continue;
        // The exact level is taken from the root of the square, not from m. Squaring rounds, so
        // both sides must start from the same double to be comparable.
        ASSERT_EQ(transforms::LevelOfSquare(t, squared), transforms::SpectrumLevelExact(std::sqrt(squared)))
            << std::hexfloat << squared;
    }
    EXPECT_EQ(transforms::SpectrumLevelExact(0.0), 0);
    // 39.844 * ln(256) is about 220.9, and the fraction is dropped.
    EXPECT_EQ(transforms::SpectrumLevelExact(255.0), 220);
    EXPECT_EQ(transforms::SpectrumLevelExact(255.0 / 64), 64);
    EXPECT_EQ(transforms::SpectrumLevelExact(65280.0), 441);
}

// Copies the bits without converting the number. For non-negative doubles the bit patterns sort
// like the values, so adding 1 to the bits gives the next larger double; the threshold and bucket
// tests step through neighbours this way.
double FromBits(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The logarithm and the product are within about 1e-13 of the true level
// 39.844 * ln(sqrt(S) + 1), so the exact mapping can only step out of line
// within some 1,000 doubles of each true step; every double within 4,096 of
// each threshold, every bucket's first and last double and the squares far
// below the first step are compared one by one.
TEST(SpectrumLevel, EveryDoubleAroundEveryThresholdAndBucketEdgeGetsTheExactLevel) {
    const transforms::SpectrumThresholds& t = transforms::Thresholds();
    using T = transforms::SpectrumThresholds;
    // An ASSERT inside a lambda leaves only the lambda. The loops below therefore ask
    // HasFatalFailure themselves, or one mismatch would be followed by thousands more.
    auto check = [&](std::uint64_t bits) {
        const double s = FromBits(bits);
        if (!(s < T::kLimit)) return;
        ASSERT_EQ(transforms::LevelOfSquare(t, s), transforms::SpectrumLevelExact(std::sqrt(s)))
            << std::hexfloat << s;
    };
    for (int n = 1; n <= T::kLevels; ++n) {
        // The thresholds must rise strictly, otherwise some level would have no squares of its
        // own. The next check demands that the threshold itself already belongs to level n, not to
        // n - 1.
        ASSERT_LT(t.threshold[n - 1], t.threshold[n]) << "level " << n;
        ASSERT_EQ(transforms::SpectrumLevelExact(std::sqrt(FromBits(t.threshold[n]))), n) << "level " << n;
        for (std::uint64_t d = 0; d <= 4096; ++d) {
            check(t.threshold[n] - d);
            check(t.threshold[n] + d);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    for (int b = 0; b < T::kBuckets; ++b) {
        const std::uint64_t start = T::BucketStart(b);
        for (std::uint64_t d = 0; d < 4; ++d) {
            // Covers the first four doubles of bucket b and the last four before it, where picking
            // the wrong bucket would show.
            check(start + d);
            check(start - 1 - d);
        }
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Level 1 starts at a magnitude of about 0.0254, a square of about 6.5e-4. 2^-11 is about
    // 4.9e-4, so all of these belong to level 0.
    for (double s : {0.0, 1e-300, 1e-30, 1e-10, 0x1p-12, 0x1p-11}) check(std::bit_cast<std::uint64_t>(s));
}

class SpectrumLevelsForm : public EveryForm {};

// Nothing is skipped here, unlike in the table test: squares beyond kLimit, including the infinity
// from 1e300, must also get the level of the logarithm.
TEST_P(SpectrumLevelsForm, EveryFormGivesTheLevelsOfTheLogarithm) {
    std::vector<double> squared;
    for (double m : AwkwardMagnitudes()) squared.push_back(m * m);
    squared.push_back(0.0);  // an odd count leaves a tail for the scalar loop
    // Filled with -1 so that an entry the form fails to write can't pass for level 0.
    std::vector<int> levels(squared.size(), -1);
    transforms::SpectrumLevels(squared.data(), static_cast<int>(squared.size()), levels.data());
    for (std::size_t i = 0; i < squared.size(); ++i) {
        ASSERT_EQ(levels[i], transforms::SpectrumLevelExact(std::sqrt(squared[i])))
            << "entry " << i << " " << std::hexfloat << squared[i];
    }
}

TESSORAL_EVERY_FORM(SpectrumLevelsForm);

// ---- Blockwise 8x8 DFT ----

class Dft8x8Form : public EveryForm {};

// The origin of each block holds the level of the block mean. For gray 100 it is 39.844 * ln(101),
// about 183.9, stored as 183; all other frequencies of a flat block are zero.
TEST_P(Dft8x8Form, UniformImagesPutTheLogMeanAtEachBlockOrigin) {
    const struct {
        int gray;
        int origin;
    } cases[] = {{0, 0}, {1, 27}, {100, 183}, {128, 193}, {255, 220}};
    for (const auto& c : cases) {
        SCOPED_TRACE("gray " + std::to_string(c.gray));
        ExpectImage(RunDft8x8(Image([&](int, int) { return c.gray; })),
                    [&](int y, int x) { return (y % 8 == 0 && x % 8 == 0) ? c.origin : 0; });
    }
}

// A pattern of 255 and 0 has mean 127.5 and an equally strong wave that alternates at each pixel.
// Both give 39.844 * ln(128.5), about 193.5. The alternating wave has frequency 4, half the block
// size, and the blocks are not centred, so it lands at index 4 and the mean at index 0.
TEST_P(Dft8x8Form, PeriodicPatternsLandAtTheirFrequencies) {
    SCOPED_TRACE("checkerboard");
    ExpectImage(RunDft8x8(Image([](int y, int x) { return (y + x) % 2 == 0 ? 255 : 0; })), [](int y, int x) {
        const int r = y % 8, c = x % 8;
        return ((r == 0 && c == 0) || (r == 4 && c == 4)) ? 193 : 0;
    });
    SCOPED_TRACE("columns alternating");
    ExpectImage(RunDft8x8(Image([](int, int x) { return x % 2 == 0 ? 255 : 0; })), [](int y, int x) {
        const int r = y % 8, c = x % 8;
        return (r == 0 && (c == 0 || c == 4)) ? 193 : 0;
    });
    SCOPED_TRACE("rows alternating");
    ExpectImage(RunDft8x8(Image([](int y, int) { return y % 2 == 0 ? 255 : 0; })), [](int y, int x) {
        const int r = y % 8, c = x % 8;
        return (c == 0 && (r == 0 || r == 4)) ? 193 : 0;
    });
}

// One pixel of 255 contributes the magnitude 255 / 64, about 3.98, to each frequency of its block,
// which is level 64. Its position would change only the phase.
TEST_P(Dft8x8Form, ASinglePixelSpreadsOverItsOwnBlockOnly) {
    // Block (by 5, bx 9): stored rows 40..47, columns 72..79.
    const Pixels out = RunDft8x8(Image([](int y, int x) { return (y == 40 && x == 72) ? 255 : 0; }));
    ExpectImage(out, [](int y, int x) { return (y / 8 == 5 && x / 8 == 9) ? 64 : 0; });
}

TEST_P(Dft8x8Form, ChangingOnePixelChangesOnlyItsBlock) {
    Pixels in = reference::RandomImage(11);
    const Pixels before = RunDft8x8(in);
    // Exclusive or with a nonzero mask changes the byte whatever its value, so the two inputs
    // surely differ.
    in[256 * 100 + 201] ^= 0x5A;  // block (12, 25)
    const Pixels after = RunDft8x8(in);
    bool changedInside = false;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const std::size_t i = static_cast<std::size_t>(256 * y + x);
            if (y / 8 == 12 && x / 8 == 25) {
                changedInside = changedInside || before[i] != after[i];
            } else {
                ASSERT_EQ(before[i], after[i]) << "row " << y << " column " << x;
            }
        }
    }
    EXPECT_TRUE(changedInside);
}

// The squares |F|^2 of the plain transform of one block, by [v][u].
std::array<double, 64> PlainSquares(const std::array<std::uint8_t, 64>& block, const reference::Tables& tables) {
    // Transforms the rows first, then the columns, 8 points each, where 3 is the base-2 logarithm
    // of 8. The order of the passes and the form of the final sum matter, because the vector forms
    // are compared with this result bit for bit.
    Complex rows[8][8];
    reference::Row work{};
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) work[static_cast<std::size_t>(c)] = {static_cast<double>(block[8 * r + c]), 0.0};
        reference::Fft(work, 8, 3, tables);
        for (int u = 0; u < 8; ++u) rows[r][u] = work[static_cast<std::size_t>(u)];
    }
    std::array<double, 64> squares{};
    for (int u = 0; u < 8; ++u) {
        for (int r = 0; r < 8; ++r) work[static_cast<std::size_t>(r)] = rows[r][u];
        reference::Fft(work, 8, 3, tables);
        for (int v = 0; v < 8; ++v) {
            const Complex f = work[static_cast<std::size_t>(v)];
            squares[static_cast<std::size_t>(8 * v + u)] = f.re * f.re + f.im * f.im;
        }
    }
    return squares;
}

// Blocks whose squares come nearest, from below and from above, to the
// least square of each level from 1 to 220, picked from seeded candidates
// (flat blocks with a little noise reach the high levels, the noise and the
// spread-out blocks the low ones), then random blocks.
const Pixels& LevelBoundaryImage() {
    // Built once, on first use, and then shared by the tests that need it, since each of the 30000
    // candidates costs a full plain transform.
    static const Pixels image = [] {
        const reference::Tables tables = reference::BuildTables();
        const transforms::SpectrumThresholds& t = transforms::Thresholds();
        using Block = std::array<std::uint8_t, 64>;
        struct Nearest {
            // Starts at the largest distance, so the first candidate found for a level is taken.
            std::uint64_t distance = ~std::uint64_t{0};
            Block block{};
        };
        // Indexed by level, hence 221 entries for 1 to 220. 220 is the top level of this
        // transform, reached by a flat block of 255.
        std::vector<Nearest> below(221), above(221);
        std::mt19937 gen(77);
        for (int candidate = 0; candidate < 30000; ++candidate) {
            Block block;
            const int centre = static_cast<int>(gen() % 256);
            // Each fourth candidate gets a spread of 1 to 256, the others 1 to 9. A spread of 1
            // adds nothing and gives a flat block; a spread of 9 adds -4 to 4 around the centre
            // before clamping.
            const int spread = 1 + static_cast<int>(gen() % (candidate % 4 == 0 ? 256 : 9));
            for (auto& p : block) p = static_cast<std::uint8_t>(std::clamp(centre + static_cast<int>(gen() % spread) - spread / 2, 0, 255));
            for (double square : PlainSquares(block, tables)) {
                const std::uint64_t bits = std::bit_cast<std::uint64_t>(square);
                const int level = transforms::SpectrumLevelExact(std::sqrt(square));
                // Distances count the doubles between the square and the threshold. The square is
                // at or above the threshold of its own level and below that of the next one, so
                // neither unsigned subtraction wraps around.
                if (level >= 1 && bits - t.threshold[level] < above[level].distance)
                    above[level] = {bits - t.threshold[level], block};
                if (level + 1 <= 220 && t.threshold[level + 1] - bits < below[level + 1].distance)
                    below[level + 1] = {t.threshold[level + 1] - bits, block};
            }
        }
        // The chosen blocks fill the first 440 of the 1024 slots; the rest keep these random
        // pixels.
        Pixels p = reference::RandomImage(78);
        int slot = 0;
        auto place = [&](const Block& block) {
            // Slots run along the block rows, 32 to a row, so slot 33 is block row 1, block column
            // 1.
            const int by = slot / 32, bx = slot % 32;
            for (int i = 0; i < 64; ++i)
                p[static_cast<std::size_t>(256 * (8 * by + i / 8) + 8 * bx + i % 8)] = block[static_cast<std::size_t>(i)];
            ++slot;
        };
        for (int n = 1; n <= 220; ++n) {
            place(below[static_cast<std::size_t>(n)].block);
            place(above[static_cast<std::size_t>(n)].block);
        }
        return p;
    }();
    return image;
}

// Checks the test image itself with the reference transform. If the candidates stopped reaching
// some level, the comparisons that use this image would lose coverage without failing.
TEST(Dft8x8, TheLevelBoundaryImageShowsEveryLevel) {
    Pixels out = LevelBoundaryImage();
    const reference::Tables tables = reference::BuildTables();
    reference::Row work{};
    reference::Dft8x8(out, tables, work);
    std::array<bool, 221> seen{};
    for (std::uint8_t v : out) seen[v] = true;
    for (int n = 0; n <= 220; ++n) EXPECT_TRUE(seen[static_cast<std::size_t>(n)]) << "level " << n;
}

// The vector forms' squares |F|^2 of every block are the plain transform's,
// bit for bit: a square one unit in the last place off changes its level
// only where it lies that close to a threshold, so the levels alone would
// rarely show it.
TEST(Dft8x8, EveryVectorFormFindsThePlainSquaresOfEveryBlock) {
    const reference::Tables tables = reference::BuildTables();
    // The forms receive this constant from the tables the plain transform uses, so a difference in
    // the squares comes from the arithmetic and not from a differently rounded constant.
    const Complex w = tables.level[3][1];
    const struct {
        const char* name;
        Pixels image;
    } images[] = {
        {"random", reference::RandomImage(31)},       {"random dark", reference::RandomImage(32, 0, 3)},
        {"all 255", reference::UniformImage(255)},     {"checkerboard", reference::CheckerboardImage()},
        {"random 0 or 255", reference::RandomTwoLevelImage(33)}, {"scene", reference::SceneImage()},
        {"level boundaries", LevelBoundaryImage()},
    };
    // squares[i * lanes + lane]: square i of block bx + lane, as the form has it.
    auto compare = [&](const char* name, const char* form, const Pixels& image, int by, int bx, int lanes,
                       const double* squares) {
        for (int lane = 0; lane < lanes; ++lane) {
            std::array<std::uint8_t, 64> block;
            for (int i = 0; i < 64; ++i)
                block[static_cast<std::size_t>(i)] =
                    image[static_cast<std::size_t>(256 * (8 * by + i / 8) + 8 * (bx + lane) + i % 8)];
            const std::array<double, 64> plain = PlainSquares(block, tables);
            for (int v = 0; v < 8; ++v) {
                for (int u = 0; u < 8; ++u) {
                    // The lanes are interleaved: with 4 lanes, square 5 of lane 2 is at 5 * 4 + 2
                    // = 22. kSquareIndex translates a frequency into the form's own numbering,
                    // which need not be 8 * v + u.
                    const double got = squares[dft8::kSquareIndex.at[v][u] * lanes + lane];
                    const double want = plain[static_cast<std::size_t>(8 * v + u)];
                    // Comparing the bits also tells 0.0 from -0.0, which compare equal as doubles.
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
                        << name << ", " << form << ", block (" << by << ", " << bx + lane << "), v " << v << " u " << u
                        << ": " << std::hexfloat << got << " against " << want;
                }
            }
        }
    };
    for (const auto& [name, image] : images) {
        for (int by = 0; by < 32; ++by) {
            // Steps over four blocks, the width of one AVX2 call. The baseline form takes two at a
            // time, so it runs twice, the second time 16 pixels further along the row.
            for (int bx = 0; bx < 32; bx += 4) {
                const std::uint8_t* const origin = image.data() + 256 * (8 * by) + 8 * bx;
                for (int half = 0; half < 2; ++half) {
                    double squares[dft8::kSquares][2];
                    // The buffer has room for exactly two lanes, so the lane count is asserted
                    // before the form writes into it.
                    ASSERT_EQ(dft8::Baseline::Lanes(), 2);
                    dft8::Baseline::Squares(origin + 16 * half, w.re, w.im, &squares[0][0]);
                    compare(name, "baseline", image, by, bx + 2 * half, 2, &squares[0][0]);
                    if (HasFatalFailure()) return;
                }
#if TESSORAL_X86
                // Asked at run time, because executing AVX2 instructions on a processor without
                // them would end the whole test program.
                if (cpu::ProcessorHasAvx2()) {
                    double squares[dft8::kSquares][4];
                    ASSERT_EQ(dft8::Avx2::Lanes(), 4);
                    dft8::Avx2::Squares(origin, w.re, w.im, &squares[0][0]);
                    compare(name, "AVX2", image, by, bx, 4, &squares[0][0]);
                    if (HasFatalFailure()) return;
                }
#endif
            }
        }
    }
}

TEST_P(Dft8x8Form, EqualsThePlainTranscription) {
    const reference::Tables tables = reference::BuildTables();
    // The tables are built once and shared by reference, while each reference run gets a fresh
    // work row.
    ExpectSameAsReference(
        {
            {"random", reference::RandomImage(1)},        {"random dark", reference::RandomImage(2, 0, 3)},
            {"random bright", reference::RandomImage(3, 250, 255)}, {"gradient", reference::GradientImage()},
            {"zone plate", reference::ZonePlateImage()},  {"scene", reference::SceneImage()},
            {"all 0", reference::UniformImage(0)},        {"all 255", reference::UniformImage(255)},
            {"checkerboard", reference::CheckerboardImage()}, {"random 0 or 255", reference::RandomTwoLevelImage(4)},
            {"level boundaries", LevelBoundaryImage()},
        },
        [&tables](Pixels& p) {
            reference::Row work{};
            reference::Dft8x8(p, tables, work);
        },
        RunDft8x8);
}

TESSORAL_EVERY_FORM(Dft8x8Form);

// ---- Centred 256x256 spectrum ----

class Dft256Form : public EveryForm {};

// Here the centre holds 256 times the mean. Gray 1 gives 39.844 * ln(257), about 221.1; gray 3
// gives about 264.8, which is clamped to 255.
TEST_P(Dft256Form, UniformImagesLightTheCentreOnly) {
    const struct {
        int gray;
        int centre;
    } cases[] = {{0, 0}, {1, 221}, {2, 248}, {3, 255}, {200, 255}, {255, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE("gray " + std::to_string(c.gray));
        ExpectImage(RunDft256(Image([&](int, int) { return c.gray; })),
                    [&](int y, int x) { return (y == 128 && x == 128) ? c.centre : 0; });
    }
}

// The patterns use 0 and 1 because 0 and 255 would clamp. Their mean of 0.5 gives the magnitude
// 128 at both bright pixels, level 193.
TEST_P(Dft256Form, PeriodicPatternsLandAtTheirFrequencies) {
    const struct {
        const char* name;
        std::function<int(int, int)> pattern;
        // Centring moves frequency 0 to index 128, and the alternating frequency 128 wraps round
        // to index 0. Even columns alternate only along x, so their second pixel is at row 128,
        // column 0.
        int row, column;  // the second bright pixel besides the centre
    } cases[] = {
        {"checkerboard", [](int y, int x) { return (y + x) % 2 == 0 ? 1 : 0; }, 0, 0},
        {"even columns", [](int, int x) { return x % 2 == 0 ? 1 : 0; }, 128, 0},
        {"even rows", [](int y, int) { return y % 2 == 0 ? 1 : 0; }, 0, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectImage(RunDft256(Image(c.pattern)), [&](int y, int x) {
            return ((y == 128 && x == 128) || (y == c.row && x == c.column)) ? 193 : 0;
        });
    }
}

// A single 255 has the magnitude 255 / 256 at each frequency, so the level is 39.844 * ln(1.996),
// about 27.5, stored as 27.
TEST_P(Dft256Form, ASinglePixelGivesAFlatSpectrum) {
    ExpectImage(RunDft256(Image([](int y, int x) { return (y == 0 && x == 0) ? 255 : 0; })),
                [](int, int) { return 27; });
}

TEST_P(Dft256Form, SpectrumIsPointSymmetricAboutTheCentre) {
    const Pixels out = RunDft256(reference::SceneImage());
    // The spectrum of real pixels has equal magnitudes at opposite frequencies, which centring
    // places at v and 256 - v. Row 0 and column 0 are left out because their partner index 256 is
    // outside the image.
    for (int v = 1; v < 256; ++v) {
        for (int u = 1; u < 256; ++u) {
            ASSERT_EQ(out[static_cast<std::size_t>(256 * v + u)], out[static_cast<std::size_t>(256 * (256 - v) + 256 - u)])
                << "row " << v << " column " << u;
        }
    }
}

TEST_P(Dft256Form, EqualsThePlainTranscription) {
    const reference::Tables tables = reference::BuildTables();
    ExpectSameAsReference(
        {
            {"random", reference::RandomImage(5)},
            {"random dark", reference::RandomImage(6, 0, 2)},
            {"gradient", reference::GradientImage()},
            {"zone plate", reference::ZonePlateImage()},
            {"scene", reference::SceneImage()},
        },
        [&tables](Pixels& p) {
            reference::Row work{};
            reference::Dft256x256(p, tables, work);
        },
        RunDft256);
}

TESSORAL_EVERY_FORM(Dft256Form);

TEST(Dft256x256, OutOfMemoryAtAnyOfItsAllocationsLeavesThePixelsAlone) {
    const Pixels in = reference::SceneImage();
    SquareImage s(in);
    const long live = testing::LiveAllocations();
    // The table of row addresses, then 256 rows.
    for (long n = 0; n < 257; ++n) {
        testing::FailAllocation fail(n);
        EXPECT_THROW(Dft256x256(s.image), std::bad_alloc) << "allocation " << n;
        EXPECT_TRUE(fail.Happened());
        ASSERT_EQ(s.Result(), in) << "allocation " << n;
        // When allocation n fails, the n obtained before it must have been released as the
        // exception passed.
        ASSERT_EQ(testing::LiveAllocations(), live) << "allocation " << n;
    }
    {
        // Would refuse the 258th allocation. A run that completes without meeting it shows that
        // the loop above covered them all. The pixels are compared only after this scope, because
        // an allocation made for that purpose would be the one refused.
        testing::FailAllocation fail(257);
        Dft256x256(s.image);
        EXPECT_FALSE(fail.Happened()) << "it obtains more than the rows and their table";
    }
    EXPECT_NE(s.Result(), in);
}

TEST(Dft8x8, ObtainsNoMemory) {
    SquareImage s(reference::RandomImage(8));
    // Armed after the image is built, so only an allocation by the transform itself can trigger
    // it.
    testing::FailAllocation fail(0);
    Dft8x8(s.image);
    EXPECT_FALSE(fail.Happened());
}

TEST(Dft256x256, RepeatedRunsKeepNoMemory) {
    SquareImage s(reference::RandomImage(9));
    // Taken before the first run, so memory kept by that run, such as a cache filled on first use,
    // would also count as a difference.
    const long live = testing::LiveAllocations();
    for (int run = 0; run < 3; ++run) {
        Dft256x256(s.image);
        Dft8x8(s.image);
        EXPECT_EQ(testing::LiveAllocations(), live) << "run " << run;
    }
}

}  // namespace
}  // namespace tessoral
