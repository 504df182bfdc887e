// SPDX-License-Identifier: GPL-3.0-or-later
// Geometry and the image calculator in the core: every vector form and
// thread count gives the bytes of one thread, the held fields follow the new
// size, and the rows read their parameters as documented. Their results
// against numpy and OpenCV are in tests/ops/geometry_interop.py and
// calc_interop.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "FormTest.h"
#include "document/Document.h"
#include "image/ByteOrder.h"
#include "operations/Operations.h"
#include "ops/Calculator.h"
#include "ops/Geometry.h"
#include "support/BmpBuilder.h"
#include "support/HeldImage.h"

namespace tessoral {
namespace {

// A width x height image of `bits` per pixel with random pixel bytes (fill
// bytes too) and a random colour table.
void Random(DibImage& image, int width, int height, unsigned bits, unsigned seed) {
    ASSERT_TRUE(testing::HoldImage(image, width, height, bits));
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < image.Pixels.size(); ++i) image.Pixels.data()[i] = static_cast<std::uint8_t>(random());
    for (std::size_t i = 0; i < image.ColourTable.size(); ++i) image.ColourTable[i] = static_cast<std::uint8_t>(random());
}

// The visible pixels' bytes only: fill bytes and fill bits left out.
std::vector<std::uint8_t> Visible(const DibImage& image) {
    std::vector<std::uint8_t> out;
    const std::size_t bits = image.BitsPerPixel();
    for (int m = 0; m < image.Height; ++m) {
        const std::uint8_t* row = image.Pixels.data() + static_cast<std::size_t>(m) * image.RowLength();
        const std::size_t rowBits = static_cast<std::size_t>(image.Width) * bits;
        for (std::size_t b = 0; b < rowBits; ++b) out.push_back((row[b / 8] >> (7 - b % 8)) & 1);
    }
    return out;
}

struct Kind {
    unsigned bits;
    bool grayRamp;
};

const Kind kKinds[] = {{1, false}, {4, false}, {8, false}, {8, true}, {24, false}};

void RunAll(DibImage& image, const char* what) {
    const std::string text(what);
    const std::size_t colon = text.find(':');
    const OperationRow* row = FindOperation(text.substr(0, colon));
    ASSERT_NE(row, nullptr) << what;
    Params values;
    ASSERT_EQ(ParseArguments(*row, colon == std::string::npos ? "" : text.substr(colon + 1), values), "") << what;
    row->run(image, values);
}

const char* const kMoves[] = {"flip:h",
                              "flip:v",
                              "rotate:90",
                              "rotate:180",
                              "rotate:270",
                              "scale:w=13,h=40,method=nearest",
                              "scale:w=13,h=40,method=bilinear",
                              "scale:w=61,h=5,method=bicubic",
                              "scale:factor=0.5,method=bicubic"};

class GeometryForms : public testing::EveryForm {};

// Every form and thread count gives the visible bytes and fields of the
// scalar form on one thread, with the work split at every size.
TEST_P(GeometryForms, GiveTheBytesOfOneThread) {
    for (const Kind& kind : kKinds) {
        for (const char* move : kMoves) {
            SCOPED_TRACE(std::to_string(kind.bits) + " bits, " + move);
            DibImage image, reference;
            Random(image, 37, 23, kind.bits, 5);
            Random(reference, 37, 23, kind.bits, 5);
            if (kind.grayRamp) {
                for (DibImage* i : {&image, &reference})
                    for (std::size_t c = 0; c < 1024; ++c) i->ColourTable[c] = static_cast<std::uint8_t>(c % 4 == 3 ? 0 : c / 4);
            }
            RunAll(image, move);
            const testing::Setting now = GetParam();
            Force(cpu::VectorForm::Scalar, 1);
            RunAll(reference, move);
            Force(now.form, now.threads);
            EXPECT_EQ(image.Width, reference.Width);
            EXPECT_EQ(image.Height, reference.Height);
            EXPECT_EQ(image.Header, reference.Header);
            EXPECT_EQ(image.ColourTable, reference.ColourTable);
            EXPECT_EQ(Visible(image), Visible(reference));
        }
    }
}

// Gray bilinear scaling of rows wide enough for whole vectors: down and up,
// widths that leave a tail of outputs, the last taps at the right edge, and
// a factor whose taps are too far apart for one 16-byte read.
TEST_P(GeometryForms, BilinearGrayRowsGiveTheBytesOfOneThread) {
    struct Case {
        int width, height, toWidth, toHeight;
    };
    const Case kCases[] = {{301, 29, 213, 19}, {301, 29, 517, 41}, {301, 9, 40, 5},  {64, 7, 45, 7},
                           {17, 3, 16, 5},     {20, 3, 16, 3},     {1000, 4, 999, 3}, {333, 5, 331, 9}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " to " + std::to_string(c.toWidth) +
                     " x " + std::to_string(c.toHeight));
        DibImage image, reference;
        for (DibImage* i : {&image, &reference}) {
            Random(*i, c.width, c.height, 8, 11);
            for (std::size_t e = 0; e < 1024; ++e) i->ColourTable[e] = static_cast<std::uint8_t>(e % 4 == 3 ? 0 : e / 4);
        }
        // Runs of the extreme levels too, where a sum out of range would show.
        for (std::size_t e = 0; e < image.Pixels.size() / 3; ++e)
            image.Pixels.data()[e] = reference.Pixels.data()[e] = e % 40 < 20 ? 255 : 0;
        ASSERT_TRUE(Scale(image, c.toWidth, c.toHeight, ScaleMethod::Bilinear));
        const testing::Setting now = GetParam();
        Force(cpu::VectorForm::Scalar, 1);
        ASSERT_TRUE(Scale(reference, c.toWidth, c.toHeight, ScaleMethod::Bilinear));
        Force(now.form, now.threads);
        ASSERT_EQ(image.Width, c.toWidth);
        EXPECT_EQ(Visible(image), Visible(reference));
    }
}
// Scaling down writes the output over the source's own bytes where the
// image's bytes are its levels or colours (gray ramp, 24 bits); an image of
// colour indices is expanded into a buffer of its own first. The same
// levels through either way give the same bytes, in every form and thread
// count, for downscales whose rows wait for other bands' rows (mild ones,
// strong ones, rows shorter than the source's but more of them), and they
// are the scalar form's on one thread.
TEST_P(GeometryForms, ScalingOverTheSourceGivesTheBytesOfAFreshBuffer) {
    struct Case {
        int width, height, toWidth, toHeight;
    };
    const Case kCases[] = {{301, 203, 213, 143}, {120, 97, 119, 95}, {64, 300, 9, 17},
                           {300, 90, 150, 89},   {97, 61, 96, 3},    {5, 400, 3, 399}};
    const ScaleMethod kMethods[] = {ScaleMethod::Nearest, ScaleMethod::Bilinear, ScaleMethod::Bicubic};
    std::mt19937 random(17);
    for (const Case& c : kCases) {
        for (const ScaleMethod method : kMethods) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " to " +
                         std::to_string(c.toWidth) + " x " + std::to_string(c.toHeight) + ", method " +
                         std::to_string(static_cast<int>(method)));
            // Levels below 16, so that a 4-bit image of indices can hold
            // them as well; a palette that maps index i to level 15 - i.
            DibImage gray, indices, colour, palette;
            ASSERT_TRUE(testing::HoldImage(gray, c.width, c.height, 8));
            ASSERT_TRUE(testing::HoldImage(colour, c.width, c.height, 24));
            const bool nearest = method == ScaleMethod::Nearest;
            ASSERT_TRUE(testing::HoldImage(indices, c.width, c.height, nearest ? 4 : 8));
            ASSERT_TRUE(testing::HoldImage(palette, c.width, c.height, 8));
            for (std::size_t i = 0; i < indices.ColourTable.size() / 4; ++i) {
                const auto level = static_cast<std::uint8_t>(nearest ? i : 255 - i);
                for (int b = 0; b < 3; ++b) indices.ColourTable[i * 4 + static_cast<std::size_t>(b)] = level;
                for (int b = 0; b < 3; ++b)
                    palette.ColourTable[i * 4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(random());
            }
            for (int m = 0; m < c.height; ++m) {
                for (int x = 0; x < c.width; ++x) {
                    const auto level = static_cast<std::uint8_t>(m % 7 == 0 ? 15 * (x % 2) : random() % 16);
                    const std::size_t at = static_cast<std::size_t>(m) * gray.RowLength() + static_cast<std::size_t>(x);
                    gray.Pixels.data()[at] = level;
                    std::uint8_t* in = indices.Pixels.data() + static_cast<std::size_t>(m) * indices.RowLength();
                    if (nearest) {
                        in[x / 2] = static_cast<std::uint8_t>(in[x / 2] | (level << (x % 2 == 0 ? 4 : 0)));
                    } else {
                        in[x] = static_cast<std::uint8_t>(255 - level);
                    }
                    const auto index = static_cast<std::uint8_t>(random());
                    palette.Pixels.data()[static_cast<std::size_t>(m) * palette.RowLength() + static_cast<std::size_t>(x)] = index;
                    std::uint8_t* bgr = colour.Pixels.data() + static_cast<std::size_t>(m) * colour.RowLength() + 3 * static_cast<std::size_t>(x);
                    for (std::size_t b = 0; b < 3; ++b) bgr[b] = palette.ColourTable[index * 4u + b];
                }
            }
            // And the scalar form's bytes on one thread.
            DibImage plain;
            ASSERT_TRUE(CopyImage(gray, plain));
            const testing::Setting now = GetParam();
            Force(cpu::VectorForm::Scalar, 1);
            ASSERT_TRUE(Scale(plain, c.toWidth, c.toHeight, method));
            Force(now.form, now.threads);
            ASSERT_TRUE(Scale(gray, c.toWidth, c.toHeight, method));
            EXPECT_EQ(Visible(gray), Visible(plain));
            ASSERT_TRUE(Scale(indices, c.toWidth, c.toHeight, method));
            ASSERT_EQ(gray.Width, c.toWidth);
            ASSERT_EQ(gray.Pixels.size(), gray.RowLength() * static_cast<std::size_t>(c.toHeight));
            std::vector<std::uint8_t> expected, got;
            for (int m = 0; m < c.toHeight; ++m) {
                const std::uint8_t* row = gray.Pixels.data() + static_cast<std::size_t>(m) * gray.RowLength();
                const std::uint8_t* in = indices.Pixels.data() + static_cast<std::size_t>(m) * indices.RowLength();
                for (int x = 0; x < c.toWidth; ++x) {
                    got.push_back(row[x]);
                    expected.push_back(nearest ? static_cast<std::uint8_t>(x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 15)
                                               : in[x]);
                }
                // The fill bytes of a row written over the source are zero.
                for (std::size_t f = static_cast<std::size_t>(c.toWidth); f < gray.RowLength(); ++f) EXPECT_EQ(row[f], 0);
            }
            EXPECT_EQ(got, expected);
            if (nearest) continue;
            ASSERT_TRUE(Scale(colour, c.toWidth, c.toHeight, method));
            ASSERT_TRUE(Scale(palette, c.toWidth, c.toHeight, method));
            ASSERT_EQ(palette.BitsPerPixel(), 24);
            EXPECT_EQ(Visible(colour), Visible(palette));
        }
    }
}

TESSORAL_EVERY_FORM(GeometryForms);

// Morphology in every form and thread count gives the scalar form's bytes
// on one thread, for every element and operation.
class MorphologyForms : public testing::EveryForm {};

TEST_P(MorphologyForms, GiveTheBytesOfOneThread) {
    for (const char* element : {"square", "cross", "disk"}) {
        for (const char* op : {"erode", "dilate", "open", "close", "boundary"}) {
            const std::string text = std::string("morph:op=") + op + ",element=" + element + ",size=7";
            SCOPED_TRACE(text);
            DibImage image, reference;
            Random(image, 41, 29, 8, 7);
            Random(reference, 41, 29, 8, 7);
            RunAll(image, text.c_str());
            const testing::Setting now = GetParam();
            Force(cpu::VectorForm::Scalar, 1);
            RunAll(reference, text.c_str());
            Force(now.form, now.threads);
            EXPECT_EQ(Visible(image), Visible(reference));
        }
    }
}
TESSORAL_EVERY_FORM(MorphologyForms);

// A quarter turn swaps the sides in the header and the held fields, the
// image size field follows the new rows, and four turns give the image back.
TEST(Geometry, FourQuarterTurnsGiveTheImageBack) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.bits);
        DibImage image;
        Random(image, 5, 3, kind.bits, 9);
        const std::vector<std::uint8_t> before = Visible(image);
        ASSERT_TRUE(Rotate(image, 90));
        EXPECT_EQ(image.Width, 3);
        EXPECT_EQ(image.Height, 5);
        EXPECT_EQ(image.HeaderWidth(), 3);
        EXPECT_EQ(image.HeaderHeight(), 5);
        EXPECT_EQ(image.ImageSizeField(), image.RowLength() * 5);
        EXPECT_EQ(image.Pixels.size(), image.RowLength() * 5);
        ASSERT_TRUE(Rotate(image, 270));
        ASSERT_TRUE(Rotate(image, 180));
        ASSERT_TRUE(Flip(image, FlipAxis::Horizontal));
        ASSERT_TRUE(Flip(image, FlipAxis::Vertical));
        EXPECT_EQ(Visible(image), before);
        EXPECT_FALSE(Rotate(image, 45));
    }
}

// Clockwise in picture coordinates: the top-left pixel of the result is the
// bottom-left of the image. Rows are held bottom first.
TEST(Geometry, RotatesClockwiseFromTheTopLeft) {
    DibImage image;
    // Picture rows (top first): 1 2 3 / 4 5 6.
    ASSERT_TRUE(testing::HoldGray8(image, 3, 2, [](int r, int c) { return static_cast<std::uint8_t>((1 - r) * 3 + c + 1); }, 0));
    ASSERT_TRUE(Rotate(image, 90));
    // Picture rows: 4 1 / 5 2 / 6 3; held bottom first: 6 3, 5 2, 4 1.
    const std::size_t rl = image.RowLength();
    const std::uint8_t* p = image.Pixels.data();
    EXPECT_EQ(std::vector<int>({p[0], p[1], p[rl], p[rl + 1], p[2 * rl], p[2 * rl + 1]}),
              std::vector<int>({6, 3, 5, 2, 4, 1}));
}

// An image read with the 12-byte core header keeps it, its sides told in
// its 16-bit fields; interpolating its palette gives a 40-byte header.
TEST(Geometry, KeepsACoreHeader) {
    const testing::Bytes file =
        testing::BmpBuilder(7, 3, 4).HeaderSize(12).Colours([](std::uint32_t i) { return i * 0x110000u; }).Build();
    DibImage image;
    ASSERT_TRUE(image.LoadFromMemory(file.data(), file.size()));
    ASSERT_TRUE(image.IsCoreHeader());
    ASSERT_TRUE(Rotate(image, 90));
    EXPECT_TRUE(image.IsCoreHeader());
    EXPECT_EQ(image.HeaderWidth(), 3);
    EXPECT_EQ(image.HeaderHeight(), 7);
    ASSERT_TRUE(Scale(image, 5, 5, ScaleMethod::Bilinear));
    EXPECT_EQ(image.HeaderSize(), kInfoHeaderSize);
    EXPECT_EQ(image.BitsPerPixel(), 24);  // red shades are not grays
    EXPECT_EQ(image.HeaderWidth(), 5);
    EXPECT_EQ(image.Pixels.size(), image.RowLength() * 5);
}

TEST(Geometry, RefusesWhatItCannotHold) {
    DibImage image;
    Random(image, 4, 4, 8, 1);
    EXPECT_FALSE(Scale(image, 0, 4, ScaleMethod::Nearest));
    EXPECT_FALSE(Scale(image, 4, 32768, ScaleMethod::Bilinear));
    DibImage sixteen;
    ASSERT_TRUE(testing::HoldImage(sixteen, 4, 4, 16));
    EXPECT_FALSE(Flip(sixteen, FlipAxis::Horizontal));
    EXPECT_EQ(sixteen.Width, 4);
}

// scale: one side keeps the proportions, a factor scales both, and a
// result beyond the largest size is refused with the image as it was.
TEST(GeometryRows, ScaleReadsItsSizes) {
    struct Case {
        const char* text;
        int width, height;
    };
    const Case cases[] = {{"scale:w=50", 50, 25}, {"scale:h=10", 20, 10}, {"scale:w=7,h=9", 7, 9},
                          {"scale:factor=1.5", 150, 75}, {"scale:factor=0.001", 1, 1}, {"scale", 100, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DibImage image;
        Random(image, 100, 50, 8, 3);
        RunAll(image, c.text);
        EXPECT_EQ(image.Width, c.width);
        EXPECT_EQ(image.Height, c.height);
    }
    const OperationRow* scale = FindOperation("scale");
    ASSERT_NE(scale, nullptr);
    Params values;
    EXPECT_NE(ParseArguments(*scale, "w=5,factor=2", values), "");
    EXPECT_NE(ParseArguments(*scale, "method=lanczos", values), "");
    ASSERT_EQ(ParseArguments(*scale, "factor=64", values), "");
    DibImage image;
    Random(image, 1000, 10, 8, 3);
    EXPECT_THROW(scale->run(image, values), OperationRefused);
    EXPECT_EQ(image.Width, 1000);
}

// The calculator: every form and thread count gives the plain definitions
// of each operation, limited and rescaled, on rows with fill bytes.
class CalculatorForms : public testing::EveryForm {};

int Plain(CalcOp op, int a, int b) {
    switch (op) {
    case CalcOp::Add: return std::min(a + b, 255);
    case CalcOp::Subtract: return std::max(a - b, 0);
    case CalcOp::Difference: return std::clamp(a - b + 128, 0, 255);
    case CalcOp::AbsDiff: return std::abs(a - b);
    case CalcOp::Average: return (a + b + 1) / 2;
    case CalcOp::Multiply: return static_cast<int>(std::floor(a * b / 255.0 + 0.5));
    case CalcOp::Min: return std::min(a, b);
    case CalcOp::Max: return std::max(a, b);
    case CalcOp::And: return a & b;
    case CalcOp::Or: return a | b;
    case CalcOp::Xor: return a ^ b;
    }
    return -1;
}

TEST_P(CalculatorForms, GiveTheDefinitions) {
    for (int o = 0; o <= static_cast<int>(CalcOp::Xor); ++o) {
        const auto op = static_cast<CalcOp>(o);
        SCOPED_TRACE(o);
        DibImage image, other;
        Random(image, 53, 31, 8, 11);
        Random(other, 53, 31, 8, 12);
        ASSERT_TRUE(Calculate(image, other, op, CalcRange::Clip));
        DibImage original;
        Random(original, 53, 31, 8, 11);
        const std::size_t rl = image.RowLength();
        for (std::size_t m = 0; m < 31; ++m)
            for (std::size_t x = 0; x < 53; ++x) {
                const std::size_t i = m * rl + x;
                ASSERT_EQ(image.Pixels.data()[i], Plain(op, original.Pixels.data()[i], other.Pixels.data()[i]))
                    << "at " << x << ", " << m;
            }
        // Fill bytes are left alone.
        EXPECT_EQ(image.Pixels.data()[rl - 1], original.Pixels.data()[rl - 1]);

        // Rescaled: the exact results stretched from their lowest to their
        // highest (difference about a - b = 0), rounded half up.
        DibImage rescaled;
        Random(rescaled, 53, 31, 8, 11);
        ASSERT_TRUE(Calculate(rescaled, other, op, CalcRange::Rescale));
        const auto exact = [op](int a, int b) {
            switch (op) {
            case CalcOp::Add: case CalcOp::Average: return a + b;
            case CalcOp::Subtract: case CalcOp::Difference: return a - b;
            case CalcOp::Multiply: return a * b;
            default: return Plain(op, a, b);
            }
        };
        int lo = 1 << 30, hi = -(1 << 30);
        for (std::size_t m = 0; m < 31; ++m)
            for (std::size_t x = 0; x < 53; ++x) {
                const int v = exact(original.Pixels.data()[m * rl + x], other.Pixels.data()[m * rl + x]);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        double from = lo, span = hi - lo;
        if (op == CalcOp::Difference) {
            from = -std::max(-lo, hi);
            span = -2 * from;
        }
        for (std::size_t m = 0; m < 31; ++m)
            for (std::size_t x = 0; x < 53; ++x) {
                const std::size_t i = m * rl + x;
                const int v = exact(original.Pixels.data()[i], other.Pixels.data()[i]);
                ASSERT_EQ(rescaled.Pixels.data()[i], static_cast<int>(std::floor((v - from) * 255 / span + 0.5)))
                    << "rescaled at " << x << ", " << m;
            }
    }
}

// Rescaled where the lowest and highest results lie only in the last row,
// every row before holding results just inside them, over enough pixels to
// be split into bands: the extremes are those of the whole image. The
// levels of a run over count values from low, and those of b likewise: the
// full range, and narrow ones (products either side of 2^15, a short sum).
TEST_P(CalculatorForms, RescaleFindsExtremesInTheLastRow) {
    constexpr int kWidth = 512, kHeight = 520;
    struct Case {
        CalcOp op;
        int lowA, countA, lowB, countB;
    };
    const Case kCases[] = {{CalcOp::Add, 0, 256, 0, 256},        {CalcOp::Subtract, 0, 256, 0, 256},
                           {CalcOp::Difference, 0, 256, 0, 256}, {CalcOp::Average, 0, 256, 0, 256},
                           {CalcOp::Multiply, 0, 256, 0, 256},   {CalcOp::AbsDiff, 0, 256, 0, 256},
                           {CalcOp::Multiply, 200, 3, 200, 4},   {CalcOp::Multiply, 250, 3, 130, 3},
                           {CalcOp::Add, 10, 20, 240, 16},       {CalcOp::Subtract, 100, 50, 120, 7},
                           {CalcOp::Difference, 30, 9, 20, 40}};
    for (const Case& c : kCases) {
        const CalcOp op = c.op;
        SCOPED_TRACE(std::to_string(static_cast<int>(op)) + ", a from " + std::to_string(c.lowA) + ", b from " +
                     std::to_string(c.lowB));
        DibImage image, other;
        ASSERT_TRUE(testing::HoldImage(image, kWidth, kHeight, 8));
        ASSERT_TRUE(testing::HoldImage(other, kWidth, kHeight, 8));
        const std::size_t rl = image.RowLength();
        std::vector<int> a(kWidth * kHeight), b(a.size());
        for (int m = 0; m < kHeight; ++m)
            for (int x = 0; x < kWidth; ++x) {
                const std::size_t i = static_cast<std::size_t>(m) * kWidth + static_cast<std::size_t>(x);
                a[i] = c.lowA + 1 + (x * 7 + m) % (c.countA - 2);
                b[i] = c.lowB + 1 + (x * 13 + m * 3) % (c.countB - 2);
                if (m == kHeight - 1 && x < 4) {
                    a[i] = x & 1 ? c.lowA + c.countA - 1 : c.lowA;
                    b[i] = x & 2 ? c.lowB + c.countB - 1 : c.lowB;
                }
                image.Pixels.data()[static_cast<std::size_t>(m) * rl + static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(a[i]);
                other.Pixels.data()[static_cast<std::size_t>(m) * rl + static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(b[i]);
            }
        ASSERT_TRUE(Calculate(image, other, op, CalcRange::Rescale));
        const auto exact = [op](int u, int v) {
            switch (op) {
            case CalcOp::Add: case CalcOp::Average: return u + v;
            case CalcOp::Subtract: case CalcOp::Difference: return u - v;
            case CalcOp::Multiply: return u * v;
            default: return std::abs(u - v);
            }
        };
        int lo = 1 << 30, hi = -(1 << 30);
        for (std::size_t i = 0; i < a.size(); ++i) {
            lo = std::min(lo, exact(a[i], b[i]));
            hi = std::max(hi, exact(a[i], b[i]));
        }
        double from = lo, span = hi - lo;
        if (op == CalcOp::Difference) {
            from = -std::max(-lo, hi);
            span = -2 * from;
        }
        for (int m = 0; m < kHeight; ++m)
            for (int x = 0; x < kWidth; ++x) {
                const std::size_t i = static_cast<std::size_t>(m) * kWidth + static_cast<std::size_t>(x);
                ASSERT_EQ(image.Pixels.data()[static_cast<std::size_t>(m) * rl + static_cast<std::size_t>(x)],
                          static_cast<int>(std::floor((exact(a[i], b[i]) - from) * 255 / span + 0.5)))
                    << "at " << x << ", " << m;
            }
    }
}
TESSORAL_EVERY_FORM(CalculatorForms);

// Multiply's division by 255 is rounded exactly for every pair.
TEST(Calculator, MultiplyRoundsEveryPair) {
    DibImage image, other;
    ASSERT_TRUE(testing::HoldGray8(image, 256, 256, [](int r, int) { return static_cast<std::uint8_t>(r); }, 0));
    ASSERT_TRUE(testing::HoldGray8(other, 256, 256, [](int, int c) { return static_cast<std::uint8_t>(c); }, 0));
    ASSERT_TRUE(Calculate(image, other, CalcOp::Multiply, CalcRange::Clip));
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(image.Pixels.data()[a * 256 + b], (2 * a * b + 255) / 510) << a << " x " << b;
}

TEST(Calculator, RefusesImagesOfAnotherSizeOrDepth) {
    DibImage image, other, colour;
    Random(image, 8, 8, 8, 1);
    Random(other, 8, 9, 8, 2);
    Random(colour, 8, 8, 24, 3);
    EXPECT_FALSE(Calculate(image, other, CalcOp::Add, CalcRange::Clip));
    EXPECT_FALSE(Calculate(image, colour, CalcOp::Add, CalcRange::Clip));
    const OperationRow* calc = FindOperation("calc");
    ASSERT_NE(calc, nullptr);
    Params values;
    EXPECT_NE(ParseArguments(*calc, "op=add", values), "");  // no second image
    ASSERT_EQ(ParseArguments(*calc, "op=add,with=/nonexistent/b.pgm", values), "");
    EXPECT_THROW(calc->run(image, values), OperationRefused);
}

}  // namespace
}  // namespace tessoral
