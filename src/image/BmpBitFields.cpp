// SPDX-License-Identifier: GPL-3.0-or-later
// BMP files of 16 and 32 bits per pixel: each pixel a little-endian word
// whose red, green and blue are bit fields, given by masks (after a 40-byte
// header, or inside the longer headers) or by default (5-5-5 at 16 bits,
// 8-8-8 at 32). They are read as 24-bit colour, alpha dropped, each field
// of n bits scaled to 8 as v * 255 / (2^n - 1) rounded down; the image is
// held, and saved, as a 24-bit one. Beside the reader of 1, 4, 8 and 24
// bits, which they do not touch.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "image/ByteOrder.h"
#include "image/Raster.h"
#include "image/StreamCodecs.h"

namespace tessoral {
namespace {

constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

bool KnownHeaderSize(std::uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == kV4HeaderSize || size == kV5HeaderSize;
}

// One colour field of a pixel word: where it is and its 8-bit values.
struct Field {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    std::vector<std::uint8_t> levels;  // by field value, for fields of up to 16 bits
    std::uint64_t top = 0;              // 2^bits - 1

    // False for a mask whose bits are not one run.
    bool SetUp(std::uint32_t m) {
        mask = m;
        if (m == 0) return true;
        shift = static_cast<unsigned>(std::countr_zero(m));
        const std::uint32_t run = m >> shift;
        if ((run & (run + 1)) != 0) return false;
        top = run;
        if (top <= 0xFFFF) {
            levels.resize(top + 1);
            for (std::uint64_t v = 0; v <= top; ++v) levels[v] = static_cast<std::uint8_t>(v * 255 / top);
        }
        return true;
    }
    std::uint8_t Of(std::uint32_t pixel) const {
        if (mask == 0) return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        return levels.empty() ? static_cast<std::uint8_t>(v * std::uint64_t{255} / top) : levels[v];
    }
};

}  // namespace

bool IsBitFieldsBmp(ByteSource& source) {
    std::uint8_t h[34];
    if (source.Peek(h, sizeof h) != sizeof h) return false;
    if (GetU16(h) != bmpfile::kSignatureBM || !KnownHeaderSize(GetU32(h + 14))) return false;
    const unsigned bits = GetU16(h + 14 + info::kBitCount);
    const std::uint32_t compression = GetU32(h + 14 + info::kCompression);
    return (bits == 16 || bits == 32) &&
           (compression == kCompressionNone || compression == kBitFields || compression == kAlphaBitFields);
}

bool ReadBitFieldsBmp(ByteSource& source, Raster& out, std::string* reason) {
    std::uint8_t fileHeader[bmpfile::kSize];
    if (source.Read(fileHeader, sizeof fileHeader) != sizeof fileHeader) return FailWith(reason, "the file header is short");
    const std::uint32_t dataOffset = GetU32(fileHeader + bmpfile::kDataOffset);
    std::uint8_t h[kV5HeaderSize] = {};
    if (source.Read(h, 4) != 4) return FailWith(reason, "the information header is short");
    const std::uint32_t headerSize = GetU32(h);
    if (source.Read(h + 4, headerSize - 4) != headerSize - 4) return FailWith(reason, "the information header is short");
    std::int64_t width = GetI32(h + info::kWidth);
    std::int64_t height = GetI32(h + info::kHeight);
    const unsigned planes = GetU16(h + info::kPlanes);
    const unsigned bits = GetU16(h + info::kBitCount);
    const std::uint32_t compression = GetU32(h + info::kCompression);
    if (planes != 1) return FailWith(reason, "planes is " + std::to_string(planes) + ", not 1");
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0) return FailWith(reason, "the width or height is 0 or negative");
    if (width > kMaxDimension || height > kMaxDimension)
        return FailWith(reason, "the width or height is larger than " + std::to_string(kMaxDimension));

    std::uint64_t consumed = bmpfile::kSize + headerSize;
    std::array<std::uint32_t, 3> masks = bits == 16 ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                                    : std::array<std::uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
    if (compression != kCompressionNone) {
        std::uint8_t m[16] = {};
        if (headerSize >= 52) {
            std::memcpy(m, h + 40, 12);
        } else {
            // After a 40-byte header: red, green, blue (and alpha) masks.
            const std::size_t n = compression == kAlphaBitFields ? 16 : 12;
            if (source.Read(m, n) != n) return FailWith(reason, "the bit-field masks are short");
            consumed += n;
        }
        masks = {GetU32(m), GetU32(m + 4), GetU32(m + 8)};
    }
    std::array<Field, 3> field;  // red, green, blue
    for (int c = 0; c < 3; ++c) {
        if ((bits == 16 && masks[c] > 0xFFFF) || !field[c].SetUp(masks[c]))
            return FailWith(reason, "the bit-field masks are not supported");
    }
    // A colour table (a palette suggestion) and any gap before the pixels
    // are passed over.
    const std::uint32_t coloursUsed = GetU32(h + info::kColoursUsed);
    constexpr std::uint32_t kMostColours = std::uint32_t{1} << 24;  // as many as 24-bit pixels can have
    if (coloursUsed > kMostColours)
        return FailWith(reason, "the colour table has " + std::to_string(coloursUsed) + " entries; at most " +
                                    std::to_string(kMostColours) + " are supported");
    std::uint64_t skip = std::uint64_t{coloursUsed} * 4;
    if (dataOffset > consumed + skip) skip = dataOffset - consumed;
    const std::optional<std::uint64_t> remaining = source.Remaining();
    if (remaining && skip > *remaining) return FailWith(reason, "pixel data ends early");
    if (!source.Skip(skip)) return FailWith(reason, source.Error().empty() ? "pixel data ends early" : source.Error());

    const std::size_t stride = static_cast<std::size_t>((width * bits + 31) / 32 * 4);
    if (source.Remaining() && static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height) > *source.Remaining())
        return FailWith(reason, "pixel data ends early");
    // From a stream the rows are held as they arrive, in memory that grows
    // with them.
    const bool growing = !source.Remaining();
    if (growing ? !out.StartGrowing(width, height, SampleKind::Rgb, 24, reason)
                : !out.Start(width, height, SampleKind::Rgb, 24, InputBytesOf(source), reason))
        return false;

    // A band of stored rows at a time, each turned into a held row.
    const std::size_t bandRows = std::max<std::size_t>(1, (std::size_t{1} << 20) / stride);
    std::vector<std::uint8_t> band;
    try {
        band.resize(stride * std::min<std::size_t>(bandRows, static_cast<std::size_t>(height)));
    } catch (const std::bad_alloc&) {
        return FailWith(reason, "there is not enough memory for the image");
    }
    const auto w = static_cast<std::size_t>(width);
    const bool plain32 = bits == 32 && masks == std::array<std::uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
    for (std::int64_t stored = 0; stored < height;) {
        const std::size_t rows = std::min<std::size_t>(bandRows, static_cast<std::size_t>(height - stored));
        if (source.Read(band.data(), rows * stride) != rows * stride)
            return FailWith(reason, source.Error().empty() ? "pixel data ends early" : source.Error());
        for (std::size_t r = 0; r < rows; ++r, ++stored) {
            const std::uint8_t* p = band.data() + r * stride;
            // Stored rows run bottom up unless the height was negative.
            std::uint8_t* row = growing ? out.GrowTo(stored) : out.Row(topDown ? stored : height - 1 - stored);
            if (row == nullptr) return FailWith(reason, "there is not enough memory for the image");
            if (plain32) {
                for (std::size_t x = 0; x < w; ++x) std::memcpy(row + x * 3, p + x * 4, 3);
                continue;
            }
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint32_t pixel = bits == 16 ? GetU16(p + x * 2) : GetU32(p + x * 4);
                row[x * 3] = field[2].Of(pixel);
                row[x * 3 + 1] = field[1].Of(pixel);
                row[x * 3 + 2] = field[0].Of(pixel);
            }
        }
    }
    if (growing) out.FinishGrowing(topDown);
    return true;
}

}  // namespace tessoral
