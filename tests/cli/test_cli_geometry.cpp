// SPDX-License-Identifier: GPL-3.0-or-later
// tessoral-cli with the steps that change an image's size or kind: the
// steps after them are offered by the image those steps leave, so a colour
// photograph reaches the 256 x 256 transforms in one command, and a step
// the changed image is not offered is refused with nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image/DibImage.h"
#include "support/BmpBuilder.h"
#include "support/Process.h"

namespace tessoral {
namespace {

const std::string kSamples = std::string(TESSORAL_SOURCE_DIR) + "/samples/";

TEST(CliGeometry, StepsAfterAScaleAreOfferedByTheScaledImage) {
    testing::TempDir dir;
    const testing::RunResult run = testing::RunProgram(
        {TESSORAL_CLI, "apply", kSamples + "colour64x48.bmp", dir / "spectrum.bmp", "scale:w=256,h=256", "gray",
         "dft256"});
    ASSERT_EQ(run.status, 0) << run.err;
    DibImage image;
    ASSERT_TRUE(image.LoadFromFile(dir / "spectrum.bmp"));
    EXPECT_EQ(image.Width, 256);
    EXPECT_EQ(image.Height, 256);
}

TEST(CliGeometry, AStepTheChangedImageIsNotOfferedIsRefused) {
    testing::TempDir dir;
    const testing::RunResult turned = testing::RunProgram(
        {TESSORAL_CLI, "apply", kSamples + "gradient.bmp", dir / "out.bmp", "scale:w=200", "dct8x8"});
    EXPECT_EQ(turned.status, 1);
    EXPECT_EQ(turned.err, "tessoral-cli: dct8x8: not offered for " + kSamples +
                              "gradient.bmp (it needs 256 x 256 pixels, 8 bits per pixel and 256 colours)\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bmp"));
    // A colour image stays colour through a rotation: negate is refused.
    const testing::RunResult colour = testing::RunProgram(
        {TESSORAL_CLI, "apply", kSamples + "colour64x48.bmp", dir / "out.bmp", "rotate:270", "negate"});
    EXPECT_EQ(colour.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bmp"));
}

}  // namespace
}  // namespace tessoral
