// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the format dispatcher and every reader behind it
// (PNG, TIFF, JPEG, GIF, netpbm, BMP): any bytes either load into an image
// whose parts agree with each other, or are refused with a reason, from
// memory and as a stream. What loads is also described, converted to gray
// and written in every writable format (TIFF also with the compression the
// file had).
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "image/ByteSource.h"
#include "image/DibImage.h"
#include "image/ImageFormats.h"
#include "image/Raster.h"
#include "ops/ConvertToGray.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// The bytes as a stream: no size known, read strictly in order, as standard
// input is.
class StreamOf final : public tessoral::ByteSource {
public:
    StreamOf(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

protected:
    std::size_t ReadRaw(std::uint8_t* buffer, std::size_t n) override {
        const std::size_t take = std::min(n, size_ - pos_);
        if (take > 0) std::memcpy(buffer, data_ + pos_, take);
        pos_ += take;
        return take;
    }
    std::optional<std::uint64_t> Size() const override { return std::nullopt; }
    bool SeekRaw(std::uint64_t) override { return false; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// An image whose parts agree with each other.
void RequireWhole(const tessoral::DibImage& image) {
    Require(image.Width > 0 && image.Height > 0);
    Require(image.HeaderWidth() == image.Width && image.HeaderHeight() == image.Height);
    const unsigned bits = image.BitsPerPixel();
    Require(bits == 1 || bits == 4 || bits == 8 || bits == 24);
    Require(image.Pixels.size() == image.RowLength() * static_cast<std::size_t>(image.Height));
    Require(image.ColourTable.size() == static_cast<std::size_t>(image.ColourCount) * image.ColourEntrySize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Run-length BMP claims of huge images are the BMP target's concern.
    if (tessoral::FormatOfSignature(data, size) == tessoral::FileFormat::Bmp && size >= 34 &&
        (data[30] == 1 || data[30] == 2))
        return 0;
    std::string reason;
    {
        // The same bytes from a stream: loaded whole, or refused with a reason.
        tessoral::DibImage streamed;
        StreamOf stream(data, size);
        if (tessoral::LoadImageSource(streamed, stream, &reason)) {
            RequireWhole(streamed);
        } else {
            Require(!reason.empty() && !streamed.HasBitmap());
        }
    }
    tessoral::DibImage image;
    tessoral::FileDetails details;
    if (!tessoral::LoadImageMemory(image, data, size, &reason, &details)) {
        Require(!reason.empty());
        Require(!image.HasBitmap() && image.Pixels.empty() && image.Width == 0 && image.Height == 0);
        return 0;
    }
    Require(details.format == tessoral::FormatOfSignature(data, size));
    RequireWhole(image);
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
