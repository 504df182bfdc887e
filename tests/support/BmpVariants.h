// A table of BMP files the reader accepts, each with what it must hold after
// reading: shared by the reading, writing and statistics tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "support/BmpBuilder.h"

namespace tessoral::testing {

struct ValidVariant {
    std::string name;
    Bytes file;
    // The image as held after reading.
    std::uint32_t headerSize;
    int width, height;  // positive; also the held header's fields
    unsigned bits;
    std::uint32_t coloursUsed;  // held field (not present in a core header)
    std::int32_t colourCount;
    std::uint8_t maxLevel;
    bool gray, square;
    PixelFn pixel;  // expected value at column x of stored row y (0 = bottom)
};

// Shown by its name in test names and messages.
inline void PrintTo(const ValidVariant& v, std::ostream* os) { *os << v.name; }

// A pixel grid written top row first, as a person reads it.
inline PixelFn Grid(std::vector<std::vector<std::uint32_t>> topFirst) {
    return [g = std::move(topFirst)](int x, int y) { return g[g.size() - 1 - static_cast<std::size_t>(y)][x]; };
}

inline std::vector<ValidVariant> ValidVariants() {
    std::vector<ValidVariant> v;
    auto add = [&v](std::string name, const BmpBuilder& b, std::uint32_t headerSize, int w, int h, unsigned bits,
                    std::uint32_t used, std::int32_t count, std::uint8_t maxLevel, bool gray, bool square,
                    PixelFn pixel = {}) {
        v.push_back({std::move(name), b.Build(), headerSize, w, h, bits, used, count, maxLevel, gray, square,
                     pixel ? std::move(pixel) : Pattern(bits)});
    };
    add("Gray8_256x256", BmpBuilder(256, 256, 8), 40, 256, 256, 8, 256, 256, 255, true, true);
    add("Gray8_256x200", BmpBuilder(256, 200, 8), 40, 256, 200, 8, 256, 256, 255, true, false);
    add("Gray8_200x256", BmpBuilder(200, 256, 8), 40, 200, 256, 8, 256, 256, 255, true, false);
    add("Bits8_ColoursUsed256", BmpBuilder(9, 5, 8).ColoursUsed(256), 40, 9, 5, 8, 256, 256, 255, true, false);
    add("Bits8_ColoursUsed16", BmpBuilder(9, 5, 8).ColoursUsed(16), 40, 9, 5, 8, 16, 16, 15, false, false);
    add("Bits8_ColoursUsed236", BmpBuilder(9, 5, 8).ColoursUsed(236), 40, 9, 5, 8, 236, 236, 235, false, false);
    add("Bits8_BrightColours", BmpBuilder(6, 6, 8).Colours([](std::uint32_t i) { return 0xFF0000u | i; }), 40, 6,
        6, 8, 256, 256, 255, true, false);
    add("Bits4_ColoursUsed0", BmpBuilder(13, 5, 4), 40, 13, 5, 4, 16, 16, 15, false, false);
    add("Bits4_ColoursUsed236", BmpBuilder(13, 5, 4).ColoursUsed(236), 40, 13, 5, 4, 236, 236, 235, false, false);
    add("Bits1", BmpBuilder(17, 3, 1), 40, 17, 3, 1, 2, 2, 1, false, false);
    add("Bits1_Width33", BmpBuilder(33, 2, 1), 40, 33, 2, 1, 2, 2, 1, false, false);
    add("Bits24", BmpBuilder(7, 5, 24), 40, 7, 5, 24, 0, 0, 255, false, false);
    add("Bits24_ColoursUsed3", BmpBuilder(5, 2, 24).ColoursUsed(3), 40, 5, 2, 24, 3, 3, 2, false, false);
    add("Bits24_256x256", BmpBuilder(256, 256, 24), 40, 256, 256, 24, 0, 0, 255, false, false);
    add("Core8", BmpBuilder(9, 4, 8).HeaderSize(12), 12, 9, 4, 8, 0, 256, 255, true, false);
    add("Core4", BmpBuilder(5, 3, 4).HeaderSize(12), 12, 5, 3, 4, 0, 16, 15, false, false);
    add("Core1", BmpBuilder(10, 3, 1).HeaderSize(12), 12, 10, 3, 1, 0, 2, 1, false, false);
    add("Core24", BmpBuilder(3, 3, 24).HeaderSize(12), 12, 3, 3, 24, 0, 0, 255, false, false);
    add("Core8_256x256", BmpBuilder(256, 256, 8).HeaderSize(12), 12, 256, 256, 8, 0, 256, 255, true, true);
    add("RowPadding_Width250", BmpBuilder(250, 3, 8), 40, 250, 3, 8, 256, 256, 255, true, false);
    add("GapBeforePixels", BmpBuilder(10, 4, 8).Gap(100), 40, 10, 4, 8, 256, 256, 255, true, false);
    add("Gap_24bit", BmpBuilder(3, 2, 24).Gap(7), 40, 3, 2, 24, 0, 0, 255, false, false);
    add("OffsetInsideTableIgnored", BmpBuilder(4, 4, 8).DataOffset(54), 40, 4, 4, 8, 256, 256, 255, true, false);
    add("OffsetZero", BmpBuilder(4, 4, 8).DataOffset(0), 40, 4, 4, 8, 256, 256, 255, true, false);
    add("OversizedImageSize", BmpBuilder(6, 3, 8).ImageSizeField(1000000), 40, 6, 3, 8, 256, 256, 255, true, false);
    add("ImageSizeZero", BmpBuilder(6, 3, 8).ImageSizeField(0), 40, 6, 3, 8, 256, 256, 255, true, false);
    add("TopDown8", BmpBuilder(6, 4, 8).TopDown(), 40, 6, 4, 8, 256, 256, 255, true, false);
    add("TopDown24", BmpBuilder(5, 3, 24).TopDown(), 40, 5, 3, 24, 0, 0, 255, false, false);
    add("TopDown1", BmpBuilder(9, 5, 1).TopDown(), 40, 9, 5, 1, 2, 2, 1, false, false);
    add("Header108", BmpBuilder(5, 3, 8).HeaderSize(108), 108, 5, 3, 8, 256, 256, 255, true, false);
    add("Header124", BmpBuilder(5, 3, 8).HeaderSize(124), 124, 5, 3, 8, 256, 256, 255, true, false);
    add("Header124_24bit_TopDown", BmpBuilder(4, 3, 24).HeaderSize(124).TopDown(), 124, 4, 3, 24, 0, 0, 255,
        false, false);

    // RLE8 with an encoded run, an odd absolute run with its pad byte, an
    // end of line, a delta, an even absolute run, and a stream that stops
    // without an end of bitmap: the rest is index 0. Image-size field 0:
    // the stream runs to the end of the file.
    add("Rle8",
        BmpBuilder(8, 4, 8)
            .Compression(1)
            .ImageSizeField(0)
            .RawData({0x03, 0x05, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x02, 0x09, 0x00, 0x00,  // row 0
                      0x00, 0x02, 0x02, 0x01,                                                // delta to (2, 2)
                      0x02, 0x07, 0x00, 0x00,                                                // row 2
                      0x00, 0x04, 0x0A, 0x0B, 0x0C, 0x0D}),                                  // row 3, stops
        40, 8, 4, 8, 256, 256, 255, true, false,
        Grid({{10, 11, 12, 13, 0, 0, 0, 0},
              {0, 0, 7, 7, 0, 0, 0, 0},
              {0, 0, 0, 0, 0, 0, 0, 0},
              {5, 5, 5, 1, 2, 3, 9, 9}}));
    // An image-size field past the end of the file; bytes after the end of
    // bitmap are not looked at.
    add("Rle8_SizePastEnd_EndOfBitmap",
        BmpBuilder(4, 2, 8)
            .Compression(1)
            .ImageSizeField(5000)
            .RawData({0x04, 0x20, 0x00, 0x00, 0x04, 0x21, 0x00, 0x01, 0x07}),
        40, 4, 2, 8, 256, 256, 255, true, false, Grid({{0x21, 0x21, 0x21, 0x21}, {0x20, 0x20, 0x20, 0x20}}));
    // An exact image-size field that stops before the stream's last codes.
    add("Rle8_SizeFieldCutsStream",
        BmpBuilder(4, 2, 8).Compression(1).ImageSizeField(4).RawData({0x02, 0x44, 0x00, 0x00, 0x04, 0x55}), 40, 4,
        2, 8, 256, 256, 255, true, false, Grid({{0, 0, 0, 0}, {0x44, 0x44, 0, 0}}));
    // RLE4: an encoded run of alternating nibbles, an absolute run of five
    // pixels (three bytes) padded to 16 bits, an absolute run of three
    // without padding, a delta, an end of bitmap.
    add("Rle4",
        BmpBuilder(7, 3, 4)
            .Compression(2)
            .RawData({0x02, 0x12, 0x00, 0x05, 0x34, 0x56, 0x70, 0x00, 0x00, 0x00,  // row 0
                      0x00, 0x03, 0x56, 0x70, 0x00, 0x02, 0x01, 0x01,              // row 1, delta to (4, 2)
                      0x03, 0xAB, 0x00, 0x01}),                                    // row 2, end
        40, 7, 3, 4, 16, 16, 15, false, false,
        Grid({{0, 0, 0, 0, 10, 11, 10}, {5, 6, 7, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7}}));
    add("Rle4_EncodedRuns",
        BmpBuilder(5, 2, 4).Compression(2).RawData({0x05, 0x9C, 0x00, 0x00, 0x03, 0x77, 0x02, 0xF0}), 40, 5, 2,
        4, 16, 16, 15, false, false, Grid({{7, 7, 7, 15, 0}, {9, 12, 9, 12, 9}}));
    // Runs over the whole padded row, as common encoders write them: what
    // falls in the row's fill is dropped.
    add("Rle8_RunsIntoRowFill",
        BmpBuilder(5, 2, 8).Compression(1).RawData({0x08, 0x03, 0x00, 0x00, 0x00, 0x07, 1, 2, 3, 4, 5, 6, 7, 0}),
        40, 5, 2, 8, 256, 256, 255, true, false, Grid({{1, 2, 3, 4, 5}, {3, 3, 3, 3, 3}}));
    add("Rle4_RunsIntoRowFill",
        BmpBuilder(3, 2, 4).Compression(2).RawData({0x08, 0x56, 0x00, 0x00, 0x00, 0x06, 0x12, 0x34, 0x56, 0x00}),
        40, 3, 2, 4, 16, 16, 15, false, false, Grid({{1, 2, 3}, {5, 6, 5}}));
    add("Rle8_Header124",
        BmpBuilder(3, 1, 8).HeaderSize(124).Compression(1).RawData({0x03, 0x80, 0x00, 0x01}), 124, 3, 1, 8, 256,
        256, 255, true, false, Grid({{0x80, 0x80, 0x80}}));
    return v;
}

}  // namespace tessoral::testing
