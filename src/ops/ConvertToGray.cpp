// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/ConvertToGray.h"

#include <array>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "image/ByteOrder.h"
#include "ops/Luma.h"

namespace tessoral {

// Turns each pixel into one gray byte: indexed depths go through a table of levels computed once
// per colour, 24-bit pixels are computed directly. The new header, colour table and pixels are
// built beside the old ones and moved into the image only at the end, so each early return leaves
// it unchanged.
bool ConvertToGray(DibImage& image) {
    const unsigned bits = image.BitsPerPixel();
    if (!image.HasBitmap() || image.Compression() != 0 || image.Width <= 0 || image.Height <= 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24))
        return false;
    const std::size_t width = static_cast<std::size_t>(image.Width);
    const std::size_t height = static_cast<std::size_t>(image.Height);
    const std::size_t oldRow = image.RowLength();
    // The row loop relies on this check to stay inside the old pixels.
    if (image.Pixels.size() < oldRow * height) return false;
    // Rows are padded to a multiple of 4 bytes: a width of 5 gives 8 / 4 * 4 = 8.
    const std::size_t newRow = (width + 3) / 4 * 4;

    // The level of every index; one beyond the table shows as black.
    std::array<std::uint8_t, 256> level{};
    if (bits != 24) {
        for (std::int32_t i = 0; i < 256 && i < image.ColourCount; ++i) {
            const std::uint32_t c = image.ColourRgb(i);
            level[static_cast<std::size_t>(i)] =
                Luma(static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c));
        }
    }

    std::vector<std::uint8_t> header(kInfoHeaderSize, 0), table;
    ByteBuffer pixels;
    try {
        // Four bytes per entry; resize zeroes them, and the fourth stays 0.
        table.resize(256 * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!pixels.Allocate(newRow * height)) return false;
    for (std::size_t i = 0; i < 256; ++i) {
        table[i * 4] = table[i * 4 + 1] = table[i * 4 + 2] = static_cast<std::uint8_t>(i);
    }
    for (std::size_t r = 0; r < height; ++r) {
        const std::uint8_t* in = image.Pixels.data() + r * oldRow;
        std::uint8_t* out = pixels.data() + r * newRow;
        for (std::size_t x = 0; x < width; ++x) {
            switch (bits) {
            case 24:
                // The bytes lie in the order blue, green, red, so they are passed in reverse.
                out[x] = Luma(in[x * 3 + 2], in[x * 3 + 1], in[x * 3]);
                break;
            case 8:
                out[x] = level[in[x]];
                break;
            case 4:
                // The high half is the left pixel: 0xA3 gives index 10, then 3.
                out[x] = level[x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 0x0F];
                break;
            default:
                // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
                out[x] = level[(in[x / 8] >> (7 - x % 8)) & 1];
                break;
            }
        }
    }

    std::uint8_t* h = header.data();
    PutU32(h + info::kSize, kInfoHeaderSize);
    PutU32(h + info::kWidth, static_cast<std::uint32_t>(image.Width));
    PutU32(h + info::kHeight, static_cast<std::uint32_t>(image.Height));
    PutU16(h + info::kPlanes, 1);
    PutU16(h + info::kBitCount, 8);
    PutU32(h + info::kCompression, 0);
    PutU32(h + info::kImageSize, static_cast<std::uint32_t>(pixels.size()));
    // Needs the old header, so it must come before the move below; a core header is too short to
    // hold these fields, which then stay 0.
    if (!image.IsCoreHeader()) std::memcpy(h + 24, image.Header.data() + 24, 8);  // resolution
    PutU32(h + info::kColoursUsed, 256);
    image.Header = std::move(header);
    image.ColourTable = std::move(table);
    image.Pixels = std::move(pixels);
    image.ColourCount = 256;
    return true;
}

}  // namespace tessoral
