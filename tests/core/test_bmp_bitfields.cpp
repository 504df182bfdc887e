// SPDX-License-Identifier: GPL-3.0-or-later
// BMP files of 16 and 32 bits per pixel: every header and mask form read as
// 24-bit colour, alpha dropped, each field scaled as v * 255 / (2^n - 1)
// rounded down (as Pillow reads them); held and saved as 24-bit images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/ByteSource.h"
#include "image/DibImage.h"
#include "support/FormatFiles.h"

namespace tessoral::testing {
namespace {

// The colours shown, top row first.
std::vector<std::uint32_t> Shown(const DibImage& image) {
    std::vector<std::uint32_t> out;
    for (int y = image.Height - 1; y >= 0; --y)
        for (int x = 0; x < image.Width; ++x) out.push_back(ColourOf(image, x, y));
    return out;
}

DeepBmp Deep(unsigned bits, std::uint32_t compression, std::uint32_t headerSize, std::vector<std::uint32_t> masks,
             std::vector<std::uint32_t> pixels, std::int32_t width, std::int32_t height) {
    DeepBmp b;
    b.bits = bits;
    b.compression = compression;
    b.headerSize = headerSize;
    b.masks = std::move(masks);
    b.pixels = std::move(pixels);
    b.width = width;
    b.height = height;
    return b;
}

TEST(BmpBitFields, EveryFormReadsAsColour) {
    const std::vector<std::uint32_t> m565 = {0xF800, 0x07E0, 0x001F};
    const std::vector<std::uint32_t> m8888 = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    struct Case {
        const char* name;
        DeepBmp file;
        std::vector<std::uint32_t> shown;  // top row first
    };
    DeepBmp withTable = Deep(16, 0, 40, {}, {0x7C00, 0x03E0, 0x001F}, 3, 1);
    withTable.coloursUsed = 5;
    withTable.gap = 7;
    const Case cases[] = {
        // Bottom row first in the file: (1,0) (2,0) (0,0) is the top row.
        {"16 bits plain, 5-5-5, an odd width padded", Deep(16, 0, 40, {}, {0x0000, 0x7FFF, 0x0421, 0x7C00, 0x03E0, 0x001F}, 3, 2),
         {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF, 0x080808}},
        {"16 bits, 5-6-5 masks after the header", Deep(16, 3, 40, m565, {0xF800, 0x07E0, 0x001F, 0x0841}, 4, 1),
         {0xFF0000, 0x00FF00, 0x0000FF, 0x080808}},
        {"16 bits, 4-4-4 masks in a V4 header, alpha dropped", Deep(16, 3, 108, {0x0F00, 0x00F0, 0x000F, 0xF000}, {0xF123, 0x0FFF}, 2, 1),
         {0x112233, 0xFFFFFF}},
        {"32 bits plain, alpha dropped", Deep(32, 0, 40, {}, {0x80102030, 0xFFFFFFFF}, 2, 1), {0x102030, 0xFFFFFF}},
        {"32 bits, alpha bit fields after the header", Deep(32, 6, 40, m8888, {0x7F405060}, 1, 1), {0x405060}},
        {"32 bits, masks in a V5 header, top down", Deep(32, 3, 124, m8888, {0x00010203, 0x00040506}, 1, -2),
         {0x010203, 0x040506}},
        {"32 bits, 10-10-10 masks", Deep(32, 3, 56, {0x3FF00000, 0x000FFC00, 0x000003FF}, {0x3FF003FF, 0x00000201}, 2, 1),
         {0xFF00FF, 0x00007F}},
        {"16 bits with a colour table and a gap before the pixels", withTable, {0xFF0000, 0x00FF00, 0x0000FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.file.Build();
        DibImage image;
        std::string reason;
        ASSERT_TRUE(image.LoadFromMemory(file.data(), file.size(), &reason)) << reason;
        EXPECT_EQ(image.BitsPerPixel(), 24);
        EXPECT_EQ(image.HeaderSize(), 40u);
        EXPECT_EQ(image.Compression(), 0u);
        EXPECT_EQ(Shown(image), c.shown);
        // The same from a stream, read only as far as the headers ask.
        Bytes longer = file;
        longer.resize(file.size() + 4096, 0);
        MemorySource memory(longer.data(), longer.size());
        DibImage streamed;
        ASSERT_TRUE(streamed.LoadFromSource(memory, &reason)) << reason;
        EXPECT_EQ(memory.Position(), file.size());
        EXPECT_EQ(Shown(streamed), c.shown);
    }
}

// Saved as a 24-bit BMP, which reads back with the same colours.
TEST(BmpBitFields, SavedAsTwentyFourBits) {
    TempDir dir;
    const Bytes file = Deep(16, 3, 40, {0xF800, 0x07E0, 0x001F}, {0xF800, 0x07E0, 0x001F, 0x1234, 0xFFFF}, 5, 1).Build();
    DibImage image;
    ASSERT_TRUE(image.LoadFromMemory(file.data(), file.size()));
    ASSERT_TRUE(image.WriteToFile(dir / "out.bmp"));
    const Bytes saved = ReadBytes(dir / "out.bmp");
    EXPECT_EQ(Get16(saved, 28), 24);
    DibImage back;
    ASSERT_TRUE(back.LoadFromMemory(saved.data(), saved.size()));
    EXPECT_EQ(Shown(back), Shown(image));
}

TEST(BmpBitFields, Refusals) {
    Bytes noMasks = Deep(16, 3, 40, {}, {0}, 1, 1).Build();
    noMasks.resize(14 + 40 + 6);
    Bytes shortPixels = Deep(32, 0, 40, {}, {1, 2, 3, 4}, 2, 2).Build();
    shortPixels.resize(shortPixels.size() - 1);
    Bytes planes = Deep(16, 0, 40, {}, {0}, 1, 1).Build();
    Put16(planes, 26, 2);
    const std::pair<Bytes, const char*> cases[] = {
        {Deep(16, 3, 40, {0xF0F0, 0x0F00, 0x000F}, {0}, 1, 1).Build(), "the bit-field masks are not supported"},
        {Deep(16, 3, 40, {0x1F0000, 0x07E0, 0x001F}, {0}, 1, 1).Build(), "the bit-field masks are not supported"},
        {noMasks, "the bit-field masks are short"},
        {shortPixels, "pixel data ends early"},
        {planes, "planes is 2, not 1"},
        {[] {
             DeepBmp b = Deep(16, 0, 40, {}, {0}, 1, 1);
             b.coloursUsed = 0;
             Bytes f = b.Build();
             Put32(f, 46, 0xFFFFFFFFu);
             return f;
         }(),
         "the colour table has 4294967295 entries; at most 16777216 are supported"},
        {Deep(32, 0, 40, {}, {}, 0, 1).Build(), "the width or height is 0 or negative"},
        {Deep(32, 0, 40, {}, {}, 40000, 0).Build(), "the width or height is 0 or negative"},
        {[] {
             Bytes b = Deep(32, 0, 40, {}, {0}, 1, 1).Build();
             Put32(b, 18, 40000);
             return b;
         }(),
         "larger than 32767"},
    };
    for (const auto& [file, expected] : cases) {
        SCOPED_TRACE(expected);
        DibImage image;
        ASSERT_TRUE(image.LoadFromMemory(BmpBuilder(2, 1, 8).Build().data(), BmpBuilder(2, 1, 8).Build().size()));
        std::string reason;
        EXPECT_FALSE(image.LoadFromMemory(file.data(), file.size(), &reason));
        EXPECT_NE(reason.find(expected), std::string::npos) << reason;
        EXPECT_EQ(image.Width, 2);
        EXPECT_EQ(image.BitsPerPixel(), 8);
    }
}

}  // namespace
}  // namespace tessoral::testing
