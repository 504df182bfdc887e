// Puts an image straight into a DibImage, as the reader would hold it, for
// tests of the operations: no file involved.
#pragma once

#include <cstdint>
#include <functional>

#include "image/ByteOrder.h"
#include "image/DibImage.h"

namespace tessoral::testing {

// `image` holds an 8-bit, 256-colour image of width x height pixels (40-byte
// header, colour table of zeros); pixel(row, col) gives each pixel (row 0 = bottom) and `fill`
// every byte after a row's last pixel. False when memory runs out.
inline bool HoldGray8(DibImage& image, int width, int height, const std::function<std::uint8_t(int, int)>& pixel,
                      std::uint8_t fill) {
    image.Header.assign(40, 0);
    std::uint8_t* h = image.Header.data();
    PutU32(h + info::kSize, 40);
    PutU32(h + info::kWidth, static_cast<std::uint32_t>(width));
    PutU32(h + info::kHeight, static_cast<std::uint32_t>(height));
    PutU16(h + info::kPlanes, 1);
    PutU16(h + info::kBitCount, 8);
    PutU32(h + info::kColoursUsed, 256);
    image.ColourCount = 256;
    image.ColourTable.assign(1024, 0);
    image.Width = static_cast<std::int16_t>(width);
    image.Height = static_cast<std::int16_t>(height);
    const std::size_t rl = image.RowLength();
    PutU32(h + info::kImageSize, static_cast<std::uint32_t>(rl * static_cast<std::size_t>(height)));
    if (!image.Pixels.Allocate(rl * static_cast<std::size_t>(height))) return false;
    for (int r = 0; r < height; ++r) {
        std::uint8_t* row = image.Pixels.data() + static_cast<std::size_t>(r) * rl;
        for (int c = 0; c < width; ++c) row[c] = pixel(r, c);
        for (std::size_t c = static_cast<std::size_t>(width); c < rl; ++c) row[c] = fill;
    }
    return true;
}

}  // namespace tessoral::testing
