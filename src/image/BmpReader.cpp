// Reading BMP files: a whitelist of what is supported, a reason for each
// refusal, every size checked against the file before it is allocated.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <cstring>
#include <utility>

#include "image/ByteOrder.h"
#include "image/DibImage.h"

namespace tessoral {
namespace {

// Where the reader takes its bytes from: a regular file on disk or a block
// in memory. Both know how many bytes are left, so every size a header asks
// for is checked against the data before anything is allocated.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to n bytes; returns how many were read (short only at the end
    // of the data or on an error).
    virtual std::size_t Read(void* buffer, std::size_t n) = 0;
    // Moves forward by n bytes, n at most Remaining().
    virtual bool Skip(std::uint64_t n) = 0;
    // Bytes from the current position to the end of the data.
    virtual std::uint64_t Remaining() const = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t Read(void* buffer, std::size_t n) override {
        const std::size_t take = std::min(n, size_ - pos_);
        if (take > 0) std::memcpy(buffer, data_ + pos_, take);
        pos_ += take;
        return take;
    }
    bool Skip(std::uint64_t n) override {
        if (n > size_ - pos_) return false;
        pos_ += static_cast<std::size_t>(n);
        return true;
    }
    std::uint64_t Remaining() const override { return size_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A regular file read with plain system calls straight into the caller's
// buffer.
class FileSource final : public ByteSource {
public:
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    std::size_t Read(void* buffer, std::size_t n) override {
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::size_t done = 0;
        while (done < n) {
            const std::size_t chunk = std::min<std::size_t>(n - done, std::size_t{1} << 30);
            const ssize_t r = ::read(fd_, out + done, chunk);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            done += static_cast<std::size_t>(r);
        }
        pos_ += done;
        return done;
    }
    bool Skip(std::uint64_t n) override {
        if (n > Remaining()) return false;
        if (::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) < 0) return false;
        pos_ += n;
        return true;
    }
    std::uint64_t Remaining() const override { return size_ - std::min(size_, pos_); }

private:
    int fd_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
};

class Descriptor {
public:
    explicit Descriptor(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The most the reader takes from a pipe or device: more than any image it
// accepts can need (header, colour table, a gap of at most 4 GiB before the
// pixel data, at most 32767 rows of 98304 bytes).
constexpr std::uint64_t kMaxStreamBytes = std::uint64_t{8} << 30;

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

std::size_t RowBytes(std::int64_t width, unsigned bits) {
    return static_cast<std::size_t>((width * bits + 31) / 32 * 4);
}

// Run-length decoding into plain bottom-up rows of indices (bits 8 or 4).
// A stored row has room for rowLength * 8 / bits pixels; codes may reach
// into the fill at the end of a row (common encoders run over the whole
// padded row), but what lands there belongs to no pixel and is dropped, so
// the fill stays 0. Returns an empty string on success, else the reason for
// refusal.
std::string DecodeRle(const std::uint8_t* in, std::size_t size, unsigned bits, std::int32_t width,
                      std::int32_t height, std::uint8_t* out, std::size_t rowLength) {
    const std::int64_t slots = static_cast<std::int64_t>(rowLength * 8 / bits);
    std::size_t pos = 0;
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
    while (pos < size) {
        if (size - pos < 2) return inside;
        const std::uint8_t count = in[pos];
        const std::uint8_t value = in[pos + 1];
        pos += 2;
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
            if (size - pos < 2) return inside;
            x += in[pos];
            y += in[pos + 1];
            pos += 2;
            break;
        }
        default: {  // absolute run of `value` pixels, padded to 16 bits
            const std::size_t n = value;
            const std::size_t bytes = bits == 8 ? n : (n + 1) / 2;
            const std::size_t padded = bytes + (bytes & 1);
            if (size - pos < padded) return inside;
            if (y >= height || x + static_cast<std::int64_t>(n) > slots) return outside;
            row = out + static_cast<std::size_t>(y) * rowLength;
            for (std::size_t k = 0; k < n; ++k) {
                if (bits == 8) {
                    put(in[pos + k]);
                } else {
                    const std::uint8_t b = in[pos + k / 2];
                    put(static_cast<std::uint8_t>(k % 2 == 0 ? b >> 4 : b & 0x0F));
                }
            }
            pos += padded;
            break;
        }
        }
    }
    return {};  // the stream ended without an end of bitmap: the rest stays 0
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
    if (colourCount > static_cast<std::uint64_t>(INT32_MAX) || colourBytes > file.Remaining())
        return Fail(reason, "the colour table is short");

    const std::size_t rowLength = RowBytes(width, bits);
    const std::uint64_t plainSize = static_cast<std::uint64_t>(rowLength) * static_cast<std::uint64_t>(height);

    // 6. Colour table.
    try {
        img.colours.resize(static_cast<std::size_t>(colourBytes));
    } catch (const std::bad_alloc&) {
        return Fail(reason, "there is not enough memory for the image");
    }
    if (file.Read(img.colours.data(), img.colours.size()) != img.colours.size())
        return Fail(reason, "the colour table is short");

    // 7. A pixel-data offset beyond the colour table is honoured; a smaller
    // or missing one is ignored.
    const std::uint64_t tableEnd = 14 + static_cast<std::uint64_t>(headerSize) + colourBytes;
    if (dataOffset != 0 && dataOffset > tableEnd) {
        const std::uint64_t gap = dataOffset - tableEnd;
        if (gap > file.Remaining()) return Fail(reason, "pixel data ends early");
        if (!file.Skip(gap)) return Fail(reason, "the file cannot be read");
    }
    const std::uint64_t remaining = file.Remaining();

    // 8. Pixel data.
    if (compression == 0) {
        if (plainSize > remaining) return Fail(reason, "pixel data ends early");
        if (!img.pixels.Allocate(static_cast<std::size_t>(plainSize)))
            return Fail(reason, "there is not enough memory for the image");
        if (file.Read(img.pixels.data(), img.pixels.size()) != img.pixels.size())
            return Fail(reason, "pixel data ends early");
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
        // The stream runs to the end of the file when its size field is 0 or
        // reaches past the end. It is never larger than the file, and the
        // decoded rows never larger than 32767 x 32767 bytes.
        std::uint64_t streamSize = GetU32(h + info::kImageSize);
        if (streamSize == 0 || streamSize > remaining) streamSize = remaining;
        std::vector<std::uint8_t> stream;
        try {
            stream.resize(static_cast<std::size_t>(streamSize));
        } catch (const std::bad_alloc&) {
            return Fail(reason, "there is not enough memory for the image");
        }
        if (file.Read(stream.data(), stream.size()) != stream.size()) return Fail(reason, "pixel data ends early");
        if (!img.pixels.Allocate(static_cast<std::size_t>(plainSize)))
            return Fail(reason, "there is not enough memory for the image");
        const std::string problem = DecodeRle(stream.data(), stream.size(), bits, static_cast<std::int32_t>(width),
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

bool ReadFile(const std::string& path, Loaded& img, std::string* reason) {
    const Descriptor fd(path);
    if (fd.fd() < 0) return Fail(reason, std::string("cannot open the file: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.fd(), &st) != 0) return Fail(reason, std::string("cannot read the file: ") + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return Fail(reason, "it is a folder");
    if (S_ISREG(st.st_mode)) {
        FileSource source(fd.fd(), static_cast<std::uint64_t>(st.st_size));
        return Parse(source, img, reason);
    }
    // A pipe or device has no size to check against: take in what it holds
    // (it grows only as data arrives), then read that.
    std::vector<std::uint8_t> data;
    try {
        std::size_t used = 0;
        for (;;) {
            if (data.size() - used < (std::size_t{1} << 16)) data.resize(std::max<std::size_t>(data.size() * 2, 1 << 20));
            const ssize_t r = ::read(fd.fd(), data.data() + used, data.size() - used);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return Fail(reason, std::string("cannot read the file: ") + std::strerror(errno));
            if (r == 0) break;
            used += static_cast<std::size_t>(r);
            if (used > kMaxStreamBytes) return Fail(reason, "the file is too large");
        }
        data.resize(used);
    } catch (const std::bad_alloc&) {
        return Fail(reason, "there is not enough memory for the image");
    }
    MemorySource source(data.data(), data.size());
    return Parse(source, img, reason);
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
    Loaded img;
    if (!ReadFile(path, img, reason)) return false;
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
