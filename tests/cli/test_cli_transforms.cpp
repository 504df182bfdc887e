// SPDX-License-Identifier: GPL-3.0-or-later
// tessoral-cli apply with the frequency transforms: the output file is byte
// for byte what the core transform and the program's Save make of the input;
// images other than 256 x 256 gray ones are refused and leave no output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image/DibImage.h"
#include "support/BmpBuilder.h"
#include "support/Process.h"
#include "transforms/Transforms.h"

namespace tessoral {
namespace {

using testing::BmpBuilder;
using testing::Bytes;
using testing::ReadBytes;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteBytes;

// Rings whose frequency rises away from the centre, over a slope: every
// part of the spectrum gets something.
std::uint32_t ZonePlate(int x, int y) {
    const double dx = x - 128.0, dy = y - 128.0;
    const double v = 100.0 + 0.3 * x + 80.0 * std::cos(3.14159265358979 * (dx * dx + dy * dy) / 256.0);
    return static_cast<std::uint32_t>(std::lround(v < 0 ? 0 : v > 255 ? 255 : v));
}

class CliTransforms : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(input, BmpBuilder(256, 256, 8).Pixels(ZonePlate).Build());
    }

    // The file the program would save after running `ops` on the input.
    Bytes Expected(const std::vector<std::function<void(DibImage&)>>& ops) {
        DibImage image;
        EXPECT_TRUE(image.LoadFromFile(input));
        for (const auto& op : ops) op(image);
        EXPECT_TRUE(image.WriteToFile(dir / "expected.bmp"));
        return ReadBytes(dir / "expected.bmp");
    }

    TempDir dir;
    const std::string input = dir / "in.bmp";
    const std::string output = dir / "out.bmp";
};

TEST_F(CliTransforms, WritesWhatTheCoreTransformMakes) {
    const auto dct = [](DibImage& i) { Dct8x8(i); };
    const auto dft8 = [](DibImage& i) { Dft8x8(i); };
    const auto dft256 = [](DibImage& i) { Dft256x256(i); };
    const struct {
        std::vector<std::string> words;
        std::vector<std::function<void(DibImage&)>> ops;
    } cases[] = {
        {{"dft256"}, {dft256}},
        {{"dft8x8"}, {dft8}},
        {{"dct8x8"}, {dct}},
        {{"dct8x8", "dft256", "dft8x8"}, {dct, dft256, dft8}},
    };
    const Bytes original = ReadBytes(input);
    for (const auto& c : cases) {
        std::vector<std::string> argv = {TESSORAL_CLI, "apply", input, output};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        const auto run = RunProgram(argv);
        ASSERT_EQ(run.status, 0) << c.words[0] << ": " << run.err;
        const Bytes got = ReadBytes(output);
        EXPECT_EQ(got, Expected(c.ops)) << c.words[0];
        EXPECT_EQ(got.size(), original.size());
        EXPECT_NE(got, original) << c.words[0] << " left the pixels as they were";
    }
}

TEST_F(CliTransforms, TheCentredSpectrumIsBrightAtItsMiddle) {
    ASSERT_EQ(RunProgram({TESSORAL_CLI, "apply", input, output, "dft256"}).status, 0);
    DibImage result;
    ASSERT_TRUE(result.LoadFromFile(output));
    EXPECT_EQ(result.Pixels.data()[256 * 128 + 128], 255);  // frequency 0: 256 times the mean
}

TEST_F(CliTransforms, RefusesImagesTheTransformsAreNotOfferedFor) {
    const struct {
        const char* name;
        Bytes file;
    } images[] = {
        {"256 x 200 gray", BmpBuilder(256, 200, 8).Build()},
        {"200 x 256 gray", BmpBuilder(200, 256, 8).Build()},
        {"255 x 256 gray", BmpBuilder(255, 256, 8).Build()},
        {"256 x 256 with 16 colours", BmpBuilder(256, 256, 8).ColoursUsed(16).Build()},
        {"256 x 256 of 4 bits", BmpBuilder(256, 256, 4).Build()},
        {"256 x 256 of 24 bits", BmpBuilder(256, 256, 24).Build()},
    };
    for (const auto& image : images) {
        WriteBytes(input, image.file);
        for (const char* op : {"dft256", "dft8x8", "dct8x8"}) {
            SCOPED_TRACE(std::string(image.name) + ", " + op);
            const auto run = RunProgram({TESSORAL_CLI, "apply", input, output, op});
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("not offered"), std::string::npos) << run.err;
            EXPECT_FALSE(testing::Exists(output));
        }
        // An output that was there before stays as it was.
        WriteBytes(output, Bytes{'o', 'l', 'd'});
        EXPECT_EQ(RunProgram({TESSORAL_CLI, "apply", input, output, "dft256"}).status, 1);
        EXPECT_EQ(ReadBytes(output), (Bytes{'o', 'l', 'd'}));
        std::remove(output.c_str());
    }
}

}  // namespace
}  // namespace tessoral
