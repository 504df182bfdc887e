// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG writer's adaptive row filter in every vector form against the
// plain loops: the same file, byte for byte, on rows whose widths sit about
// the vectors' sizes and whose contents make each of the five filters the
// best for some row.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/FormTest.h"
#include "image/ImageFormats.h"
#include "image/Raster.h"
#include "support/HeldImage.h"

namespace tessoral {
namespace {

using testing::EveryForm;

// The bytes of the file's row y (top first): noise, a ramp across, a ramp
// down, the row above with small changes, a flat level, the mean of the
// left and upper neighbours, or a plane that Paeth predicts.
void FillRows(DibImage& image, std::size_t rowBytes, std::size_t bpp, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const std::size_t rl = image.RowLength();
    for (int y = 0; y < image.Height; ++y) {
        std::uint8_t* row = image.Pixels.data() + static_cast<std::size_t>(image.Height - 1 - y) * rl;
        const std::uint8_t* above = y > 0 ? row + rl : nullptr;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const auto noise = static_cast<std::uint8_t>(rng());
            const int left = i >= bpp ? row[i - bpp] : 0, up = above != nullptr ? above[i] : 0;
            const int upLeft = above != nullptr && i >= bpp ? above[i - bpp] : 0;
            int v = noise;
            switch (y % 7) {
            case 1: v = static_cast<int>(i) * 3 + (noise & 1); break;
            case 2: v = y * 40 + (noise & 3); break;
            case 3: v = up + noise % 3 - 1; break;
            case 4: v = 0x80; break;
            case 5: v = (left + up) / 2 + noise % 2; break;
            case 6: v = std::clamp(left + up - upLeft, 0, 255) + noise % 2; break;
            default: break;
            }
            row[i] = static_cast<std::uint8_t>(v);
        }
    }
}

// The filter bytes of a PNG's rows, inflated from its image data.
std::vector<std::uint8_t> FilterBytes(const std::vector<std::uint8_t>& png, std::size_t rowBytes, int height) {
    std::vector<std::uint8_t> data;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                                   std::size_t{png[at + 2]} << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) data.insert(data.end(), &png[at + 8], &png[at + 8] + length);
        at += 12 + length;
    }
    std::vector<std::uint8_t> raw((rowBytes + 1) * static_cast<std::size_t>(height));
    uLongf size = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &size, data.data(), data.size()), Z_OK);
    std::vector<std::uint8_t> filters;
    for (int y = 0; y < height; ++y) filters.push_back(raw[static_cast<std::size_t>(y) * (rowBytes + 1)]);
    return filters;
}

class PngFilterForms : public EveryForm {};

TEST_P(PngFilterForms, TheFileIsThePlainLoopsFile) {
    const testing::Setting setting = GetParam();
    for (unsigned bits : {8u, 24u}) {
        for (int width : {1, 2, 5, 10, 11, 15, 16, 17, 31, 32, 33, 47, 64, 65, 100, 257}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(width));
            DibImage image;
            constexpr int kHeight = 37;
            ASSERT_TRUE(testing::HoldImage(image, width, kHeight, bits));
            const std::size_t rowBytes = static_cast<std::size_t>(width) * bits / 8;
            FillRows(image, rowBytes, bits / 8, static_cast<std::uint32_t>(width * 31 + bits));
            std::vector<std::uint8_t> plain, vector;
            ASSERT_TRUE(testing::FormFixture::Force(cpu::VectorForm::Scalar, 1));
            ASSERT_TRUE(EncodeImage(image, WriteFormat::Png, plain));
            ASSERT_TRUE(testing::FormFixture::Force(setting.form, setting.threads));
            ASSERT_TRUE(EncodeImage(image, WriteFormat::Png, vector));
            EXPECT_TRUE(vector == plain);
            DibImage back;
            ASSERT_TRUE(LoadImageMemory(back, vector.data(), vector.size()));
            for (int r = 0; r < kHeight; ++r)
                ASSERT_EQ(std::memcmp(back.Pixels.data() + static_cast<std::size_t>(r) * back.RowLength(),
                                      image.Pixels.data() + static_cast<std::size_t>(r) * image.RowLength(), rowBytes),
                          0)
                    << "row " << r;
            if (width >= 64) {
                // Wide rows make every filter the best somewhere, so every
                // filter's vectors are held to the plain loops.
                const std::vector<std::uint8_t> filters = FilterBytes(plain, rowBytes, kHeight);
                for (std::uint8_t f = 0; f < 5; ++f)
                    EXPECT_NE(std::count(filters.begin(), filters.end(), f), 0) << "filter " << int{f};
            }
        }
    }
}

TESSORAL_EVERY_FORM(PngFilterForms);

}  // namespace
}  // namespace tessoral
