// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel readout's text without any widget: the position, the index and
// gray level or the colour under the pointer, and the zoom.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/BmpBuilder.h"
#include "view/ViewModel.h"

namespace tessoral::testing {
namespace {

std::unique_ptr<DibImage> Load(const Bytes& bytes) {
    auto image = std::make_unique<DibImage>();
    std::string reason;
    EXPECT_TRUE(image->LoadFromMemory(bytes.data(), bytes.size(), &reason)) << reason;
    return image;
}

TEST(Readout, GrayPaletteAndColourPixels) {
    // Row 0 is the bottom row, so (x, y) from the top is picture row h - 1 - y.
    const auto gray = Load(BmpBuilder(5, 4, 8).Pixels([](int x, int y) { return std::uint32_t(10 * x + y); }).Build());
    EXPECT_EQ(ReadoutText(*gray, 3, 1, {6, 1}), "x 3, y 1    index 32, gray 32    zoom 6x");
    EXPECT_EQ(ReadoutText(*gray, 0, 0, {1, 4}), "x 0, y 0    index 3, gray 3    zoom 1/4x");

    const auto palette = Load(BmpBuilder(4, 2, 4)
                                      .ColoursUsed(16)
                                      .Colours([](std::uint32_t i) { return i == 5 ? 0xC81E0Au : i * 0x111111u; })
                                      .Pixels([](int x, int) { return std::uint32_t(x == 1 ? 5 : 2); })
                                      .Build());
    EXPECT_EQ(ReadoutText(*palette, 0, 0, {1, 1}), "x 0, y 0    index 2, gray 34    zoom 1x");
    EXPECT_EQ(ReadoutText(*palette, 1, 1, {24, 1}), "x 1, y 1    index 5, gray 79 (R 200, G 30, B 10)    zoom 24x");

    const auto colour = Load(BmpBuilder(3, 3, 24).Pixels([](int x, int y) {
        return (std::uint32_t(x) << 16) | (std::uint32_t(y) << 8) | 0xFFu;
    }).Build());
    EXPECT_EQ(ReadoutText(*colour, 2, 0, {2, 1}), "x 2, y 0    R 2, G 2, B 255    zoom 2x");
    EXPECT_EQ(ReadoutText({1, 16}), "zoom 1/16x");
}

}  // namespace
}  // namespace tessoral::testing
