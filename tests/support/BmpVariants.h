// SPDX-License-Identifier: GPL-3.0-or-later
// A table of BMP files the reader accepts, each with what it must hold after
// reading: shared by the reading, writing and statistics tests; and a table
// of files it refuses, each with its reason, shared by the tests of reading
// from memory and from a stream.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/BmpBuilder.h"

namespace tessoral::testing {

// Pairs the bytes of a BMP file with the outcome a reader must produce. ValidVariants has
// BmpBuilder make each file and sets the expected held image beside it, while RefusedCases sets a
// piece of the expected error text beside a file that must fail. The expectations are written by
// hand and not taken from the builder, so a change to a builder call usually needs a matching
// change in the values next to it. Grid, Rle8 and Rle4 shorten the run-length entries, whose
// pixels the builder does not encode itself.
struct ValidVariant {
    std::string name;
    Bytes file;
    // The image as held after reading.
    std::uint32_t headerSize;
    // A top-down file has a negative height field, but the held height is positive: TopDown8
    // stores -4 and expects 4.
    int width, height;  // positive; also the held header's fields
    unsigned bits;
    // Not always the file's own field: an 8-bit file that stores 0 is expected to hold 256. With a
    // core header the value here is 0.
    std::uint32_t coloursUsed;  // held field (not present in a core header)
    // Entries in the held colour table. Core8 expects 256 although its coloursUsed is 0; a 24-bit
    // file without a table expects 0.
    std::int32_t colourCount;
    // One less than colourCount when there is a table (16 gives 15, 236 gives 235), and 255 when
    // there is none.
    std::uint8_t maxLevel;
    // In the table below gray means 8 bits with 256 entries, whatever the colours are; square
    // means such an image of exactly 256 by 256, so equal sides alone are not enough.
    bool gray, square;
    PixelFn pixel;  // expected value at column x of stored row y (0 = bottom)
};

// Shown by its name in test names and messages.
inline void PrintTo(const ValidVariant& v, std::ostream* os) { *os << v.name; }

// A pixel grid written top row first, as a person reads it.
inline PixelFn Grid(std::vector<std::vector<std::uint32_t>> topFirst) {
    // Turns the row order round: in a grid of four rows, y = 0 reads g[3], the last one written.
    // Nothing checks the indexes, so the grid needs as many rows as the image is high and each row
    // as many values as it is wide. The function owns its grid and can outlive the call.
    return [g = std::move(topFirst)](int x, int y) { return g[g.size() - 1 - static_cast<std::size_t>(y)][x]; };
}

// Builds every file anew on each call and returns the list by value, so a test may alter its copy
// without affecting others.
inline std::vector<ValidVariant> ValidVariants() {
    std::vector<ValidVariant> v;
    // Without a pixel function the expected pixels are Pattern(bits), which is also what the
    // builder draws when Pixels is not set. An entry made with RawData therefore has to pass its
    // own Grid, or the stream would be compared with a pattern it never held.
    auto add = [&v](std::string name, const BmpBuilder& b, std::uint32_t headerSize, int w, int h, unsigned bits,
                    std::uint32_t used, std::int32_t count, std::uint8_t maxLevel, bool gray, bool square,
                    PixelFn pixel = {}) {
        // The values follow the order of the fields in ValidVariant; several neighbours convert
        // into one another, so a field moved there must be moved here too.
        v.push_back({std::move(name), b.Build(), headerSize, w, h, bits, used, count, maxLevel, gray, square,
                     pixel ? std::move(pixel) : Pattern(bits)});
    };
    // The file's colours-used field is 0 here, yet 256 must be held: the default count for 8 bits
    // is filled in.
    add("Gray8_256x256", BmpBuilder(256, 256, 8), 40, 256, 256, 8, 256, 256, 255, true, true);
    add("Gray8_256x200", BmpBuilder(256, 200, 8), 40, 256, 200, 8, 256, 256, 255, true, false);
    add("Gray8_200x256", BmpBuilder(200, 256, 8), 40, 200, 256, 8, 256, 256, 255, true, false);
    add("Bits8_ColoursUsed256", BmpBuilder(9, 5, 8).ColoursUsed(256), 40, 9, 5, 8, 256, 256, 255, true, false);
    // The pattern goes past the 16 entries: at (8, 4) it gives 56 + 52 + 32 = 140. Such indexes
    // must be kept as they are, not clipped to the table.
    add("Bits8_ColoursUsed16", BmpBuilder(9, 5, 8).ColoursUsed(16), 40, 9, 5, 8, 16, 16, 15, false, false);
    add("Bits8_ColoursUsed236", BmpBuilder(9, 5, 8).ColoursUsed(236), 40, 9, 5, 8, 236, 236, 235, false, false);
    // Reds instead of grays, and gray is still true, because it follows from the depth and the
    // table size.
    add("Bits8_BrightColours", BmpBuilder(6, 6, 8).Colours([](std::uint32_t i) { return 0xFF0000u | i; }), 40, 6,
        6, 8, 256, 256, 255, true, false);
    add("Bits4_ColoursUsed0", BmpBuilder(13, 5, 4), 40, 13, 5, 4, 16, 16, 15, false, false);
    // A table longer than the 16 colours that 4 bits can address; all 236 entries must be kept.
    add("Bits4_ColoursUsed236", BmpBuilder(13, 5, 4).ColoursUsed(236), 40, 13, 5, 4, 236, 236, 235, false, false);
    add("Bits1", BmpBuilder(17, 3, 1), 40, 17, 3, 1, 2, 2, 1, false, false);
    // One pixel more than 32 bits hold: (33 + 31) / 32 * 4 gives rows of 8 bytes, of which 5 carry
    // pixels.
    add("Bits1_Width33", BmpBuilder(33, 2, 1), 40, 33, 2, 1, 2, 2, 1, false, false);
    add("Bits24", BmpBuilder(7, 5, 24), 40, 7, 5, 24, 0, 0, 255, false, false);
    // A 24-bit file may carry a table too. Its three entries take 12 bytes, so the pixels start at
    // 54 + 12 = 66, and the highest level becomes 2.
    add("Bits24_ColoursUsed3", BmpBuilder(5, 2, 24).ColoursUsed(3), 40, 5, 2, 24, 3, 3, 2, false, false);
    // The right size for square, but the wrong depth.
    add("Bits24_256x256", BmpBuilder(256, 256, 24), 40, 256, 256, 24, 0, 0, 255, false, false);
    // A 12-byte header has no colours-used field and its table entries take 3 bytes, so the pixels
    // start at 14 + 12 + 768 = 794.
    add("Core8", BmpBuilder(9, 4, 8).HeaderSize(12), 12, 9, 4, 8, 0, 256, 255, true, false);
    add("Core4", BmpBuilder(5, 3, 4).HeaderSize(12), 12, 5, 3, 4, 0, 16, 15, false, false);
    add("Core1", BmpBuilder(10, 3, 1).HeaderSize(12), 12, 10, 3, 1, 0, 2, 1, false, false);
    add("Core24", BmpBuilder(3, 3, 24).HeaderSize(12), 12, 3, 3, 24, 0, 0, 255, false, false);
    add("Core8_256x256", BmpBuilder(256, 256, 8).HeaderSize(12), 12, 256, 256, 8, 0, 256, 255, true, true);
    // Rows of 250 pixels are stored in 252 bytes; a reader that skipped the two fill bytes wrongly
    // would shift every row after the first.
    add("RowPadding_Width250", BmpBuilder(250, 3, 8), 40, 250, 3, 8, 256, 256, 255, true, false);
    // The table ends at 1078 and the pixels start at 1178, so the offset field has to be followed;
    // otherwise the 0xEE filler would show up as pixels.
    add("GapBeforePixels", BmpBuilder(10, 4, 8).Gap(100), 40, 10, 4, 8, 256, 256, 255, true, false);
    add("Gap_24bit", BmpBuilder(3, 2, 24).Gap(7), 40, 3, 2, 24, 0, 0, 255, false, false);
    // Offset 54 is where the table begins. The expected pixels are those after the table, at 1078,
    // so an offset that points into the table must not be used.
    add("OffsetInsideTableIgnored", BmpBuilder(4, 4, 8).DataOffset(54), 40, 4, 4, 8, 256, 256, 255, true, false);
    add("OffsetZero", BmpBuilder(4, 4, 8).DataOffset(0), 40, 4, 4, 8, 256, 256, 255, true, false);
    // The three rows take 24 bytes. Without compression the pixel size comes from width, height
    // and depth, so neither this field nor a 0 in it may matter.
    add("OversizedImageSize", BmpBuilder(6, 3, 8).ImageSizeField(1000000), 40, 6, 3, 8, 256, 256, 255, true, false);
    add("ImageSizeZero", BmpBuilder(6, 3, 8).ImageSizeField(0), 40, 6, 3, 8, 256, 256, 255, true, false);
    // The stored rows run from y = 3 down to y = 0, but the expected pattern still counts from the
    // bottom, so the reader has to turn the rows round.
    add("TopDown8", BmpBuilder(6, 4, 8).TopDown(), 40, 6, 4, 8, 256, 256, 255, true, false);
    add("TopDown24", BmpBuilder(5, 3, 24).TopDown(), 40, 5, 3, 24, 0, 0, 255, false, false);
    add("TopDown1", BmpBuilder(9, 5, 1).TopDown(), 40, 9, 5, 1, 2, 2, 1, false, false);
    // The table moves with the header and starts at 14 + 108 = 122; the bytes from 40 onwards in
    // the header are the builder's marker values.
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
    // The two nibbles of a run take turns, high one first: 0x05 0x9C gives 9, 12, 9, 12, 9. The
    // stream ends between two codes with no end of bitmap, which is accepted.
    add("Rle4_EncodedRuns",
        BmpBuilder(5, 2, 4).Compression(2).RawData({0x05, 0x9C, 0x00, 0x00, 0x03, 0x77, 0x02, 0xF0}), 40, 5, 2,
        4, 16, 16, 15, false, false, Grid({{7, 7, 7, 15, 0}, {9, 12, 9, 12, 9}}));
    // Runs over the whole padded row, as common encoders write them: what
    // falls in the row's fill is dropped.
    add("Rle8_RunsIntoRowFill",
        BmpBuilder(5, 2, 8).Compression(1).RawData({0x08, 0x03, 0x00, 0x00, 0x00, 0x07, 1, 2, 3, 4, 5, 6, 7, 0}),
        40, 5, 2, 8, 256, 256, 255, true, false, Grid({{1, 2, 3, 4, 5}, {3, 3, 3, 3, 3}}));
    // Three 4-bit pixels are padded to 4 bytes, room for 8. The run of eight thus fits the padded
    // row, and only its first three values, 5, 6, 5, are kept.
    add("Rle4_RunsIntoRowFill",
        BmpBuilder(3, 2, 4).Compression(2).RawData({0x08, 0x56, 0x00, 0x00, 0x00, 0x06, 0x12, 0x34, 0x56, 0x00}),
        40, 3, 2, 4, 16, 16, 15, false, false, Grid({{1, 2, 3}, {5, 6, 5}}));
    // Combines compression with a long header: the stream starts at 14 + 124 + 1024 = 1162.
    add("Rle8_Header124",
        BmpBuilder(3, 1, 8).HeaderSize(124).Compression(1).RawData({0x03, 0x80, 0x00, 0x01}), 124, 3, 1, 8, 256,
        256, 255, true, false, Grid({{0x80, 0x80, 0x80}}));
    return v;
}

// A file the reader refuses.
struct RefusedCase {
    std::string name;
    Bytes file;
    std::string reason;  // a part of the reason given
};

inline void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// Run-length files of the given size and stream.
inline Bytes Rle8(int w, int h, const Bytes& stream) { return BmpBuilder(w, h, 8).Compression(1).RawData(stream).Build(); }
// The image-size field equals the stream's length, so a stream that is cut ends at the same byte
// by that field and by the end of the file.
inline Bytes Rle4(int w, int h, const Bytes& stream) { return BmpBuilder(w, h, 4).Compression(2).RawData(stream).Build(); }

// Some files break more than one rule, so the expected reason also fixes the order of the checks:
// ShortColourTable has no pixel data either, but the table must be reported. HugeColoursUsed needs
// sizes wider than 32 bits, since 0x40000000 * 4 wraps to 0 there. Width65792 is 65536 + 256,
// which would pass as 256 if cut to 16 bits.
inline std::vector<RefusedCase> RefusedCases() {
    // For a code that writes beyond the padded row or above the top row. In a row 5 wide, padded
    // to 8, a run of 8 is accepted and a run of 9 is not.
    const char* outside = "the run-length data writes outside the image";
    // For a stream that stops in the middle of a code, such as a count without its value or an odd
    // absolute run without its pad byte. Stopping between codes is no error.
    const char* inside = "the run-length data ends inside a code";
    Bytes infoShort = BmpBuilder(4, 4, 8).Build();
    // Leaves 30 bytes of a header whose size field, still whole, says 40.
    infoShort.resize(14 + 30);
    Bytes sizeShort = BmpBuilder(4, 4, 8).Build();
    // Leaves only two of the four bytes of the header-size field.
    sizeShort.resize(14 + 2);
    // Built as one pixel, with the large sides only written into the header, so the test needs no
    // large buffer. 32767 is the largest side allowed, so the size check passes and the missing
    // pixel data has to be noticed.
    Bytes claimsHuge8 = BmpBuilder(1, 1, 8).ColoursUsed(2).WidthField(32767).HeightField(32767).Build();
    // Lengthens the file with zeros here, from 66 bytes, leaving 138 after the table where about 1
    // GB is claimed.
    claimsHuge8.resize(200);
    // Rows of 98304 bytes times 32767 make 3221127168, more than a signed 32-bit number can hold.
    Bytes claimsHuge24 = BmpBuilder(1, 1, 24).WidthField(32767).HeightField(32767).Build();
    claimsHuge24.resize(200);
    // TableEntries sets how many entries are really written, apart from the colours-used field, so
    // a huge count costs no memory. With HeaderSize(0) the builder writes no size field; the
    // reader finds 0 there because the first table entry, black, lies at offset 14.
    return {
        {"EmptyFile", {}, "the file header is short"},
        {"FileHeaderShort", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, "the file header is short"},
        {"BadSignature", BmpBuilder(4, 4, 8).Signature('B', 'A').Build(), "the signature is not BM"},
        {"SignatureLowercase", BmpBuilder(4, 4, 8).Signature('b', 'm').Build(), "the signature is not BM"},
        {"HeaderSizeFieldShort", sizeShort, "the information header is short"},
        {"InfoHeaderShort", infoShort, "the information header is short"},
        {"HeaderSize20", BmpBuilder(4, 4, 8).HeaderSize(20).Build(), "header size 20 is not supported"},
        {"HeaderSize64", BmpBuilder(4, 4, 8).HeaderSize(64).Build(), "header size 64 is not supported"},
        {"HeaderSize0", BmpBuilder(4, 4, 8).HeaderSize(0).Build(), "header size 0 is not supported"},
        {"Planes2", BmpBuilder(4, 4, 8).Planes(2).Build(), "planes is 2, not 1"},
        {"Planes0_Core", BmpBuilder(4, 4, 8).HeaderSize(12).Planes(0).Build(), "planes is 0, not 1"},
        {"ShortColourTable", BmpBuilder(4, 4, 8).TableEntries(100).RawData({}).Build(), "the colour table is short"},
        {"ShortColourTable_Core", BmpBuilder(4, 4, 8).HeaderSize(12).TableEntries(255).RawData({}).Build(),
         "the colour table is short"},
        {"HugeColoursUsed", BmpBuilder(4, 4, 8).ColoursUsed(0x40000000).TableEntries(256).Build(),
         "the colour table is short"},
        {"ColourTable257_8bit", BmpBuilder(4, 4, 8).ColoursUsed(257).TableEntries(257).Build(),
         "the colour table has 257 entries; at most 256 are supported"},
        {"ColourTable257_4bit", BmpBuilder(4, 4, 4).ColoursUsed(257).TableEntries(257).Build(),
         "the colour table has 257 entries; at most 256 are supported"},
        {"ColourTable512_1bit", BmpBuilder(4, 4, 1).ColoursUsed(512).TableEntries(512).Build(),
         "the colour table has 512 entries; at most 256 are supported"},
        {"ColoursUsedMax", BmpBuilder(4, 4, 24).ColoursUsed(0xFFFFFFFF).TableEntries(0).Build(),
         "the colour table is short"},
        {"PixelDataOneByteShort", BmpBuilder(5, 3, 8).Truncate(1).Build(), "pixel data ends early"},
        {"PixelDataOneByteShort_Core", BmpBuilder(5, 3, 24).HeaderSize(12).Truncate(1).Build(),
         "pixel data ends early"},
        {"PixelDataOneByteShort_TopDown", BmpBuilder(5, 3, 8).TopDown().Truncate(1).Build(), "pixel data ends early"},
        {"PixelDataOneByteShort_AfterGap", BmpBuilder(5, 3, 8).Gap(40).Truncate(1).Build(), "pixel data ends early"},
        {"OffsetPastEnd", BmpBuilder(4, 4, 8).DataOffset(100000).Build(), "pixel data ends early"},
        {"Width0", BmpBuilder(4, 4, 8).WidthField(0).Build(), "the width or height is 0 or negative"},
        {"Height0", BmpBuilder(4, 4, 8).HeightField(0).Build(), "the width or height is 0 or negative"},
        {"Width0_Core", BmpBuilder(4, 4, 8).HeaderSize(12).WidthField(0).Build(),
         "the width or height is 0 or negative"},
        {"NegativeWidth", BmpBuilder(4, 4, 8).WidthField(-4).Build(), "the width or height is 0 or negative"},
        {"Width65792", BmpBuilder(256, 1, 8).WidthField(65792).Build(), "larger than 32767"},
        {"Width32768", BmpBuilder(4, 1, 8).WidthField(32768).Build(), "larger than 32767"},
        {"Height40000", BmpBuilder(4, 4, 8).HeightField(40000).Build(), "larger than 32767"},
        {"TopDownHeight40000", BmpBuilder(4, 4, 8).HeightField(-40000).Build(), "larger than 32767"},
        {"TopDownHeightMin", BmpBuilder(4, 4, 8).HeightField(INT32_MIN).Build(), "larger than 32767"},
        {"Width40000_Core", BmpBuilder(4, 4, 8).HeaderSize(12).WidthField(40000).Build(), "larger than 32767"},
        {"Compression3_BitFields", BmpBuilder(4, 4, 8).Compression(3).Build(), "compression 3 is not supported"},
        {"Compression4_Jpeg", BmpBuilder(4, 4, 24).Compression(4).Build(), "compression 4 is not supported"},
        {"Compression5_Png", BmpBuilder(4, 4, 24).Compression(5).Build(), "compression 5 is not supported"},
        // 16 and 32 bits are read, as 24-bit colour; these hold the pixel
        // data of 8 and 24 bits, too short for the depth they claim.
        {"Bits16", BmpBuilder(4, 4, 8).BitsField(16).Build(), "pixel data ends early"},
        {"Bits16_ColoursUsed", BmpBuilder(4, 4, 8).BitsField(16).ColoursUsed(4).Build(), "pixel data ends early"},
        {"Bits32", BmpBuilder(4, 4, 24).BitsField(32).Build(), "pixel data ends early"},
        {"Bits32_ColoursUsed", BmpBuilder(4, 4, 24).BitsField(32).ColoursUsed(2).Build(), "pixel data ends early"},
        {"Bits2_Core", BmpBuilder(4, 4, 1).HeaderSize(12).BitsField(2).Build(), "2 bits per pixel are not supported"},
        {"Bits0", BmpBuilder(4, 4, 8).BitsField(0).Build(), "0 bits per pixel are not supported"},
        {"Rle8With4Bits", BmpBuilder(4, 4, 4).Compression(1).RawData({0x00, 0x01}).Build(),
         "8-bit run-length compression needs 8 bits per pixel"},
        {"Rle4With8Bits", BmpBuilder(4, 4, 8).Compression(2).RawData({0x00, 0x01}).Build(),
         "4-bit run-length compression needs 4 bits per pixel"},
        {"Rle8With24Bits", BmpBuilder(4, 4, 24).Compression(1).RawData({0x00, 0x01}).Build(),
         "8-bit run-length compression needs 8 bits per pixel"},
        {"Rle8TopDown", BmpBuilder(4, 4, 8).Compression(1).HeightField(-4).RawData({0x00, 0x01}).Build(),
         "cannot be stored top-down"},
        {"Rle8_RunPastRowEnd", Rle8(8, 2, {0x09, 0x01}), outside},
        {"Rle8_SecondRunPastRowEnd", Rle8(8, 2, {0x05, 0x01, 0x04, 0x02}), outside},
        {"Rle8_AbsolutePastRowEnd", Rle8(4, 2, {0x00, 0x05, 1, 2, 3, 4, 5, 0}), outside},
        {"Rle8_RunAfterLastRow", Rle8(4, 2, {0x04, 1, 0, 0, 0x04, 2, 0, 0, 0x01, 3}), outside},
        {"Rle8_DeltaPastTopThenRun", Rle8(4, 2, {0x00, 0x02, 0x00, 0x05, 0x01, 0x01}), outside},
        {"Rle8_DeltaPastRowEndThenRun", Rle8(4, 2, {0x00, 0x02, 0x04, 0x00, 0x01, 0x01}), outside},
        {"Rle4_RunPastRowEnd", Rle4(7, 2, {0x09, 0x12}), outside},
        {"Rle4_AbsolutePastRowEnd", Rle4(3, 2, {0x00, 0x09, 0x12, 0x34, 0x56, 0x78, 0x90, 0x00}), outside},
        {"Rle8_RunPastRowFill", Rle8(5, 2, {0x09, 0x01}), outside},
        {"Rle8_OneByteStream", Rle8(4, 2, {0x03}), inside},
        {"Rle8_AbsoluteCut", Rle8(4, 2, {0x00, 0x04, 1, 2}), inside},
        {"Rle8_AbsoluteWithoutPad", Rle8(4, 2, {0x00, 0x03, 1, 2, 3}), inside},
        {"Rle8_DeltaCut", Rle8(4, 2, {0x00, 0x02, 0x01}), inside},
        {"Rle8_EscapeCut", Rle8(4, 2, {0x02, 0x01, 0x00}), inside},
        {"Rle4_AbsoluteWithoutPad", Rle4(5, 2, {0x00, 0x05, 0x12, 0x34, 0x50}), inside},
        {"Rle8_StreamCutBySizeField",
         BmpBuilder(4, 2, 8).Compression(1).ImageSizeField(3).RawData({0x00, 0x03, 1, 2, 3, 0}).Build(), inside},
        {"ClaimsHuge_8bit", claimsHuge8, "pixel data ends early"},
        {"ClaimsHuge_24bit", claimsHuge24, "pixel data ends early"},
    };
}

}  // namespace tessoral::testing
