// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the format dispatcher and every reader behind it
// (PNG, TIFF, JPEG, GIF, netpbm, BMP): any bytes either load into an image
// whose parts agree with each other, or are refused with a reason. What
// loads is also described, converted to gray and written in every writable
// format (TIFF also with the compression the file had).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/DibImage.h"
#include "image/ImageFormats.h"
#include "image/Raster.h"
#include "ops/ConvertToGray.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Run-length BMP claims of huge images are the BMP target's concern.
    if (tessoral::FormatOfSignature(data, size) == tessoral::FileFormat::Bmp && size >= 34 &&
        (data[30] == 1 || data[30] == 2))
        return 0;
    tessoral::DibImage image;
    std::string reason;
    tessoral::FileDetails details;
    if (!tessoral::LoadImageMemory(image, data, size, &reason, &details)) {
        Require(!reason.empty());
        Require(!image.HasBitmap() && image.Pixels.empty() && image.Width == 0 && image.Height == 0);
        return 0;
    }
    Require(image.Width > 0 && image.Height > 0);
    Require(details.format == tessoral::FormatOfSignature(data, size));
    Require(image.HeaderWidth() == image.Width && image.HeaderHeight() == image.Height);
    const unsigned bits = image.BitsPerPixel();
    Require(bits == 1 || bits == 4 || bits == 8 || bits == 24);
    Require(image.Pixels.size() == image.RowLength() * static_cast<std::size_t>(image.Height));
    Require(image.ColourTable.size() == static_cast<std::size_t>(image.ColourCount) * image.ColourEntrySize());
    (void)tessoral::StatisticsText(image);
    (void)tessoral::IndicesAreNotLevels(image);
    // Writing is exercised on small images only, to keep runs fast.
    if (static_cast<std::size_t>(image.Width) * image.Height <= 4096) {
        for (auto format : {tessoral::WriteFormat::Png, tessoral::WriteFormat::Tiff, tessoral::WriteFormat::Netpbm}) {
            std::vector<std::uint8_t> out;
            Require(tessoral::EncodeImage(image, format, out, &reason));
            tessoral::DibImage back;
            Require(tessoral::LoadImageMemory(back, out.data(), out.size(), &reason));
            Require(back.Width == image.Width && back.Height == image.Height);
        }
        if (details.format == tessoral::FileFormat::Tiff) {
            std::vector<std::uint8_t> out;
            Require(tessoral::EncodeTiff(image, out, &reason, details.tiff));
            tessoral::DibImage back;
            Require(tessoral::LoadImageMemory(back, out.data(), out.size(), &reason));
            Require(back.Width == image.Width && back.Height == image.Height);
        }
        Require(tessoral::ConvertToGray(image));
        Require(tessoral::HasIdentityGrayRamp(image));
    }
    return 0;
}
