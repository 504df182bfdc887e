// SPDX-License-Identifier: GPL-3.0-or-later
// Images of every depth the view shows, each colour of their tables
// distinct, and the colour the view must show for each pixel, found the
// plain way. Shared by the view model's tests and the real window's.
#pragma once

#include <cstdint>

#include "image/DibImage.h"
#include "support/BmpBuilder.h"

namespace tessoral::testing {

struct ImageCase {
    const char* name;
    int w, h;
    unsigned bits;
    std::uint32_t coloursUsed;
};

inline const ImageCase kImageCases[] = {
    {"Gray8", 37, 23, 8, 0},
    {"Bits8_16Colours", 19, 7, 8, 16},  // indices 16 and above lie beyond the table: black
    {"Bits4", 13, 9, 4, 0},
    {"Bits4_5Colours", 13, 9, 4, 5},
    {"Bits1", 33, 5, 1, 0},
    {"Bits24", 11, 6, 24, 0},
};

// Every colour in the table distinct, so that a wrong index shows.
inline std::uint32_t DistinctColour(std::uint32_t i) { return (i * 0x9E3779B1u) & 0xFFFFFFu; }

inline Bytes MakeImage(const ImageCase& c) {
    return BmpBuilder(c.w, c.h, c.bits).ColoursUsed(c.coloursUsed).Colours(DistinctColour).Build();
}

// The colour the view must show for column x, row y from the top, found
// the plain way: the stored row, the index, the table entry.
inline std::uint32_t Expected(const DibImage& image, int x, int yFromTop) {
    const int stored = image.Height - 1 - yFromTop;
    if (image.BitsPerPixel() != 24 && PixelOf(image, x, stored) >= static_cast<std::uint32_t>(image.ColourCount))
        return 0xFF000000u;
    return 0xFF000000u | ColourOf(image, x, stored);
}

}  // namespace tessoral::testing
