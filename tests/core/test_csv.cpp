// SPDX-License-Identifier: GPL-3.0-or-later
// Pixel values as text: Save As .csv writes the gray levels one image row per
// line, and Open reads them back as an 8-bit gray image with the identity
// ramp; a file that is not such text is refused with its reason and the
// image held before is left as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image/ImageFormats.h"
#include "support/BmpBuilder.h"
#include "support/HeldImage.h"

namespace tessoral {
namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Picture row y (0 at the top), x.
int At(const DibImage& image, int x, int y) {
    return image.Pixels.data()[static_cast<std::size_t>(image.Height - 1 - y) * image.RowLength() + x];
}

TEST(Csv, WritesTheLevelsRowByRowAndReadsThemBack) {
    testing::TempDir dir;
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1, 1}, {37, 5}, {3, 300}, {1000, 2}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        DibImage image;
        ASSERT_TRUE(testing::HoldImage(image, width, height, 8));  // identity ramp
        std::mt19937 random(static_cast<unsigned>(width * 31 + height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.Pixels.data()[static_cast<std::size_t>(y) * image.RowLength() + x] = static_cast<std::uint8_t>(random());
        const std::string path = dir / "levels.csv";
        ASSERT_TRUE(WriteImageFile(image, path));
        const std::string text = ReadText(path);
        // The first line is the top row.
        const std::string first = text.substr(0, text.find('\n'));
        std::string expected;
        for (int x = 0; x < width; ++x) expected += (x ? "," : "") + std::to_string(At(image, x, 0));
        EXPECT_EQ(first, expected);
        DibImage back;
        std::string reason;
        ASSERT_TRUE(LoadImageFile(back, path, &reason)) << reason;
        EXPECT_TRUE(HasIdentityGrayRamp(back));
        ASSERT_EQ(back.Width, width);
        ASSERT_EQ(back.Height, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) ASSERT_EQ(At(back, x, y), At(image, x, y)) << x << ", " << y;
    }
}

// A colour or palette image is written as its gray levels (the luma).
TEST(Csv, WritesAColourImageAsItsLuma) {
    testing::TempDir dir;
    DibImage image;
    ASSERT_TRUE(testing::HoldImage(image, 2, 1, 24));
    const std::uint8_t bgr[] = {0, 0, 255, 255, 0, 0};  // red, blue
    std::copy(bgr, bgr + 6, image.Pixels.data());
    ASSERT_TRUE(WriteImageFile(image, dir / "c.csv"));
    EXPECT_EQ(ReadText(dir / "c.csv"), "76,29\n");
    DibImage palette;
    ASSERT_TRUE(testing::HoldImage(palette, 3, 1, 1));  // black and white
    palette.Pixels.data()[0] = 0xA0;                    // 1 0 1
    ASSERT_TRUE(WriteImageFile(palette, dir / "p.csv"));
    EXPECT_EQ(ReadText(dir / "p.csv"), "255,0,255\n");
}

TEST(Csv, ReadsTheFormsASpreadsheetWrites) {
    struct Case {
        const char* text;
        int width, height;
        int last;  // the bottom-right value
    };
    const Case cases[] = {
        {"1,2,3\n4,5,6\n", 3, 2, 6},
        {"1,2,3\r\n4,5,6\r\n", 3, 2, 6},
        {"1,2,3\r4,5,6", 3, 2, 6},
        {"\xEF\xBB\xBF" "7, 8 ,\t9\n\n\n  \n", 3, 1, 9},
        {"007,255,0\n", 3, 1, 0},
        {"42", 1, 1, 42},
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteText(dir / "a.csv", c.text);
        DibImage image;
        std::string reason;
        ASSERT_TRUE(LoadImageFile(image, dir / "a.csv", &reason)) << reason;
        EXPECT_EQ(image.Width, c.width);
        EXPECT_EQ(image.Height, c.height);
        EXPECT_EQ(At(image, c.width - 1, c.height - 1), c.last);
    }
}

// Each refusal names what is wrong, and the image held before stays.
TEST(Csv, RefusesWithAReason) {
    struct Case {
        std::string name;
        std::string text;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a.csv", "", "the file holds no values"},
        {"a.csv", "\n\n", "the file holds no values"},
        {"a.csv", "1,2,3\n4,5\n", "line 2 has 2 values where line 1 has 3"},
        {"a.csv", "1,2\n4,5,6\n", "line 2 has more values than line 1 (2)"},
        {"a.csv", "1,2\n\n3,4\n", "line 2 is empty"},
        {"a.csv", "1,256\n", "line 1, value 2: '256' is not a whole number from 0 to 255"},
        {"a.csv", "1,-1\n", "line 1, value 2: '-1' is not a whole number from 0 to 255"},
        {"a.csv", "1,2.5\n", "line 1, value 2: '2.5' is not a whole number from 0 to 255"},
        {"a.csv", "1,,2\n", "line 1, value 2 is missing"},
        {"a.csv", "1,2,\n", "line 1, value 3 is missing"},
        {"a.csv", "gray,levels\n", "line 1, value 1: 'gray' is not a whole number from 0 to 255"},
        {"a.csv", std::string(40, '1') + "\n",
         "line 1, value 1: '11111111111111111111...' is not a whole number from 0 to 255"},
        {"wide.csv", [] {
             std::string s = "0";
             for (int i = 0; i < 32767; ++i) s += ",0";
             return s + "\n";
         }(),
         "line 1 has more than 32767 values"},
        {"tall.csv", [] {
             std::string s;
             for (int i = 0; i < 32768; ++i) s += "0\n";
             return s;
         }(),
         "the file has more than 32767 lines"},
        // Without the .csv name, text that starts with a digit is still read
        // as levels (standard input has no name).
        {"levels", "1,2\n3\n", "line 2 has 1 values where line 1 has 2"},
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.text.substr(0, 40));
        WriteText(dir / c.name, c.text);
        DibImage image;
        ASSERT_TRUE(testing::HoldImage(image, 4, 4, 8));
        const testing::ImageSnapshot before = testing::ImageSnapshot::Of(image);
        std::string reason;
        EXPECT_FALSE(LoadImageFile(image, dir / c.name, &reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_TRUE(testing::ImageSnapshot::Of(image) == before);
    }
}

TEST(Csv, IsAWrittenFormatByItsExtension) {
    EXPECT_EQ(WriteFormatOfName("a.csv"), WriteFormat::Csv);
    EXPECT_EQ(WriteFormatOfName("A.CSV"), WriteFormat::Csv);
    EXPECT_EQ(WithKnownExtension("a.csv"), "a.csv");
    const std::string filter = kOpenFilter;
    EXPECT_NE(filter.find("(*.csv)|*.csv|"), std::string::npos);
}

}  // namespace
}  // namespace tessoral
