// Reading BMP files: a whitelist of what is supported, a reason for each
// refusal, every size checked against the file before it is allocated.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <cstring>
#include <utility>

#include "image/ByteOrder.h"
#include "image/ByteSource.h"
#include "image/DibImage.h"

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

// Reads one BMP file from `file` into `img`. On failure `img` may hold part
// of the file; the caller throws it away.
bool Parse(ByteSource& file, Loaded& img, std::string* reason) {
    // 1. File header.
    std::uint8_t fileHeader[14];
    if (file.Read(fileHeader, 14) != 14) return Fail(reason, "the file header is short");
    if (GetU16(fileHeader) != 0x4D42) return Fail(reason, "the signature is not BM");
    const std::uint32_t dataOffset = GetU32(fileHeader + 10);

    // 2. Information header: 12 (core), 40, or the longer 108 and 124 whose
    // first 40 bytes are the 40-byte header.
    std::uint8_t sizeBytes[4];
    if (file.Read(sizeBytes, 4) != 4) return Fail(reason, "the information header is short");
    const std::uint32_t headerSize = GetU32(sizeBytes);
    if (headerSize != kCoreHeaderSize && headerSize != kInfoHeaderSize && headerSize != 108 && headerSize != 124)
        return Fail(reason, "header size " + std::to_string(headerSize) + " is not supported");
    img.header.resize(headerSize);
    std::memcpy(img.header.data(), sizeBytes, 4);
    if (file.Read(img.header.data() + 4, headerSize - 4) != headerSize - 4)
        return Fail(reason, "the information header is short");
    std::uint8_t* h = img.header.data();

    // A 124-byte header may point at a colour profile stored elsewhere in the
    // file (embedded) or name one (linked). The profile is not kept, so the
    // held header says plain sRGB: a saved file never points at data it
    // does not hold.
    if (headerSize == 124) {
        constexpr int kCsType = 56, kProfileData = 112, kProfileSize = 116;
        const std::uint32_t csType = GetU32(h + kCsType);
        if (csType == 0x4D424544 /* 'MBED' */ || csType == 0x4C494E4B /* 'LINK' */) {
            PutU32(h + kCsType, 0x73524742 /* 'sRGB' */);
            PutU32(h + kProfileData, 0);
            PutU32(h + kProfileSize, 0);
        }
    }

    // 3, 4. The fields, checked against what this program can hold and show.
    const bool isCore = headerSize == kCoreHeaderSize;
    std::int64_t width, height;
    unsigned planes, bits;
    std::uint32_t compression = 0;
    if (isCore) {
        width = GetU16(h + core::kWidth);
        height = GetU16(h + core::kHeight);
        planes = GetU16(h + core::kPlanes);
        bits = GetU16(h + core::kBitCount);
    } else {
        width = GetI32(h + info::kWidth);
        height = GetI32(h + info::kHeight);
        planes = GetU16(h + info::kPlanes);
        bits = GetU16(h + info::kBitCount);
        compression = GetU32(h + info::kCompression);
    }
    if (planes != 1) return Fail(reason, "planes is " + std::to_string(planes) + ", not 1");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return Fail(reason, std::to_string(bits) + " bits per pixel are not supported");
    if (compression > 2) return Fail(reason, "compression " + std::to_string(compression) + " is not supported");
    if (compression == 1 && bits != 8) return Fail(reason, "8-bit run-length compression needs 8 bits per pixel");
    if (compression == 2 && bits != 4) return Fail(reason, "4-bit run-length compression needs 4 bits per pixel");
    const bool topDown = !isCore && height < 0;
    if (topDown) {
        if (compression != 0) return Fail(reason, "a compressed bitmap cannot be stored top-down");
        height = -height;
    }
    if (width <= 0 || height <= 0) return Fail(reason, "the width or height is 0 or negative");
    if (width > kMaxDimension || height > kMaxDimension)
        return Fail(reason, "the width or height is larger than " + std::to_string(kMaxDimension));

    const std::uint32_t defaultColours = bits == 24 ? 0u : (1u << bits);
    std::uint64_t colourCount = defaultColours;
    if (!isCore) {
        const std::uint32_t used = GetU32(h + info::kColoursUsed);
        if (used == 0) {
            PutU32(h + info::kColoursUsed, defaultColours);
        } else {
            colourCount = used;
        }
    }
    const std::size_t entrySize = isCore ? 3 : 4;
    const std::uint64_t colourBytes = colourCount * entrySize;
    const auto available = file.Remaining();
    if (colourCount > static_cast<std::uint64_t>(INT32_MAX) || (available && colourBytes > *available))
        return Fail(reason, "the colour table is short");

    const std::size_t rowLength = RowBytes(width, bits);
    const std::uint64_t plainSize = static_cast<std::uint64_t>(rowLength) * static_cast<std::uint64_t>(height);

    // 6. Colour table.
    {
        ByteBuffer table;
        const FillResult read = ReadInto(file, colourBytes, table);
        if (read == FillResult::NoMemory) return Fail(reason, "there is not enough memory for the image");
        if (read == FillResult::Short) return Fail(reason, ShortReason(file, "the colour table is short"));
        try {
            img.colours.assign(table.data(), table.data() + table.size());
        } catch (const std::bad_alloc&) {
            return Fail(reason, "there is not enough memory for the image");
        }
    }

    // 7. A pixel-data offset beyond the colour table is honoured; a smaller
    // or missing one is ignored.
    const std::uint64_t tableEnd = 14 + static_cast<std::uint64_t>(headerSize) + colourBytes;
    if (dataOffset != 0 && dataOffset > tableEnd) {
        const std::uint64_t gap = dataOffset - tableEnd;
        if (!file.Skip(gap)) return Fail(reason, ShortReason(file, "pixel data ends early"));
    }

    // 8. Pixel data.
    if (compression == 0) {
        const FillResult read = ReadInto(file, plainSize, img.pixels);
        if (read == FillResult::NoMemory) return Fail(reason, "there is not enough memory for the image");
        if (read == FillResult::Short) return Fail(reason, ShortReason(file, "pixel data ends early"));
        if (topDown) {
            std::vector<std::uint8_t> swap(rowLength);
            for (std::int64_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
                std::uint8_t* a = img.pixels.data() + static_cast<std::size_t>(top) * rowLength;
                std::uint8_t* b = img.pixels.data() + static_cast<std::size_t>(bottom) * rowLength;
                std::memcpy(swap.data(), a, rowLength);
                std::memcpy(a, b, rowLength);
                std::memcpy(b, swap.data(), rowLength);
            }
            PutU32(h + info::kHeight, static_cast<std::uint32_t>(height));
        }
        if (!isCore) PutU32(h + info::kImageSize, static_cast<std::uint32_t>(plainSize));
    } else {
        // The stream runs to the end of the data when its size field is 0 or
        // reaches past the end, and never past what the image can need.
        std::uint64_t streamSize = GetU32(h + info::kImageSize);
        if (streamSize == 0) streamSize = UINT64_MAX;
        if (const auto remaining = file.Remaining()) streamSize = std::min(streamSize, *remaining);
        streamSize = std::min(streamSize, RleStreamLimit(rowLength, bits, height));
        if (!img.pixels.Allocate(static_cast<std::size_t>(plainSize)))
            return Fail(reason, "there is not enough memory for the image");
        StreamReader stream(file, streamSize);
        const std::string problem = DecodeRle(stream, bits, static_cast<std::int32_t>(width),
                                              static_cast<std::int32_t>(height), img.pixels.data(), rowLength);
        if (!problem.empty()) return Fail(reason, problem);
        // Held from now on as an uncompressed image.
        PutU32(h + info::kCompression, 0);
        PutU32(h + info::kImageSize, static_cast<std::uint32_t>(plainSize));
    }

    img.colourCount = static_cast<std::int32_t>(colourCount);
    img.width = static_cast<std::int16_t>(width);
    img.height = static_cast<std::int16_t>(height);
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
    Loaded img;
    if (!Parse(source, img, reason)) return false;
    Commit(*this, img);
    return true;
}

bool DibImage::LoadFromMemory(const std::uint8_t* data, std::size_t size, std::string* reason) {
    Loaded img;
    MemorySource source(data, size);
    if (!Parse(source, img, reason)) return false;
    Commit(*this, img);
    return true;
}

}  // namespace tessoral
