// SPDX-License-Identifier: GPL-3.0-or-later
// The classification Open applies to every newly read image.
#include <gtest/gtest.h>

#include "image/DibImage.h"
#include "support/BmpBuilder.h"
#include "support/HeldImage.h"

namespace tessoral {
namespace {

using namespace tessoral::testing;

// An image held as a 40-byte header with the given fields and a colour
// count of its own; the classification reads nothing else.
void Hold(DibImage& image, int w, int h, unsigned bits, std::int32_t colours) {
    // The count goes in without a table or pixels, so a row can pair any depth with any count,
    // such as 24 bits with 256 colours, and the 32767 x 32767 row needs no gigabyte of memory.
    HoldImage(image, w, h, bits,
              {.colours = colours, .table = HeldFields::Table::Absent, .coloursUsedField = false,
               .imageSizeField = false, .pixels = false});
}

TEST(Classify, Table) {
    struct Case {
        const char* name;
        int w, h;
        unsigned bits;
        std::int32_t colours;
        std::uint8_t maxLevel;
        std::int32_t pixelCount;
        bool gray, square;
    };
    // MaxLevel is the colour count less one, kept in eight bits: 257 gives 256, which wraps to 0;
    // 512 gives 511, which wraps to 255; and 0 gives -1, again 255. In these rows an image is gray
    // when it has 8 bits and that level is 255, so depth alone or level alone is not enough, and
    // square when it is gray and also 256 x 256. The pixel counts need more than 16 bits: 65536
    // would become 0 there.
    const Case cases[] = {
        {"8 bits, 256 colours, 256 x 256", 256, 256, 8, 256, 255, 65536, true, true},
        {"256 x 200", 256, 200, 8, 256, 255, 51200, true, false},
        {"200 x 256", 200, 256, 8, 256, 255, 51200, true, false},
        {"255 x 256", 255, 256, 8, 256, 255, 65280, true, false},
        {"16 colours", 256, 256, 8, 16, 15, 65536, false, false},
        {"236 colours", 256, 256, 8, 236, 235, 65536, false, false},
        {"255 colours", 256, 256, 8, 255, 254, 65536, false, false},
        {"257 colours", 256, 256, 8, 257, 0, 65536, false, false},
        {"512 colours: a multiple of 256", 256, 256, 8, 512, 255, 65536, true, true},
        {"1 colour", 4, 4, 8, 1, 0, 16, false, false},
        {"24 bits, no table", 256, 256, 24, 0, 255, 65536, false, false},
        {"24 bits, 256 colours", 256, 256, 24, 256, 255, 65536, false, false},
        {"4 bits", 256, 256, 4, 16, 15, 65536, false, false},
        {"4 bits, 256 colours", 256, 256, 4, 256, 255, 65536, false, false},
        {"1 bit", 256, 256, 1, 2, 1, 65536, false, false},
        {"count beyond 16 bits", 300, 200, 8, 256, 255, 60000, true, false},
        {"largest", 32767, 32767, 8, 256, 255, 1073676289, true, false},
    };
    for (const Case& c : cases) {
        // The checks below print only values, so the trace is what names the failing row.
        SCOPED_TRACE(c.name);
        DibImage image;
        Hold(image, c.w, c.h, c.bits, c.colours);
        const ImageClass k = Classify(image);
        EXPECT_EQ(k.ImageWidth, c.w);
        EXPECT_EQ(k.ImageHeight, c.h);
        EXPECT_EQ(k.MaxLevel, c.maxLevel);
        EXPECT_EQ(k.PixelCount, c.pixelCount);
        EXPECT_EQ(k.GrayImage, c.gray);
        EXPECT_EQ(k.Square256, c.square);
    }
}

// The colours of the table play no part: 256 bright colours are as gray as
// 256 grays; and a core-header image is classified from its own fields.
TEST(Classify, FromFilesAsRead) {
    struct Case {
        const char* name;
        Bytes file;
        bool gray, square;
        std::uint8_t maxLevel;
    };
    // Here the count comes out of the file's header. A colours-used field of 0 stands for the full
    // table of the depth, 256 at 8 bits, while 16 is taken as it is and gives level 15. The
    // run-length row holds nothing but the end-of-bitmap code 0, 1, which is enough because no
    // pixel is checked.
    const Case cases[] = {
        {"bright colours", BmpBuilder(256, 256, 8).Colours([](std::uint32_t i) { return 0xFF8000u + i; }).Build(),
         true, true, 255},
        {"colours-used 0 -> 256", BmpBuilder(256, 256, 8).ColoursUsed(0).Build(), true, true, 255},
        {"colours-used 16", BmpBuilder(256, 256, 8).ColoursUsed(16).Build(), false, false, 15},
        {"core header 256 x 256", BmpBuilder(256, 256, 8).HeaderSize(12).Build(), true, true, 255},
        {"core header 4 bits", BmpBuilder(256, 256, 4).HeaderSize(12).Build(), false, false, 15},
        {"top-down 256 x 256", BmpBuilder(256, 256, 8).TopDown().Build(), true, true, 255},
        {"run-length 256 x 256", BmpBuilder(256, 256, 8).Compression(1).RawData({0, 1}).Build(), true, true, 255},
        {"24 bits", BmpBuilder(256, 256, 24).Build(), false, false, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibImage image;
        // A failed load ends the whole test here, so an image that was never filled is not
        // classified.
        ASSERT_TRUE(image.LoadFromMemory(c.file.data(), c.file.size()));
        const ImageClass k = Classify(image);
        EXPECT_EQ(k.GrayImage, c.gray);
        EXPECT_EQ(k.Square256, c.square);
        EXPECT_EQ(k.MaxLevel, c.maxLevel);
    }
}

}  // namespace
}  // namespace tessoral
