// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/DibImage.h"

namespace tessoral {

// Fills an ImageClass from the image's size, depth and colour count alone; the palette's colours
// are not looked at, so an 8-bit image with 256 entries sets GrayImage whatever they are.
ImageClass Classify(const DibImage& image) {
    ImageClass c;
    c.ImageWidth = image.Width;
    c.ImageHeight = image.Height;
    c.MaxLevel = static_cast<std::uint8_t>((image.ColourCount - 1) & 0xFF);
    c.PixelCount = static_cast<std::int32_t>(c.ImageWidth) * static_cast<std::int32_t>(c.ImageHeight);
    c.GrayImage = image.BitsPerPixel() == 8 && c.MaxLevel == 255;
    c.Square256 = c.GrayImage && image.Width == 256 && image.Height == 256;
    return c;
}

}  // namespace tessoral
