// SPDX-License-Identifier: GPL-3.0-or-later
// The Image Statistics text, built from the held header.
#include <gtest/gtest.h>

#include "image/DibImage.h"
#include "support/BmpBuilder.h"

namespace tessoral {
namespace {

using namespace tessoral::testing;

// Builds bitmaps in memory, loads them into a DibImage and compares StatisticsText with the
// expected five lines. This helper lays out those lines from plain figures for the table of cases,
// while the first test spells them out literally, so the layout is also checked without the
// helper.
std::string Text(int w, int h, std::uint32_t colours, int bits, int planes) {
    char buffer[200];
    // The widths pad each number on the left: 256 in a width of 14 gets 11 spaces. The full text
    // is about 100 characters, well within the buffer.
    std::snprintf(buffer, sizeof buffer, "Width:%14d\nHeight:%13d\nColors:%14u\nBits per pixel:%3d\nPlanes:%12d", w,
                  h, colours, bits, planes);
    return buffer;
}

TEST(Statistics, Gray256x256IsExactlyFiveLines) {
    const Bytes file = BmpBuilder(256, 256, 8).Build();
    DibImage image;
    ASSERT_TRUE(image.LoadFromMemory(file.data(), file.size()));
    EXPECT_EQ(StatisticsText(image),
              "Width:           256\n"
              "Height:          256\n"
              "Colors:           256\n"
              "Bits per pixel:  8\n"
              "Planes:           1");
}

TEST(Statistics, FiguresOfEachKindOfImage) {
    struct Case {
        const char* name;
        Bytes file;
        std::string text;
    };
    // A colours-used field of 0 gives 2 to the power of the bits: 16 for 4 bits, 16777216 for 24.
    // Another value is shown as it stands, even 236 at 4 bits, where a pixel can select only 16
    // colours. A top-down image still shows a positive height.
    const Case cases[] = {
        {"4 bits, colours-used 0", BmpBuilder(13, 5, 4).Build(), Text(13, 5, 16, 4, 1)},
        {"4 bits, colours-used 236", BmpBuilder(13, 5, 4).ColoursUsed(236).Build(), Text(13, 5, 236, 4, 1)},
        {"8 bits, colours-used 236", BmpBuilder(9, 5, 8).ColoursUsed(236).Build(), Text(9, 5, 236, 8, 1)},
        {"8 bits, colours-used 16", BmpBuilder(9, 5, 8).ColoursUsed(16).Build(), Text(9, 5, 16, 8, 1)},
        {"1 bit", BmpBuilder(17, 3, 1).Build(), Text(17, 3, 2, 1, 1)},
        {"24 bits", BmpBuilder(7, 5, 24).Build(), Text(7, 5, 16777216, 24, 1)},
        {"24 bits, colours-used 236", BmpBuilder(7, 5, 24).ColoursUsed(236).Build(), Text(7, 5, 236, 24, 1)},
        {"core header, 8 bits", BmpBuilder(9, 4, 8).HeaderSize(12).Build(), Text(9, 4, 256, 8, 1)},
        {"core header, 4 bits", BmpBuilder(9, 4, 4).HeaderSize(12).Build(), Text(9, 4, 16, 4, 1)},
        {"core header, 24 bits", BmpBuilder(3, 2, 24).HeaderSize(12).Build(), Text(3, 2, 16777216, 24, 1)},
        {"top-down", BmpBuilder(6, 4, 8).TopDown().Build(), Text(6, 4, 256, 8, 1)},
        {"run-length", BmpBuilder(6, 4, 8).Compression(1).RawData({0, 1}).Build(), Text(6, 4, 256, 8, 1)},
        {"124-byte header", BmpBuilder(5, 3, 8).HeaderSize(124).Build(), Text(5, 3, 256, 8, 1)},
        {"widest", BmpBuilder(32767, 1, 1).Build(), Text(32767, 1, 2, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibImage image;
        std::string reason;
        // A failed load ends the whole test here, with the loader's reason, so later cases do not
        // run.
        ASSERT_TRUE(image.LoadFromMemory(c.file.data(), c.file.size(), &reason)) << reason;
        EXPECT_EQ(StatisticsText(image), c.text);
    }
}

}  // namespace
}  // namespace tessoral
