// SPDX-License-Identifier: GPL-3.0-or-later
// Convert to Gray: every kind of image becomes 8-bit gray levels with the
// identity ramp, each pixel the luma of the colour it showed.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "image/ImageFormats.h"
#include "ops/ConvertToGray.h"
#include "ops/PointOps.h"
#include "ops/Luma.h"
#include "support/BmpBuilder.h"

namespace tessoral::testing {
namespace {

bool LoadBytes(DibImage& image, const Bytes& bytes, std::string* reason = nullptr) {
    return LoadImageMemory(image, bytes.data(), bytes.size(), reason);
}

void FromBmp(DibImage& image, const BmpBuilder& builder) {
    const Bytes bytes = builder.Build();
    ASSERT_TRUE(image.LoadFromMemory(bytes.data(), bytes.size()));
}

// Each pixel becomes the luma of the colour it shows.
TEST(ConvertToGray, EveryKindBecomesTheLumaOfItsColours) {
    const BmpBuilder builders[] = {
        BmpBuilder(13, 7, 24).Pixels(Pattern(24)),
        BmpBuilder(13, 7, 8).Pixels(Pattern(8)).Colours([](std::uint32_t i) { return (i * 0x3F1D27u) & 0xFFFFFFu; }),
        BmpBuilder(13, 7, 4).Pixels(Pattern(4)).Colours([](std::uint32_t i) { return i * 0x0F0301u; }),
        BmpBuilder(13, 7, 1).Pixels(Pattern(1)).Colours([](std::uint32_t i) { return i ? 0xFF0000u : 0x0000FFu; }),
        BmpBuilder(13, 7, 8).HeaderSize(12).Pixels(Pattern(8)),
    };
    for (const BmpBuilder& builder : builders) {
        DibImage source;
    FromBmp(source, builder);
        SCOPED_TRACE(source.BitsPerPixel());
        DibImage image;
    FromBmp(image, builder);
        ASSERT_TRUE(ConvertToGray(image));
        EXPECT_TRUE(HasIdentityGrayRamp(image));
        EXPECT_EQ(image.BitsPerPixel(), 8);
        EXPECT_TRUE(Classify(image).GrayImage);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 13; ++x) {
                const std::uint32_t c = ColourOf(source, x, y);
                ASSERT_EQ(PixelOf(image, x, y), Luma(c >> 16, (c >> 8) & 0xFF, c & 0xFF)) << x << "," << y;
            }
        }
    }
}

// The luma table itself: round((299 R + 587 G + 114 B) / 1000).
TEST(ConvertToGray, ColourGivesTheLumaTable) {
    const std::array<std::array<int, 4>, 7> table = {{
        {255, 0, 0, 76}, {0, 255, 0, 150}, {0, 0, 255, 29}, {255, 255, 255, 255},
        {1, 1, 1, 1}, {128, 64, 32, 79}, {10, 200, 30, 124},
    }};
    DibImage source;
    FromBmp(source, BmpBuilder(7, 1, 24).Pixels([&](int x, int) {
        return static_cast<std::uint32_t>(table[x][0] << 16 | table[x][1] << 8 | table[x][2]);
    }));
    DibImage image;
    Bytes bytes;
    {
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(EncodeImage(source, WriteFormat::Netpbm, out));
        bytes.assign(out.begin(), out.end());
    }
    ASSERT_TRUE(LoadBytes(image, bytes));
    ASSERT_TRUE(ConvertToGray(image));
    for (int x = 0; x < 7; ++x) EXPECT_EQ(PixelOf(image, x, 0), static_cast<std::uint32_t>(table[x][3])) << x;
}

// A gray palette out of ramp order converts to the levels its colours show,
// and negates to what the eye expects.
TEST(ConvertToGray, AGrayPaletteOutOfOrderBecomesItsLevels) {
    DibImage image;
    FromBmp(image, BmpBuilder(16, 16, 8)
                                 .Pixels([](int x, int y) { return static_cast<std::uint32_t>(x + 16 * y); })
                                 .Colours([](std::uint32_t i) { return ((i * 97) % 256) * 0x010101u; }));
    ASSERT_TRUE(IndicesAreNotLevels(image));
    ASSERT_TRUE(ConvertToGray(image));
    Negate(image);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(PixelOf(image, x, y), 255 - (static_cast<std::uint32_t>(x + 16 * y) * 97) % 256);
}

}  // namespace
}  // namespace tessoral::testing
