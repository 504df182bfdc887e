// SPDX-License-Identifier: GPL-3.0-or-later
// Reading BMP files: a whitelist of what is supported, a reason for each
// refusal, every size checked against the data before it is allocated. The
// steps follow the file: file header, information header, colour table,
// pixel data (plain rows or run-length codes).
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "image/ByteOrder.h"
#include "image/ByteSource.h"
#include "image/DibImage.h"
#include "image/Raster.h"
#include "image/StreamCodecs.h"
#include "parallel/Bands.h"

namespace tessoral {
namespace {

// The held form of a file while it is being read; moved into the image only
// when everything has succeeded.
struct Loaded {
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> colours;
    ByteBuffer pixels;
    std::int32_t colourCount = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
};

bool Fail(std::string* reason, std::string text) {
    if (reason != nullptr) *reason = std::move(text);
    return false;
}

bool FailNoMemory(std::string* reason) { return Fail(reason, "there is not enough memory for the image"); }

// The reason for data that came short: the system's error when a read
// failed, otherwise `ended`.
std::string ShortReason(const ByteSource& source, const char* ended) {
    return source.Error().empty() ? std::string(ended) : source.Error();
}

std::size_t RowBytes(std::int64_t width, unsigned bits) {
    return static_cast<std::size_t>((width * bits + 31) / 32 * 4);
}

// The bytes of a run-length stream, taken from the source a bounded piece
// at a time and never more than `limit` of them.
class StreamReader {
public:
    StreamReader(ByteSource& source, std::uint64_t limit) : source_(source), limit_(limit) {}

    // Takes up to n bytes; returns how many there were.
    std::size_t Take(std::uint8_t* out, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            if (pos_ == end_ && !Refill()) break;
            const std::size_t k = std::min(n - done, end_ - pos_);
            std::memcpy(out + done, buffer_.data() + pos_, k);
            pos_ += k;
            done += k;
        }
        return done;
    }
    // Why the stream stopped early, when a read failed; else empty.
    const std::string& Error() const { return error_; }

private:
    bool Refill() {
        if (limit_ == 0) return false;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(limit_, buffer_.size()));
        const std::size_t got = source_.Read(buffer_.data(), want);
        if (got < want) {
            error_ = source_.Error();
            limit_ = 0;
        } else {
            limit_ -= got;
        }
        pos_ = 0;
        end_ = got;
        return got > 0;
    }

    ByteSource& source_;
    std::uint64_t limit_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(std::size_t{1} << 16);
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::string error_;
};

// The most bytes of run-length codes that a width x height image can need:
// every pixel a run of its own (two bytes each, also at 4 bits), an end of
// line per row and an end of bitmap, twice over for the odd encoder. A
// stream is not read past it, so an endless one costs no more than this.
std::uint64_t RleStreamLimit(std::size_t rowLength, unsigned bits, std::int64_t height) {
    const std::uint64_t slots = rowLength * 8 / bits;
    return 4 * (slots + 1) * static_cast<std::uint64_t>(height) + 16;
}

// Run-length decoding into plain bottom-up rows of indices (bits 8 or 4).
// A stored row has room for rowLength * 8 / bits pixels; codes may reach
// into the fill at the end of a row (common encoders run over the whole
// padded row), but what lands there belongs to no pixel and is dropped, so
// the fill stays 0. Returns an empty string on success, else the reason for
// refusal.
std::string DecodeRle(StreamReader& in, unsigned bits, std::int32_t width, std::int32_t height, std::uint8_t* out,
                      std::size_t rowLength) {
    const std::int64_t slots = static_cast<std::int64_t>(rowLength * 8 / bits);
    std::int64_t x = 0, y = 0;
    std::uint8_t* row = out;
    auto put = [&](std::uint8_t value) {
        if (x < width) {
            if (bits == 8) {
                row[x] = value;
            } else {
                std::uint8_t& b = row[x / 2];
                b = (x % 2 == 0) ? static_cast<std::uint8_t>((b & 0x0F) | (value << 4))
                                 : static_cast<std::uint8_t>((b & 0xF0) | (value & 0x0F));
            }
        }
        ++x;
    };
    const char* outside = "the run-length data writes outside the image";
    const char* inside = "the run-length data ends inside a code";
    std::uint8_t code[2];
    std::uint8_t absolute[256];
    for (;;) {
        const std::size_t got = in.Take(code, 2);
        if (got == 0) break;  // the stream ended without an end of bitmap: the rest stays 0
        if (got < 2) return inside;
        const std::uint8_t count = code[0];
        const std::uint8_t value = code[1];
        if (count > 0) {
            if (y >= height || x + count > slots) return outside;
            row = out + static_cast<std::size_t>(y) * rowLength;
            if (bits == 8) {
                for (unsigned k = 0; k < count; ++k) put(value);
            } else {
                const std::uint8_t pair[2] = {static_cast<std::uint8_t>(value >> 4),
                                              static_cast<std::uint8_t>(value & 0x0F)};
                for (unsigned k = 0; k < count; ++k) put(pair[k % 2]);
            }
            continue;
        }
        switch (value) {
        case 0:  // end of line
            x = 0;
            ++y;
            break;
        case 1:  // end of bitmap
            return {};
        case 2: {  // delta: right and up
            std::uint8_t move[2];
            if (in.Take(move, 2) < 2) return inside;
            x += move[0];
            y += move[1];
            break;
        }
        default: {  // absolute run of `value` pixels, padded to 16 bits
            const std::size_t n = value;
            const std::size_t bytes = bits == 8 ? n : (n + 1) / 2;
            const std::size_t padded = bytes + (bytes & 1);
            if (in.Take(absolute, padded) < padded) return inside;
            if (y >= height || x + static_cast<std::int64_t>(n) > slots) return outside;
            row = out + static_cast<std::size_t>(y) * rowLength;
            for (std::size_t k = 0; k < n; ++k) {
                if (bits == 8) {
                    put(absolute[k]);
                } else {
                    const std::uint8_t b = absolute[k / 2];
                    put(static_cast<std::uint8_t>(k % 2 == 0 ? b >> 4 : b & 0x0F));
                }
            }
            break;
        }
        }
    }
    return in.Error();
}

// ------------------------------------------------------------ the steps

// What the headers say about the rest of the file, checked against what
// this program can hold and show.
struct Layout {
    std::uint32_t dataOffset = 0;  // from the file header; 0 when it gives none
    std::uint32_t headerSize = 0;
    bool isCore = false;
    std::int64_t width = 0;
    std::int64_t height = 0;  // positive; topDown tells the row order
    bool topDown = false;
    unsigned bits = 0;
    std::uint32_t compression = kCompressionNone;
    std::uint64_t colourCount = 0;
    std::uint64_t colourBytes = 0;
    std::size_t rowLength = 0;
    std::uint64_t plainSize = 0;  // rowLength x height
};

// The 14-byte file header: the signature and the pixel-data offset.
bool ReadFileHeader(ByteSource& file, Layout& layout, std::string* reason) {
    std::uint8_t fileHeader[bmpfile::kSize];
    if (file.Read(fileHeader, sizeof fileHeader) != sizeof fileHeader)
        return Fail(reason, "the file header is short");
    if (GetU16(fileHeader + bmpfile::kSignature) != bmpfile::kSignatureBM)
        return Fail(reason, "the signature is not BM");
    layout.dataOffset = GetU32(fileHeader + bmpfile::kDataOffset);
    return true;
}

// A 124-byte header may point at a colour profile stored elsewhere in the
// file (embedded) or name one (linked). The profile is not kept, so the held
// header says plain sRGB: a saved file never points at data it does not
// hold.
void DropColourProfile(std::uint8_t* h) {
    const std::uint32_t csType = GetU32(h + v5::kCsType);
    if (csType == v5::kProfileEmbedded || csType == v5::kProfileLinked) {
        PutU32(h + v5::kCsType, v5::kSRgb);
        PutU32(h + v5::kProfileData, 0);
        PutU32(h + v5::kProfileSize, 0);
    }
}

// The information header: 12 (core), 40, or the longer 108 and 124 whose
// first 40 bytes are the 40-byte header. Its fields are checked, and the
// colours-used field is filled in when it is 0.
bool ReadInfoHeader(ByteSource& file, Loaded& img, Layout& layout, std::string* reason) {
    std::uint8_t sizeBytes[4];
    if (file.Read(sizeBytes, 4) != 4) return Fail(reason, "the information header is short");
    const std::uint32_t headerSize = GetU32(sizeBytes);
    if (headerSize != kCoreHeaderSize && headerSize != kInfoHeaderSize && headerSize != kV4HeaderSize &&
        headerSize != kV5HeaderSize)
        return Fail(reason, "header size " + std::to_string(headerSize) + " is not supported");
    img.header.resize(headerSize);
    std::memcpy(img.header.data(), sizeBytes, 4);
    if (file.Read(img.header.data() + 4, headerSize - 4) != headerSize - 4)
        return Fail(reason, "the information header is short");
    std::uint8_t* h = img.header.data();
    if (headerSize == kV5HeaderSize) DropColourProfile(h);

    layout.headerSize = headerSize;
    layout.isCore = headerSize == kCoreHeaderSize;
    unsigned planes;
    if (layout.isCore) {
        layout.width = GetU16(h + core::kWidth);
        layout.height = GetU16(h + core::kHeight);
        planes = GetU16(h + core::kPlanes);
        layout.bits = GetU16(h + core::kBitCount);
    } else {
        layout.width = GetI32(h + info::kWidth);
        layout.height = GetI32(h + info::kHeight);
        planes = GetU16(h + info::kPlanes);
        layout.bits = GetU16(h + info::kBitCount);
        layout.compression = GetU32(h + info::kCompression);
    }
    const unsigned bits = layout.bits;
    const std::uint32_t compression = layout.compression;
    if (planes != 1) return Fail(reason, "planes is " + std::to_string(planes) + ", not 1");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return Fail(reason, std::to_string(bits) + " bits per pixel are not supported");
    if (compression > kCompressionRle4)
        return Fail(reason, "compression " + std::to_string(compression) + " is not supported");
    if (compression == kCompressionRle8 && bits != 8)
        return Fail(reason, "8-bit run-length compression needs 8 bits per pixel");
    if (compression == kCompressionRle4 && bits != 4)
        return Fail(reason, "4-bit run-length compression needs 4 bits per pixel");
    layout.topDown = !layout.isCore && layout.height < 0;
    if (layout.topDown) {
        if (compression != kCompressionNone) return Fail(reason, "a compressed bitmap cannot be stored top-down");
        layout.height = -layout.height;
    }
    if (layout.width <= 0 || layout.height <= 0) return Fail(reason, "the width or height is 0 or negative");
    if (layout.width > kMaxDimension || layout.height > kMaxDimension)
        return Fail(reason, "the width or height is larger than " + std::to_string(kMaxDimension));

    const std::uint32_t defaultColours = bits == 24 ? 0u : (1u << bits);
    layout.colourCount = defaultColours;
    if (!layout.isCore) {
        const std::uint32_t used = GetU32(h + info::kColoursUsed);
        if (used == 0) {
            PutU32(h + info::kColoursUsed, defaultColours);
        } else {
            layout.colourCount = used;
        }
    }
    layout.colourBytes = layout.colourCount * (layout.isCore ? 3 : 4);
    layout.rowLength = RowBytes(layout.width, bits);
    layout.plainSize = static_cast<std::uint64_t>(layout.rowLength) * static_cast<std::uint64_t>(layout.height);
    return true;
}

// The most colour-table entries an image of `bits` per pixel is read with:
// what an index byte can reach for the indexed depths, and for 24 bits (whose
// table only suggests a palette) the number of colours such pixels can have.
std::uint64_t MaxColourEntries(unsigned bits) { return bits == 24 ? std::uint64_t{1} << 24 : 256; }

// The colour table, which must be there in full and no larger than the
// image can use.
bool ReadColourTable(ByteSource& file, Loaded& img, const Layout& layout, std::string* reason) {
    const auto available = file.Remaining();
    if (layout.colourCount > static_cast<std::uint64_t>(INT32_MAX) ||
        (available && layout.colourBytes > *available))
        return Fail(reason, "the colour table is short");
    if (layout.colourCount > MaxColourEntries(layout.bits))
        return Fail(reason, "the colour table has " + std::to_string(layout.colourCount) + " entries; at most " +
                                std::to_string(MaxColourEntries(layout.bits)) + " are supported");
    // From a stream the table is taken in as it arrives, like the pixels.
    ByteBuffer table;
    const FillResult read = ReadInto(file, layout.colourBytes, table);
    if (read == FillResult::NoMemory) return FailNoMemory(reason);
    if (read == FillResult::Short) return Fail(reason, ShortReason(file, "the colour table is short"));
    try {
        img.colours.assign(table.data(), table.data() + table.size());
    } catch (const std::bad_alloc&) {
        return FailNoMemory(reason);
    }
    return true;
}

// A pixel-data offset beyond the colour table is honoured; a smaller or
// missing one is ignored.
bool SkipToPixels(ByteSource& file, const Layout& layout, std::string* reason) {
    const std::uint64_t tableEnd = bmpfile::kSize + static_cast<std::uint64_t>(layout.headerSize) + layout.colourBytes;
    if (layout.dataOffset != 0 && layout.dataOffset > tableEnd) {
        if (!file.Skip(layout.dataOffset - tableEnd)) return Fail(reason, ShortReason(file, "pixel data ends early"));
    }
    return true;
}

// From this many bytes on, the rows are exchanged by several threads.
constexpr std::size_t kThreadedFlip = std::size_t{8} << 20;

void FlipRows(ByteBuffer& pixels, std::size_t rowLength, std::int64_t height) {
    // Bands of the row pairs side by side, each with a row of its own to
    // exchange through.
    const std::int64_t pairs = height / 2;
    const int bands = static_cast<int>(std::min<std::int64_t>(threads::For(pixels.size(), kThreadedFlip), pairs));
    if (bands < 1) return;
    std::vector<std::uint8_t> swap(rowLength * static_cast<std::size_t>(bands));
    threads::RunBands(static_cast<std::size_t>(pairs), bands, bands, [&](int band, threads::Span tops) {
        std::uint8_t* row = swap.data() + rowLength * static_cast<std::size_t>(band);
        for (auto top = static_cast<std::int64_t>(tops.begin); top < static_cast<std::int64_t>(tops.end); ++top) {
            std::uint8_t* a = pixels.data() + static_cast<std::size_t>(top) * rowLength;
            std::uint8_t* b = pixels.data() + static_cast<std::size_t>(height - 1 - top) * rowLength;
            std::memcpy(row, a, rowLength);
            std::memcpy(a, b, rowLength);
            std::memcpy(b, row, rowLength);
        }
    });
}

// Uncompressed rows, held bottom row first whatever the file's order.
bool ReadPlainPixels(ByteSource& file, Loaded& img, const Layout& layout, std::string* reason) {
    const FillResult read = ReadInto(file, layout.plainSize, img.pixels);
    if (read == FillResult::NoMemory) return FailNoMemory(reason);
    if (read == FillResult::Short) return Fail(reason, ShortReason(file, "pixel data ends early"));
    std::uint8_t* h = img.header.data();
    if (layout.topDown) {
        FlipRows(img.pixels, layout.rowLength, layout.height);
        PutU32(h + info::kHeight, static_cast<std::uint32_t>(layout.height));
    }
    if (!layout.isCore) PutU32(h + info::kImageSize, static_cast<std::uint32_t>(layout.plainSize));
    return true;
}

// Run-length codes, decoded as they are read into plain rows; the image is
// held from then on as an uncompressed one.
bool ReadRlePixels(ByteSource& file, Loaded& img, const Layout& layout, std::string* reason) {
    // The stream runs to the end of the data when its size field is 0 or
    // reaches past the end, and never past what the image can need.
    std::uint8_t* h = img.header.data();
    std::uint64_t streamSize = GetU32(h + info::kImageSize);
    if (streamSize == 0) streamSize = UINT64_MAX;
    if (const auto remaining = file.Remaining()) streamSize = std::min(streamSize, *remaining);
    streamSize = std::min(streamSize, RleStreamLimit(layout.rowLength, layout.bits, layout.height));
    if (!img.pixels.Allocate(static_cast<std::size_t>(layout.plainSize))) return FailNoMemory(reason);
    StreamReader stream(file, streamSize);
    const std::string problem = DecodeRle(stream, layout.bits, static_cast<std::int32_t>(layout.width),
                                          static_cast<std::int32_t>(layout.height), img.pixels.data(),
                                          layout.rowLength);
    if (!problem.empty()) return Fail(reason, problem);
    PutU32(h + info::kCompression, kCompressionNone);
    PutU32(h + info::kImageSize, static_cast<std::uint32_t>(layout.plainSize));
    return true;
}

// Reads one BMP file from `file` into `img`. On failure `img` may hold part
// of the file; the caller throws it away.
bool Parse(ByteSource& file, Loaded& img, std::string* reason) {
    Layout layout;
    if (!ReadFileHeader(file, layout, reason) || !ReadInfoHeader(file, img, layout, reason) ||
        !ReadColourTable(file, img, layout, reason) || !SkipToPixels(file, layout, reason))
        return false;
    const bool pixelsRead = layout.compression == kCompressionNone ? ReadPlainPixels(file, img, layout, reason)
                                                                   : ReadRlePixels(file, img, layout, reason);
    if (!pixelsRead) return false;
    img.colourCount = static_cast<std::int32_t>(layout.colourCount);
    img.width = static_cast<std::int16_t>(layout.width);
    img.height = static_cast<std::int16_t>(layout.height);
    return true;
}

// Replaces the image's bitmap part and its width and height; nothing of the
// image is touched before this point.
void Commit(DibImage& image, Loaded& img) {
    image.Header = std::move(img.header);
    image.ColourTable = std::move(img.colours);
    image.Pixels = std::move(img.pixels);
    image.ColourCount = img.colourCount;
    image.Width = img.width;
    image.Height = img.height;
}

}  // namespace

bool DibImage::LoadFromFile(const std::string& path, std::string* reason) {
    std::string refusal;
    const std::unique_ptr<ByteSource> file = OpenRegularFile(path, refusal);
    if (!file) return Fail(reason, refusal);
    return LoadFromSource(*file, reason);
}

bool DibImage::LoadFromSource(ByteSource& source, std::string* reason) {
    // 16 and 32 bits per pixel are read beside this reader, as 24-bit colour.
    if (IsBitFieldsBmp(source)) {
        Raster raster;
        if (!ReadBitFieldsBmp(source, raster, reason)) return false;
        raster.CommitTo(*this);
        return true;
    }
    Loaded img;
    if (!Parse(source, img, reason)) return false;
    Commit(*this, img);
    return true;
}

bool DibImage::LoadFromMemory(const std::uint8_t* data, std::size_t size, std::string* reason) {
    MemorySource source(data, size);
    return LoadFromSource(source, reason);
}

}  // namespace tessoral
