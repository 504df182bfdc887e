// SPDX-License-Identifier: GPL-3.0-or-later
// tessoral-cli histogram: the 256 counts and the figures of the core's
// histogram, for each channel, and its refusals.
#include <gtest/gtest.h>

#include <sstream>

#include "image/DibImage.h"
#include "ops/Histogram.h"
#include "support/BmpBuilder.h"
#include "support/Process.h"

namespace tessoral {
namespace {

using namespace tessoral::testing;

// Runs the command-line tool on generated images and compares the text it prints with what the
// core library computes for the same file. Cli puts the program's path in front of the arguments,
// Expected loads the image here and lays out the text line by line, and the fixture writes its
// images to a temporary directory before each test. One test spells out its figures as literals,
// so a mistake that the tool and the library share would still show.
RunResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), TESSORAL_CLI);
    return RunProgram(args);
}

// What the tool should print for `channel` of the image in `path`.
std::string Expected(const std::string& path, HistogramChannel channel, const char* channelName) {
    DibImage image;
    // EXPECT and not ASSERT: gtest's fatal assertions need a function that returns void, and this
    // one returns the text.
    EXPECT_TRUE(image.LoadFromFile(path));
    ImageHistograms h;
    EXPECT_TRUE(ComputeHistograms(image, h));
    std::ostringstream out;
    for (int v = 0; v < 256; ++v) out << v << " " << h.Of(channel)[static_cast<std::size_t>(v)] << "\n";
    out << "channel " << channelName << "\n" << FiguresText(Figures(h.Of(channel)));
    return out.str();
}

class CliHistogram : public ::testing::Test {
protected:
    void SetUp() override {
        // Each width leaves fill bytes at the row ends, as BMP rows are padded to 4 bytes: 37
        // bytes go to 40, 13 x 3 = 39 go to 40, and 9 pixels of 4 bits take 5 bytes, padded to 8.
        WriteBytes(gray_, BmpBuilder(37, 21, 8).Build());
        WriteBytes(colour_, BmpBuilder(13, 7, 24).Build());
        // Entry i gets i * 0x11 in one colour byte and 0 in the others, so entry 15 is 0xFF0000; a
        // pixel's index and its colour are thus different numbers.
        WriteBytes(palette_, BmpBuilder(9, 5, 4).Colours([](std::uint32_t i) { return i * 0x110000u; }).Build());
    }
    // Must stay above the paths: members are initialised in the order of their declaration, and
    // each path is made from dir_.
    TempDir dir_;
    const std::string gray_ = dir_ / "gray.bmp";
    const std::string colour_ = dir_ / "colour.bmp";
    const std::string palette_ = dir_ / "palette.bmp";
};

TEST_F(CliHistogram, PrintsTheCountsAndFiguresOfEachChannel) {
    struct Case {
        std::string path;
        std::vector<std::string> channel;  // given on the command line, if any
        HistogramChannel expected;
        const char* name;
    };
    // With no channel named, the gray image reports value, the 24-bit and the palette image luma.
    const Case cases[] = {
        {gray_, {}, HistogramChannel::Value, "value"},
        {gray_, {"luma"}, HistogramChannel::Luma, "luma"},
        {colour_, {}, HistogramChannel::Luma, "luma"},
        {colour_, {"red"}, HistogramChannel::Red, "red"},
        {colour_, {"green"}, HistogramChannel::Green, "green"},
        {colour_, {"blue"}, HistogramChannel::Blue, "blue"},
        {palette_, {}, HistogramChannel::Luma, "luma"},
        {palette_, {"value"}, HistogramChannel::Value, "value"},
        {palette_, {"red"}, HistogramChannel::Red, "red"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"histogram", c.path};
        args.insert(args.end(), c.channel.begin(), c.channel.end());
        const RunResult r = Cli(args);
        EXPECT_EQ(r.status, 0) << c.path << " " << c.name << ": " << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, Expected(c.path, c.expected, c.name)) << c.path << " " << c.name;
    }
}

TEST_F(CliHistogram, LiteralFiguresOfAKnownImage) {
    // Two rows: 10 20 30 / 10 10 250.
    const std::string path = dir_ / "known.bmp";
    WriteBytes(path, BmpBuilder(3, 2, 8).Pixels([](int x, int y) {
                    const std::uint32_t rows[2][3] = {{10, 10, 250}, {10, 20, 30}};
                    return rows[y][x];
                }).Build());
    const RunResult r = Cli({"histogram", path});
    ASSERT_EQ(r.status, 0) << r.err;
    // The line break in front ties the match to the start of a line, and "11 0" shows that a level
    // no pixel has is still printed.
    EXPECT_NE(r.out.find("\n10 3\n11 0\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n250 1\n"), std::string::npos);
    const std::string figures = r.out.substr(r.out.find("channel"));
    // The sum is 330, so the mean is 330 / 6 = 55. The squared distances add up to 45950, and the
    // root of 45950 / 6 is 87.512. Sorted, the middle two of 10 10 10 20 30 250 are 10 and 20,
    // hence median 15.
    EXPECT_EQ(figures,
              "channel value\npixels 6\nminimum 10\nmaximum 250\nmean 55.000\ndeviation 87.512\nmedian 15\n"
              "distinct 4\n");
}

TEST_F(CliHistogram, Refusals) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string missing = dir_ / "missing.bmp";
    // Status 2 goes with a command line that is wrong in itself, status 1 with a sound one that
    // this image or file cannot serve.
    const Case cases[] = {
        {{"histogram"}, 2, "histogram takes IMAGE [CHANNEL]"},
        {{"histogram", gray_, "luma", "red"}, 2, "histogram takes IMAGE [CHANNEL]"},
        {{"histogram", gray_, "alpha"}, 2, "CHANNEL is value, luma, red, green or blue, not 'alpha'"},
        {{"histogram", colour_, "value"}, 1, "value: not offered for " + colour_},
        {{"histogram", missing}, 1, missing + ": The image file is not usable by this program."},
    };
    for (const Case& c : cases) {
        const RunResult r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the text after the message is left open.
        EXPECT_EQ(r.err.rfind("tessoral-cli: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "") << c.message;
    }
}

}  // namespace
}  // namespace tessoral
