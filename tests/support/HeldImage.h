// SPDX-License-Identifier: GPL-3.0-or-later
// Puts an image straight into a DibImage, as the reader would hold it, for
// tests, benchmarks and the sample generator: no file involved.
#pragma once

#include <cstdint>
#include <functional>

#include "image/ByteOrder.h"
#include "image/DibImage.h"

namespace tessoral::testing {

// What HoldImage writes beside the size and the depth.
struct HeldFields {
    // The colour table's entries, also written as the colours-used field;
    // -1: 2^bits entries up to 8 bits, none for 24.
    std::int32_t colours = -1;
    enum class Table {
        GrayRamp,  // entry i is the gray level i * 255 / (entries - 1)
        Zeros,     // every entry black
        Absent,    // no bytes at all: ColourCount says `colours` all the same
    };
    Table table = Table::GrayRamp;
    bool coloursUsedField = true;  // false: the field stays 0
    bool imageSizeField = true;    // the pixel data's size; false: the field stays 0
    std::uint32_t pixelsPerMetre = 0;  // both resolution fields
    bool pixels = true;  // pixel rows of zeros, each padded to a multiple of 4 bytes
};

// `image` holds a width x height image of `bits` per pixel: a 40-byte header
// (planes 1, no compression), the colour table and the pixel rows as
// `fields` say, Width, Height and ColourCount. False when memory runs out.
inline bool HoldImage(DibImage& image, int width, int height, unsigned bits, const HeldFields& fields = {}) {
    const std::int32_t colours = fields.colours >= 0 ? fields.colours : (bits <= 8 ? 1 << bits : 0);
    const std::size_t rowLength = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    const std::size_t size = rowLength * static_cast<std::size_t>(height);
    image.Header.assign(40, 0);
    std::uint8_t* h = image.Header.data();
    PutU32(h + info::kSize, 40);
    PutU32(h + info::kWidth, static_cast<std::uint32_t>(width));
    PutU32(h + info::kHeight, static_cast<std::uint32_t>(height));
    PutU16(h + info::kPlanes, 1);
    PutU16(h + info::kBitCount, static_cast<std::uint16_t>(bits));
    if (fields.imageSizeField) PutU32(h + info::kImageSize, static_cast<std::uint32_t>(size));
    PutU32(h + 24, fields.pixelsPerMetre);
    PutU32(h + 28, fields.pixelsPerMetre);
    if (fields.coloursUsedField) PutU32(h + info::kColoursUsed, static_cast<std::uint32_t>(colours));
    image.ColourCount = colours;
    image.ColourTable.clear();
    if (fields.table != HeldFields::Table::Absent) {
        image.ColourTable.assign(static_cast<std::size_t>(colours) * 4, 0);
        for (std::int32_t i = 0; fields.table == HeldFields::Table::GrayRamp && i < colours; ++i) {
            const auto g = static_cast<std::uint8_t>(colours > 1 ? i * 255 / (colours - 1) : 0);
            for (int k = 0; k < 3; ++k) image.ColourTable[static_cast<std::size_t>(i) * 4 + k] = g;
        }
    }
    image.Width = static_cast<std::int16_t>(width);
    image.Height = static_cast<std::int16_t>(height);
    return !fields.pixels || image.Pixels.Allocate(size);
}

// `image` holds an 8-bit, 256-colour image of width x height pixels (40-byte
// header, colour table of zeros); pixel(row, col) gives each pixel (row 0 =
// bottom) and `fill`
// every byte after a row's last pixel. False when memory runs out.
inline bool HoldGray8(DibImage& image, int width, int height, const std::function<std::uint8_t(int, int)>& pixel,
                      std::uint8_t fill) {
    if (!HoldImage(image, width, height, 8, {.table = HeldFields::Table::Zeros})) return false;
    const std::size_t rl = image.RowLength();
    for (int r = 0; r < height; ++r) {
        std::uint8_t* row = image.Pixels.data() + static_cast<std::size_t>(r) * rl;
        for (int c = 0; c < width; ++c) row[c] = pixel(r, c);
        for (std::size_t c = static_cast<std::size_t>(width); c < rl; ++c) row[c] = fill;
    }
    return true;
}

}  // namespace tessoral::testing
