// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the BMP reader: any bytes either load into an image
// whose parts agree with each other, or are refused with a reason; nothing
// in between may crash, leak or read out of bounds. What loads is also
// classified and described, as Open and Image Statistics would. The same
// bytes read as a stream (no size known, as from a pipe) give the same
// outcome and the same image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "image/ByteSource.h"
#include "image/DibImage.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

std::int64_t Field32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// A run-length file decodes into rows of the full claimed size however
// short its stream is, up to 32767 x 32767 bytes. Such sizes are legal and
// bounded (well inside -malloc_limit_mb=2048), but allocating and
// poisoning them on every run would slow the search a hundredfold, so the
// target leaves claims above 4 million pixels to the unit tests.
// Bytes in memory handed out as a pipe would: no size, no seeking.
class StreamOfBytes final : public tessoral::ByteSource {
public:
    StreamOfBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

protected:
    std::size_t ReadRaw(std::uint8_t* buffer, std::size_t n) override {
        const std::size_t take = std::min(n, size_ - pos_);
        std::copy(data_ + pos_, data_ + pos_ + take, buffer);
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

bool Same(const tessoral::DibImage& a, const tessoral::DibImage& b) {
    return a.Header == b.Header && a.ColourTable == b.ColourTable && a.ColourCount == b.ColourCount &&
           a.Width == b.Width && a.Height == b.Height && a.Pixels.size() == b.Pixels.size() &&
           std::equal(a.Pixels.data(), a.Pixels.data() + a.Pixels.size(), b.Pixels.data());
}

bool LargeRunLengthClaim(const std::uint8_t* data, std::size_t size) {
    if (size < 14 + 20) return false;
    const std::uint8_t* h = data + 14;
    if (Field32(h) < 40) return false;
    const std::int64_t compression = Field32(h + 16);
    if (compression != 1 && compression != 2) return false;
    const std::int64_t w = Field32(h + 4), ht = Field32(h + 8);
    return std::abs(w) * std::abs(ht) > (std::int64_t{1} << 22);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (LargeRunLengthClaim(data, size)) return 0;
    tessoral::DibImage image, streamed;
    std::string reason, streamReason;
    StreamOfBytes stream(data, size);
    const bool ok = image.LoadFromMemory(data, size, &reason);
    Require(streamed.LoadFromSource(stream, &streamReason) == ok);
    if (!ok) {
        Require(!streamReason.empty());
        Require(!reason.empty());
        Require(!image.HasBitmap() && image.Pixels.empty() && image.Width == 0 && image.Height == 0);
        return 0;
    }
    Require(reason.empty());
    Require(Same(image, streamed));
    Require(image.Width > 0 && image.Height > 0);
    Require(image.HeaderWidth() == image.Width && image.HeaderHeight() == image.Height);
    const unsigned bits = image.BitsPerPixel();
    Require(bits == 1 || bits == 4 || bits == 8 || bits == 24);
    Require(image.Planes() == 1 && image.Compression() == 0);
    Require(image.Pixels.size() == image.RowLength() * static_cast<std::size_t>(image.Height));
    Require(image.ColourCount >= 0);
    Require(image.ColourTable.size() == static_cast<std::size_t>(image.ColourCount) * image.ColourEntrySize());
    if (!image.IsCoreHeader()) {
        Require(image.ImageSizeField() == image.Pixels.size());
        Require(image.ColoursUsed() != 0 || bits == 24);
    }
    const tessoral::ImageClass k = tessoral::Classify(image);
    Require(k.PixelCount == static_cast<std::int32_t>(image.Width) * image.Height);
    const std::string text = tessoral::StatisticsText(image);
    Require(std::count(text.begin(), text.end(), '\n') == 4);
    return 0;
}
