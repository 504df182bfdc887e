// SPDX-License-Identifier: GPL-3.0-or-later
// The Fourier domain of any size: the transfer functions at the points the
// formulas fix (the cutoff, the band's edges, the poles of the band forms),
// an all-pass filter giving back every byte at every padding, the same bytes
// at every thread count, the spectrum of a flat image, the refusals, and the
// notch row's own argument syntax. The bytes against numpy/scipy are
// compared in tests/ops/frequency_interop.py.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "image/DibImage.h"
#include "operations/Operations.h"
#include "parallel/Threads.h"
#include "support/HeldImage.h"
#include "transforms/Frequency.h"

namespace tessoral {
namespace {

using testing::HoldGray8;

// Checks the frequency filters at two levels: single transfer values against fixed numbers, then
// whole images run through the filters, the spectrum and the operation rows. The image functions
// work in place, so a test keeps a byte copy from before the call or builds a fresh image for each
// run. The byte copies take in the fill after each row, which makes a stray write there fail as
// well. The last tests go through the operation table instead: arguments are parsed into Params
// first, and the row is then run with them.
std::vector<std::uint8_t> Bytes(const DibImage& image) {
    // Two pointers cannot become byte elements, so these braces pick the vector's iterator-range
    // constructor and copy the whole buffer.
    return {image.Pixels.data(), image.Pixels.data() + image.Pixels.size()};
}

// Restores the pool's own thread count on leaving.
struct ThreadCount {
    explicit ThreadCount(int n) { threads::Override(n, true); }
    ~ThreadCount() { threads::Override(0, false); }
};

TEST(FrequencyTransfer, TheTextbookFormsAtTheirFixedPoints) {
    struct Case {
        FilterShape shape;
        FilterPass pass;
        double d;
        double want;
    };
    // The band forms centre on d0 with total width w, so their edges lie at 20 - 4 = 16 and 20 + 4
    // = 24.
    const double d0 = 20, w = 8;
    // The ideal cutoff and band edges are inclusive: low passes at 20 and not at 20.001, stop
    // blocks at 24 and not at 24.01. Butterworth high at 40 has the ratio 40 / 20 = 2, which order
    // 3 raises to the power 6, giving 1 - 1/65.
    const Case cases[] = {
        {FilterShape::Ideal, FilterPass::Low, 20, 1},
        {FilterShape::Ideal, FilterPass::Low, 20.001, 0},
        {FilterShape::Ideal, FilterPass::High, 20, 0},
        {FilterShape::Ideal, FilterPass::High, 0, 0},
        {FilterShape::Butterworth, FilterPass::Low, 20, 0.5},
        {FilterShape::Butterworth, FilterPass::Low, 0, 1},
        {FilterShape::Butterworth, FilterPass::High, 40, 1 - 1 / (1 + std::pow(2.0, 6))},
        {FilterShape::Gaussian, FilterPass::Low, 20, std::exp(-0.5)},
        {FilterShape::Gaussian, FilterPass::High, 0, 0},
        {FilterShape::Ideal, FilterPass::Stop, 16, 0},
        {FilterShape::Ideal, FilterPass::Stop, 24, 0},
        {FilterShape::Ideal, FilterPass::Stop, 24.01, 1},
        {FilterShape::Ideal, FilterPass::Band, 15.99, 0},
        {FilterShape::Butterworth, FilterPass::Stop, 20, 0},  // D = D0: the ratio is infinite
        {FilterShape::Butterworth, FilterPass::Stop, 0, 1},
        {FilterShape::Butterworth, FilterPass::Band, 20, 1},
        {FilterShape::Gaussian, FilterPass::Stop, 20, 0},
        {FilterShape::Gaussian, FilterPass::Stop, 0, 1},  // D = 0: exp(-inf)
        {FilterShape::Gaussian, FilterPass::Band, 0, 0},
        {FilterShape::Gaussian, FilterPass::Band, 20, 1},
    };
    for (const Case& c : cases) {
        FrequencyFilter f;
        f.shape = c.shape;
        f.pass = c.pass;
        f.cutoff = d0;
        f.width = w;
        f.order = 3;
        EXPECT_NEAR(TransferAt(f, c.d), c.want, 1e-12)
            << static_cast<int>(c.shape) << " " << static_cast<int>(c.pass) << " at " << c.d;
    }
    // The point and its partner (-3, 7) are both blocked, rim included: (5, -7) is exactly 2 away,
    // while (5, -5) is about 2.83 away and passes.
    NotchSet notches;
    notches.points = {{3, -7}};
    notches.radius = 2;
    EXPECT_EQ(NotchTransferAt(notches, 3, -7), 0);
    EXPECT_EQ(NotchTransferAt(notches, -3, 7), 0) << "the symmetric partner";
    EXPECT_EQ(NotchTransferAt(notches, 5, -7), 0) << "on the rim";
    EXPECT_EQ(NotchTransferAt(notches, 5, -5), 1);
    EXPECT_EQ(NotchTransferAt(notches, 0, 0), 1);
}

TEST(FrequencyFilter, AnAllPassGivesBackEveryByteAtEveryPadding) {
    // Odd sides, a single pixel and very short sides, so that no step can count on an even or a
    // large transform.
    for (const auto& [w, h] : {std::pair{37, 23}, std::pair{1, 1}, std::pair{2, 9}, std::pair{64, 3}}) {
        for (FrequencyPad pad : {FrequencyPad::None, FrequencyPad::Zero, FrequencyPad::Mirror}) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " pad " + std::to_string(static_cast<int>(pad)));
            DibImage image;
            ASSERT_TRUE(HoldGray8(image, w, h, [](int r, int c) { return static_cast<std::uint8_t>((r * 37 + c * 91) % 256); },
                                  0xA5));
            const std::vector<std::uint8_t> before = Bytes(image);
            const std::vector<std::uint8_t> table = image.ColourTable;
            FrequencyFilter all;
            // Far beyond any frequency distance in images at most 64 a side. Shape and pass keep
            // their defaults, which must let everything below the cutoff through for this to be an
            // all-pass.
            all.cutoff = 5000;
            FilterInFrequency(image, all, pad, ResultRange::Clip);
            EXPECT_EQ(Bytes(image), before) << "the pixels and the fill after each row";
            EXPECT_EQ(image.ColourTable, table);
            // Runs on the image the filter has just left, so it starts from the same bytes; an
            // empty set has nothing to reject.
            NotchSet none;
            RejectNotches(image, none, pad, ResultRange::Clip);
            EXPECT_EQ(Bytes(image), before);
        }
    }
}

TEST(FrequencyFilter, TheSameBytesAtEveryThreadCount) {
    DibImage source;
    ASSERT_TRUE(HoldGray8(source, 301, 203, [](int r, int c) { return static_cast<std::uint8_t>((r * r + 3 * c) % 256); }, 0));
    FrequencyFilter f;
    f.shape = FilterShape::Butterworth;
    f.pass = FilterPass::Band;
    f.cutoff = 30;
    f.width = 12;
    // Two entries per thread count: filtered bytes at 0, 2 and 4, spectrum levels at 1, 3 and 5.
    // The run on one thread, entries 0 and 1, is the reference.
    std::vector<std::vector<std::uint8_t>> results;
    for (int n : {1, 2, 7}) {
        // The object needs its name: an unnamed temporary would be destroyed at the end of this
        // statement and the count would be reset before the filter ran.
        const ThreadCount count(n);
        DibImage image;
        ASSERT_TRUE(HoldGray8(image, 301, 203, [](int r, int c) { return static_cast<std::uint8_t>((r * r + 3 * c) % 256); }, 0));
        FilterInFrequency(image, f, FrequencyPad::Mirror, ResultRange::Rescale);
        results.push_back(Bytes(image));
        const Spectrum s = ComputeSpectrum(image, FrequencyPad::Zero);
        results.push_back(SpectrumLevels(s));
    }
    // Without this the equalities below would also hold for a filter that does nothing.
    EXPECT_NE(results[0], Bytes(source)) << "the filter changed the image";
    EXPECT_EQ(results[0], results[2]);
    EXPECT_EQ(results[0], results[4]);
    EXPECT_EQ(results[1], results[3]);
    EXPECT_EQ(results[1], results[5]);
}

TEST(FrequencySpectrum, AFlatImageHasOnlyItsCentreAsANewGrayImage) {
    for (const auto& [w, h] : {std::pair{6, 4}, std::pair{7, 5}, std::pair{1, 1}}) {
        // Zero padding is left out because it puts an edge around the flat image, which spreads
        // energy away from the centre.
        for (FrequencyPad pad : {FrequencyPad::None, FrequencyPad::Mirror}) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
            DibImage image;
            ASSERT_TRUE(HoldGray8(image, w, h, [](int, int) { return std::uint8_t{90}; }, 0x5A));
            SpectrumToImage(image, pad);
            // Rows come first, in the arguments and in the result: p is the grid's height and q
            // its width.
            const auto [p, q] = TransformGrid(static_cast<std::size_t>(h), static_cast<std::size_t>(w), pad);
            ASSERT_EQ(image.Width, static_cast<int>(q));
            ASSERT_EQ(image.Height, static_cast<int>(p));
            ASSERT_EQ(image.ColourCount, 256);
            for (int i = 0; i < 256; ++i) EXPECT_EQ(image.ColourRgb(i), static_cast<std::uint32_t>(i * 0x010101));
            // Row P / 2 from the top, column Q / 2: stored row P - 1 - P / 2.
            const std::size_t rl = image.RowLength();
            for (std::size_t r = 0; r < p; ++r) {
                for (std::size_t c = 0; c < q; ++c) {
                    // Stored rows run bottom first, so p - 1 - r is the row from the top. On a
                    // grid of 4 rows and 6 columns the centre is stored row 1, column 3.
                    const bool centre = p - 1 - r == p / 2 && c == q / 2;
                    EXPECT_EQ(image.Pixels.data()[r * rl + c], centre ? 255 : 0) << r << ", " << c;
                }
            }
        }
    }
    // An image of zeros: every level 0.
    DibImage dark;
    // Here the centre is 0 too, so there is no peak to scale the levels by.
    ASSERT_TRUE(HoldGray8(dark, 5, 3, [](int, int) { return std::uint8_t{0}; }, 0));
    SpectrumToImage(dark, FrequencyPad::None);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(dark.Pixels.data()[i * dark.RowLength()], 0);
}

TEST(FrequencyRows, RefusalsLeaveTheImageAsItWas) {
    const OperationRow& spectrum = *FindOperation("spectrum");
    DibImage wide;
    ASSERT_TRUE(HoldGray8(wide, 20000, 1, [](int, int c) { return static_cast<std::uint8_t>(c); }, 0));
    const std::vector<std::uint8_t> before = Bytes(wide);
    Params values;
    ASSERT_EQ(ParseArguments(spectrum, "pad=zero", values), "");
    EXPECT_THROW(spectrum.run(wide, values), OperationRefused);
    EXPECT_EQ(Bytes(wide), before);
    EXPECT_EQ(wide.Width, 20000);
    // The same image is accepted without padding, so the refusal above came from the padded size.
    // values is used again, and this parse has to replace the earlier pad=zero.
    ASSERT_EQ(ParseArguments(spectrum, "pad=none", values), "");
    spectrum.run(wide, values);
    EXPECT_EQ(wide.Width, 20000);
    EXPECT_TRUE(spectrum.yieldsGrayLevels);
}

TEST(FrequencyRows, TheNotchArgumentsReadAndWriteBack) {
    const OperationRow& notch = *FindOperation("notch");
    Params values;
    // The comma separates u from v and also one parameter from the next, so the points end only
    // where a new name= begins.
    ASSERT_EQ(ParseArguments(notch, "points=3,4;-5,6,radius=2.5,pad=zero", values), "");
    EXPECT_EQ(values.Text("points"), "3,4;-5,6");
    EXPECT_EQ(values.Number("radius"), 2.5);
    EXPECT_EQ(values.Text("pad"), "zero");
    EXPECT_EQ(values.Text("range"), "clip");
    const std::string text = ToolText(notch, values);
    // rfind from position 0 can match only at the start, so this tests the prefix; its six
    // characters are cut off below before the text is parsed again.
    EXPECT_EQ(text.rfind("notch:", 0), 0u) << text;
    Params again;
    ASSERT_EQ(ParseArguments(notch, text.substr(6), again), "") << text;
    // The round trip compares the whole set, including the range that was never given and took its
    // default.
    EXPECT_EQ(again, values);

    struct Bad {
        const char* argument;
        const char* says;
    };
    // Covers missing, incomplete and trailing points, unknown and repeated names, and radius
    // values out of range. A leading space and nan are listed because the C library's number
    // parsing would accept both.
    const Bad bad[] = {
        {"", "notch needs points"},
        {"radius=2", "notch needs points"},
        {"points=3", "points are u,v offsets"},
        {"points=3,4;", "points are u,v offsets"},
        {"points=3,x", "points are u,v offsets"},
        {"points=1,2,bogus=3", "no parameter 'bogus'"},
        {"points=1,2,pad=wrong", "pad is none, zero or mirror"},
        {"points=1,2,radius=-1", "radius takes a number"},
        {"points=1,2,radius= 1", "radius takes a number"},
        {"points=1,2,radius=nan", "radius takes a number"},
        {"points=1,2,radius=5001", "radius takes a number"},
        {"points=1,2,radius=1,radius=2", "radius is given twice"},
        {"7,8", "needs a name"},
    };
    for (const Bad& b : bad) {
        Params out;
        const std::string error = ParseArguments(notch, b.argument, out);
        // A successful parse returns an empty string, in which no message is found, so an argument
        // wrongly accepted fails here too.
        EXPECT_NE(error.find(b.says), std::string::npos) << b.argument << ": " << error;
    }
    const OperationRow& filter = *FindOperation("ffilter");
    EXPECT_NE(ParseArguments(filter, "shape=box", values), "");
    EXPECT_NE(ParseArguments(filter, "cutoff=0", values), "");
    ASSERT_EQ(ParseArguments(filter, "shape=gaussian,pass=stop,cutoff=12.5,width=3,order=4,range=rescale", values), "");
    // 12.5 is exact in binary, so plain equality is enough.
    EXPECT_EQ(values.Number("cutoff"), 12.5);
}

}  // namespace
}  // namespace tessoral
