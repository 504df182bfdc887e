// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/Raster.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "image/ByteOrder.h"

namespace tessoral {

// Turns decoded rows of one byte per sample into the packed, bottom-up pixel rows of an
// uncompressed bitmap, and reads such rows back. A raster begins with Start, which allocates all
// rows at once, or with StartGrowing, after which GrowTo extends the buffer and FinishGrowing
// settles the row order. Both go through Prepare, which fixes the row length, header and colour
// table that PutRow, SetPalette and CommitTo rely on. CommitTo comes last, because it moves the
// buffers into the image. Failures return false through FailWith, which accepts a null reason.
bool FailWith(std::string* reason, std::string text) {
    if (reason != nullptr) *reason = std::move(text);
    return false;
}

// The fixed 16 MiB is granted even for zero input bytes. A 100-byte file may claim 100 * 2048 +
// 16777216 = 16982016 bytes.
std::uint64_t MaxHeldBytesFor(std::uint64_t inputBytes) {
    constexpr std::uint64_t kExpansion = 2048;
    constexpr std::uint64_t kSmallImage = std::uint64_t{16} << 20;
    return inputBytes * kExpansion + kSmallImage;
}

// Rows are rounded up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, so 16 bytes a row and 48 for three rows.
std::uint64_t HeldBytesOf(std::int64_t width, std::int64_t height, unsigned bits) {
    return static_cast<std::uint64_t>((width * bits + 31) / 32 * 4) * static_cast<std::uint64_t>(height);
}

bool FitsClaimLimit(std::int64_t width, std::int64_t height, unsigned bits, std::uint64_t workingBytes,
                    std::uint64_t inputBytes, std::string* reason) {
    const std::uint64_t held = HeldBytesOf(width, height, bits);
    const std::uint64_t limit = MaxHeldBytesFor(inputBytes);
    // The first test must come first: it keeps the unsigned limit - held from wrapping round to a
    // huge allowance.
    if (held <= limit && workingBytes <= limit - held) return true;
    return FailWith(reason, "the file is far too small for the " + std::to_string(width) + " x " +
                                std::to_string(height) + " image it claims");
}

// Sets everything except the pixel storage, which Start and StartGrowing each handle in their own
// way.
bool Raster::Prepare(std::int64_t width, std::int64_t height, SampleKind kind, unsigned bits, std::string* reason) {
    if (width <= 0 || height <= 0) return FailWith(reason, "the width or height is 0");
    if (width > kMaxDimension || height > kMaxDimension)
        return FailWith(reason, "the width or height is larger than " + std::to_string(kMaxDimension));
    width_ = width;
    height_ = height;
    kind_ = kind;
    // Only an Index raster uses the caller's bits; the other two kinds override it.
    bits_ = kind == SampleKind::Rgb ? 24 : kind == SampleKind::Gray ? 8 : bits;
    rowLength_ = static_cast<std::size_t>((width * bits_ + 31) / 32 * 4);
    try {
        // Zeroed here so that CommitTo has to write only some of the fields.
        header_.assign(kInfoHeaderSize, 0);
        if (kind == SampleKind::Gray) {
            colours_.resize(256 * 4);
            for (unsigned i = 0; i < 256; ++i) {
                // The three colour bytes are equal, so a sample's value is also its gray level and
                // can be stored unchanged as the index.
                colours_[i * 4] = colours_[i * 4 + 1] = colours_[i * 4 + 2] = static_cast<std::uint8_t>(i);
                colours_[i * 4 + 3] = 0;
            }
            colourCount_ = 256;
        } else {
            colours_.clear();
            colourCount_ = 0;
        }
    } catch (const std::bad_alloc&) {
        return FailWith(reason, "there is not enough memory for the image");
    }
    return true;
}

bool Raster::Start(std::int64_t width, std::int64_t height, SampleKind kind, unsigned bits,
                   std::uint64_t inputBytes, std::string* reason) {
    // Checked ahead of Prepare because the size computed below needs positive, bounded sides.
    if (width <= 0 || height <= 0) return FailWith(reason, "the width or height is 0");
    if (width > kMaxDimension || height > kMaxDimension)
        return FailWith(reason, "the width or height is larger than " + std::to_string(kMaxDimension));
    const unsigned heldBits = kind == SampleKind::Rgb ? 24 : kind == SampleKind::Gray ? 8 : bits;
    const std::uint64_t held = static_cast<std::uint64_t>((width * heldBits + 31) / 32 * 4) * static_cast<std::uint64_t>(height);
    if (held > MaxHeldBytesFor(inputBytes))
        return FailWith(reason, "the file is far too small for the " + std::to_string(width) + " x " +
                                    std::to_string(height) + " image it claims");
    if (!Prepare(width, height, kind, bits, reason)) return false;
    growing_ = false;
    if (!pixels_.Allocate(static_cast<std::size_t>(held)))
        return FailWith(reason, "there is not enough memory for the image");
    return true;
}

bool Raster::StartGrowing(std::int64_t width, std::int64_t height, SampleKind kind, unsigned bits,
                          std::string* reason) {
    if (!Prepare(width, height, kind, bits, reason)) return false;
    growing_ = true;
    // GrowTo compares against the current size, so rows of an earlier image must not count as
    // already present.
    pixels_.Clear();
    return true;
}

// k must be below height_, since the target is capped at the full image. With 300-byte rows and
// 10000 of them, the first call takes 1048576 bytes; row 3495 no longer fits and raises that by a
// quarter to 1310720. Resizing may move the buffer, so don't keep a pointer from an earlier call.
std::uint8_t* Raster::GrowTo(std::int64_t k) {
    const std::size_t full = rowLength_ * static_cast<std::size_t>(height_);
    const std::size_t needed = rowLength_ * static_cast<std::size_t>(k + 1);
    if (needed > pixels_.size()) {
        // By a quarter at a time: the new bytes are zeroed, and so touched,
        // before any row lands in them.
        const std::size_t target =
            std::min(full, std::max({needed, pixels_.size() + pixels_.size() / 4, std::size_t{1} << 20}));
        if (!pixels_.Resize(target)) return nullptr;
    }
    return pixels_.data() + static_cast<std::size_t>(k) * rowLength_;
}

// Every row must have been asked for through GrowTo first, as the swaps reach all height_ rows.
// Rows that came bottom first are already in the held order.
void Raster::FinishGrowing(bool topFirst) {
    growing_ = false;
    if (!topFirst) return;
    std::vector<std::uint8_t> spare(rowLength_);
    // Swaps the outermost pair and works inwards; with an odd height the middle row stays where it
    // is.
    for (std::int64_t top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = pixels_.data() + static_cast<std::size_t>(top) * rowLength_;
        std::uint8_t* b = pixels_.data() + static_cast<std::size_t>(bottom) * rowLength_;
        std::memcpy(spare.data(), a, rowLength_);
        std::memcpy(a, b, rowLength_);
        std::memcpy(b, spare.data(), rowLength_);
    }
}

void Raster::SetPalette(const std::vector<std::array<std::uint8_t, 3>>& colours) {
    // The zero fill leaves the fourth byte of each entry 0; the loop writes the other three in
    // blue, green, red order.
    colours_.assign(colours.size() * 4, 0);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours_[i * 4] = colours[i][2];
        colours_[i * 4 + 1] = colours[i][1];
        colours_[i * 4 + 2] = colours[i][0];
    }
    colourCount_ = static_cast<std::int32_t>(colours.size());
}

// Target picks the place: by arrival order while growing, bottom-up otherwise. The 24-bit and
// 8-bit cases leave the padding bytes as they were.
void Raster::PutRow(std::int64_t y, const std::uint8_t* samples) {
    std::uint8_t* row = Target(y);
    const std::size_t w = static_cast<std::size_t>(width_);
    switch (bits_) {
    case 24:
        for (std::size_t x = 0; x < w; ++x) {
            row[x * 3] = samples[x * 3 + 2];
            row[x * 3 + 1] = samples[x * 3 + 1];
            row[x * 3 + 2] = samples[x * 3];
        }
        break;
    case 8:
        std::memcpy(row, samples, w);
        break;
    case 4:
        // The row is cleared first because the samples are merged in with OR. The even pixel takes
        // the high half: samples 3 and 10 give 0x3A.
        std::memset(row, 0, rowLength_);
        for (std::size_t x = 0; x < w; ++x)
            row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | ((samples[x] & 0x0F) << (x % 2 == 0 ? 4 : 0)));
        break;
    default:  // 1
        // The leftmost pixel is the highest bit: pixel 10 lands in byte 1 under the mask 0x80 >> 2
        // = 0x20.
        std::memset(row, 0, rowLength_);
        for (std::size_t x = 0; x < w; ++x)
            if (samples[x] & 1) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
        break;
    }
}

void Raster::CommitTo(DibImage& image) {
    std::uint8_t* h = header_.data();
    PutU32(h + info::kSize, kInfoHeaderSize);
    PutU32(h + info::kWidth, static_cast<std::uint32_t>(width_));
    // A positive height marks the rows as bottom-up.
    PutU32(h + info::kHeight, static_cast<std::uint32_t>(height_));
    PutU16(h + info::kPlanes, 1);
    PutU16(h + info::kBitCount, static_cast<std::uint16_t>(bits_));
    PutU32(h + info::kCompression, 0);
    // Read before pixels_ is moved away below.
    PutU32(h + info::kImageSize, static_cast<std::uint32_t>(pixels_.size()));
    PutU32(h + info::kColoursUsed, static_cast<std::uint32_t>(colourCount_));
    image.Header = std::move(header_);
    image.ColourTable = std::move(colours_);
    image.Pixels = std::move(pixels_);
    image.ColourCount = colourCount_;
    // The narrowing loses nothing, as Prepare refuses larger sides.
    image.Width = static_cast<std::int16_t>(width_);
    image.Height = static_cast<std::int16_t>(height_);
}

// The inverse of PutRow on a finished image. `samples` needs room for Width bytes, or three times
// that at 24 bits.
void GetRow(const DibImage& image, std::int32_t y, std::uint8_t* samples) {
    const std::size_t rowLength = image.RowLength();
    const std::uint8_t* row = image.Pixels.data() + static_cast<std::size_t>(image.Height - 1 - y) * rowLength;
    const std::size_t w = static_cast<std::size_t>(image.Width);
    switch (image.BitsPerPixel()) {
    case 24:
        for (std::size_t x = 0; x < w; ++x) {
            samples[x * 3] = row[x * 3 + 2];
            samples[x * 3 + 1] = row[x * 3 + 1];
            samples[x * 3 + 2] = row[x * 3];
        }
        break;
    case 8:
        std::memcpy(samples, row, w);
        break;
    case 4:
        for (std::size_t x = 0; x < w; ++x)
            samples[x] = static_cast<std::uint8_t>(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
        break;
    default:
        for (std::size_t x = 0; x < w; ++x) samples[x] = static_cast<std::uint8_t>((row[x / 8] >> (7 - x % 8)) & 1);
        break;
    }
}

}  // namespace tessoral

namespace tessoral {

// For images of at most 8 bits, as the row buffer has one byte per pixel. With 4 bits, 10 colours
// and a highest index of 12, the result has 13 entries, the last three black.
std::vector<std::array<std::uint8_t, 3>> PaletteForWriting(const DibImage& image) {
    const unsigned bits = image.BitsPerPixel();
    const std::int32_t limit = 1 << bits;
    // A negative colour count becomes 0 and one beyond the depth is cut to 2^bits.
    std::int32_t count = std::min(std::max<std::int32_t>(image.ColourCount, 0), limit);
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(image.Width));
    for (std::int32_t y = 0; y < image.Height; ++y) {
        GetRow(image, y, samples.data());
        for (std::uint8_t v : samples) count = std::max<std::int32_t>(count, v + 1);
    }
    std::vector<std::array<std::uint8_t, 3>> out(static_cast<std::size_t>(count), {0, 0, 0});
    // Both bounds matter: count may exceed the table because of a high index, or fall short of it
    // because of the cut above.
    for (std::int32_t i = 0; i < count && i < image.ColourCount; ++i) {
        const std::uint32_t c = image.ColourRgb(i);
        out[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                            static_cast<std::uint8_t>(c)};
    }
    return out;
}

}  // namespace tessoral
