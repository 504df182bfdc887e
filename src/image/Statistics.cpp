// SPDX-License-Identifier: GPL-3.0-or-later
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "image/DibImage.h"

namespace tessoral {

std::string StatisticsText(const DibImage& image) {
    // The colours-used field when set (the reader has filled it in for 1, 4
    // and 8 bits), otherwise 2 to the bit count; shown at its real value even
    // where it does not fit 16 bits (16777216 for 24-bit images).
    const std::uint32_t used = image.ColoursUsed();
    const std::int64_t colours =
        used != 0 ? static_cast<std::int64_t>(used)
                  : static_cast<std::int64_t>(std::pow(2.0, static_cast<double>(image.BitsPerPixel())));
    char buffer[256];
    std::snprintf(buffer, sizeof buffer,
                  "Width:%14" PRId32 "\nHeight:%13" PRId32 "\nColors:%14" PRId64
                  "\nBits per pixel:%3d\nPlanes:%12d",
                  image.HeaderWidth(), image.HeaderHeight(), colours,
                  static_cast<int>(image.BitsPerPixel()), static_cast<int>(image.Planes()));
    return buffer;
}

}  // namespace tessoral
