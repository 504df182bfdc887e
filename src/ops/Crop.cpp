// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/Crop.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "image/ByteOrder.h"

namespace tessoral {

// Cuts a rectangle out of an uncompressed bitmap by checking it, copying its rows into a new
// buffer and patching the size fields of a copied header. CropCopy does the work: it runs
// CropProblem first, since the row arithmetic after it relies on a rectangle inside the image,
// then calls CopyPixels once per kept row. CropImage goes through CropCopy into a temporary, so
// its image changes only after success.
std::string CropProblem(const CropRect& rect, int width, int height) {
    const std::string image = " the image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (rect.w <= 0 || rect.h <= 0) return "the rectangle has no pixels";
    // Comparing w with width - x avoids the overflow x + w could have; the earlier tests leave x
    // within 0 to width - 1. With width 100 and x 90, a w of 10 passes and 11 fails.
    if (rect.x < 0 || rect.y < 0 || rect.x >= width || rect.y >= height || rect.w > width - rect.x ||
        rect.h > height - rect.y)
        return "the rectangle " + std::to_string(rect.x) + "," + std::to_string(rect.y) + " " +
               std::to_string(rect.w) + " x " + std::to_string(rect.h) + " is not inside" + image;
    return {};
}

namespace {

// Copies `count` pixels of `bits` each from pixel `first` of `in` to the
// start of `out`, whose row tail stays zero.
void CopyPixels(const std::uint8_t* in, std::uint8_t* out, std::size_t first, std::size_t count, unsigned bits) {
    if (bits == 8 || bits == 24) {
        const std::size_t bytes = bits / 8;
        std::memcpy(out, in + first * bytes, count * bytes);
        return;
    }
    // 1 and 4 bits: the first pixel is the highest bits of its byte.
    const std::size_t perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    std::size_t start = first * bits;
    // The first pixel starts a byte, so whole bytes can be copied. Ten 1-bit pixels take 2 bytes;
    // used is 2 and the mask 0xC0 keeps the last two pixels.
    if (start % 8 == 0) {
        std::memcpy(out, in + start / 8, (count * bits + 7) / 8);
        // Bits of the last byte beyond the row are cleared.
        const std::size_t used = count * bits % 8;
        if (used != 0) out[(count * bits) / 8] &= static_cast<std::uint8_t>(0xFFu << (8 - used));
        return;
    }
    // Otherwise each pixel is shifted into place and ORed in, which needs `out` to be zero
    // beforehand. At 4 bits with first 3, start is 12: the low half of byte 1 goes to the high
    // half of out[0].
    for (std::size_t i = 0; i < count; ++i, start += bits) {
        const unsigned shift = 8 - bits - static_cast<unsigned>(start % 8);
        const unsigned value = (in[start / 8] >> shift) & mask;
        const unsigned to = 8 - bits - static_cast<unsigned>((i % perByte) * bits);
        out[i / perByte] = static_cast<std::uint8_t>(out[i / perByte] | (value << to));
    }
}

}  // namespace

bool CropCopy(const DibImage& image, const CropRect& rect, DibImage& to) {
    const unsigned bits = image.BitsPerPixel();
    if (!image.HasBitmap() || image.Compression() != 0 || image.Width <= 0 || image.Height <= 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24))
        return false;
    if (!CropProblem(rect, image.Width, image.Height).empty()) return false;
    const std::size_t oldRow = image.RowLength();
    const std::size_t height = static_cast<std::size_t>(image.Height);
    if (image.Pixels.size() < oldRow * height) return false;
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, giving 12 bytes.
    const std::size_t newRow = (static_cast<std::size_t>(rect.w) * bits + 31) / 32 * 4;
    const std::size_t newHeight = static_cast<std::size_t>(rect.h);

    // Everything that can fail fills these locals first, so `to` is untouched on a false return.
    std::vector<std::uint8_t> header, table;
    ByteBuffer pixels;
    try {
        header = image.Header;
        table = image.ColourTable;
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!pixels.Allocate(newRow * newHeight)) return false;
    // Rows are stored bottom first: the rectangle's bottom row is stored row
    // height - (y + h).
    const std::size_t firstStored = height - static_cast<std::size_t>(rect.y) - newHeight;
    for (std::size_t r = 0; r < newHeight; ++r) {
        CopyPixels(image.Pixels.data() + (firstStored + r) * oldRow, pixels.data() + r * newRow,
                   static_cast<std::size_t>(rect.x), static_cast<std::size_t>(rect.w), bits);
    }
    std::uint8_t* h = header.data();
    if (image.IsCoreHeader()) {
        PutU16(h + core::kWidth, static_cast<std::uint16_t>(rect.w));
        PutU16(h + core::kHeight, static_cast<std::uint16_t>(rect.h));
    } else {
        PutU32(h + info::kWidth, static_cast<std::uint32_t>(rect.w));
        PutU32(h + info::kHeight, static_cast<std::uint32_t>(rect.h));
        PutU32(h + info::kImageSize, static_cast<std::uint32_t>(pixels.size()));
    }
    to.Header = std::move(header);
    to.ColourTable = std::move(table);
    to.Pixels = std::move(pixels);
    to.ColourCount = image.ColourCount;
    to.Width = static_cast<std::int16_t>(rect.w);
    to.Height = static_cast<std::int16_t>(rect.h);
    return true;
}

bool CropImage(DibImage& image, const CropRect& rect) {
    DibImage cropped;
    if (!CropCopy(image, rect, cropped)) return false;
    // The colour table and count stay in place, as a crop doesn't alter them.
    image.Header = std::move(cropped.Header);
    image.Pixels = std::move(cropped.Pixels);
    image.Width = cropped.Width;
    image.Height = cropped.Height;
    return true;
}

}  // namespace tessoral
