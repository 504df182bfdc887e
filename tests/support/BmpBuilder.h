// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers for tests that need BMP files: a builder for the bytes of a
// file (any header size, field values and pixel layout, including broken
// ones), pixel patterns, reading a held pixel back, and temporary folders.
// Header-only; plain C++ and POSIX.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/DibImage.h"

namespace tessoral::testing {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint16_t Get16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b.at(at + i);
    return v;
}

// Value of the pixel at column x of picture row y (0 = bottom), as an index
// for 1, 4 and 8 bits and as 0xRRGGBB for 24 bits.
using PixelFn = std::function<std::uint32_t(int x, int y)>;

// A pattern that differs from pixel to pixel in every bit the depth has.
inline PixelFn Pattern(unsigned bits) {
    switch (bits) {
    case 1: return [](int x, int y) { return static_cast<std::uint32_t>((x + y / 2) % 2); };
    case 4: return [](int x, int y) { return static_cast<std::uint32_t>((x * 3 + y * 5) % 16); };
    case 8: return [](int x, int y) { return static_cast<std::uint32_t>((x * 7 + y * 13 + x * y) % 256); };
    default:
        return [](int x, int y) {
            return static_cast<std::uint32_t>(((x * 3) % 256) << 16 | ((y * 5) % 256) << 8 | ((x ^ y) % 256));
        };
    }
}

inline std::size_t RowLengthFor(std::int64_t width, unsigned bits) {
    return static_cast<std::size_t>((width * bits + 31) / 32 * 4);
}

// Pixel rows as a BMP file stores them, each padded to a multiple of 4
// bytes; bottom row first, or top row first when `topDown`.
inline Bytes PackRows(int width, int height, unsigned bits, const PixelFn& pixel, bool topDown = false) {
    const std::size_t rowLength = RowLengthFor(width, bits);
    Bytes out(rowLength * static_cast<std::size_t>(height), 0);
    for (int i = 0; i < height; ++i) {
        const int y = topDown ? height - 1 - i : i;
        std::uint8_t* row = out.data() + static_cast<std::size_t>(i) * rowLength;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = pixel(x, y);
            switch (bits) {
            case 1: row[x / 8] |= static_cast<std::uint8_t>((v & 1) << (7 - x % 8)); break;
            case 4: row[x / 2] |= static_cast<std::uint8_t>((v & 0xF) << (x % 2 == 0 ? 4 : 0)); break;
            case 8: row[x] = static_cast<std::uint8_t>(v); break;
            default:
                row[3 * x] = static_cast<std::uint8_t>(v);
                row[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(v >> 16);
                break;
            }
        }
    }
    return out;
}

// The pixel at column x of stored row y (0 = bottom) of a held image, in the
// form PixelFn uses.
inline std::uint32_t PixelOf(const DibImage& image, int x, int y) {
    const std::uint8_t* row = image.Pixels.data() + static_cast<std::size_t>(y) * image.RowLength();
    switch (image.BitsPerPixel()) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF;
    case 8: return row[x];
    default:
        return static_cast<std::uint32_t>(row[3 * x + 2]) << 16 | static_cast<std::uint32_t>(row[3 * x + 1]) << 8 |
               row[3 * x];
    }
}

// The colour a held pixel shows, 0xRRGGBB: through the colour table for
// 1, 4 and 8 bits.
inline std::uint32_t ColourOf(const DibImage& image, int x, int y) {
    const std::uint32_t v = PixelOf(image, x, y);
    return image.BitsPerPixel() == 24 ? v : image.ColourRgb(static_cast<std::int32_t>(v));
}

// The bytes of a BMP file. Every field can be set, so that broken files are
// as easy to make as good ones. Unless set otherwise: a 40-byte header,
// planes 1, no compression, colours-used 0, a gray colour table of the
// default size for the bit count, the pixel-data offset right after the
// colour table, the image-size field equal to the pixel data's size.
class BmpBuilder {
public:
    BmpBuilder(int width, int height, unsigned bits) : width_(width), height_(height), bits_(bits) {}

    BmpBuilder& HeaderSize(std::uint32_t size) { headerSize_ = size; return *this; }
    BmpBuilder& Planes(std::uint16_t planes) { planes_ = planes; return *this; }
    BmpBuilder& Compression(std::uint32_t compression) { compression_ = compression; return *this; }
    BmpBuilder& ColoursUsed(std::uint32_t used) { coloursUsed_ = used; return *this; }
    // Number of colour-table entries written (default: colours-used, or the
    // default count for the bit count when colours-used is 0).
    BmpBuilder& TableEntries(std::uint32_t n) { tableEntries_ = n; return *this; }
    // Colour of entry i as 0xRRGGBB (default: gray ramp over the table).
    BmpBuilder& Colours(std::function<std::uint32_t(std::uint32_t i)> fn) { colours_ = std::move(fn); return *this; }
    BmpBuilder& ImageSizeField(std::uint32_t size) { imageSize_ = size; return *this; }
    // Bytes of junk between the colour table and the pixel data, with the
    // pixel-data offset pointing past them.
    BmpBuilder& Gap(std::uint32_t bytes) { gap_ = bytes; return *this; }
    BmpBuilder& DataOffset(std::uint32_t offset) { dataOffset_ = offset; return *this; }
    BmpBuilder& Signature(char a, char b) { sig_[0] = a; sig_[1] = b; return *this; }
    // Picture rows written top first, with the height field negative.
    BmpBuilder& TopDown() { topDown_ = true; return *this; }
    BmpBuilder& Pixels(PixelFn fn) { pixel_ = std::move(fn); return *this; }
    // Pixel data exactly as given (a run-length stream, or too few bytes).
    BmpBuilder& RawData(Bytes data) { raw_ = std::move(data); return *this; }
    // Drops the last n bytes of the finished file.
    BmpBuilder& Truncate(std::size_t n) { truncate_ = n; return *this; }
    // Raw width and height fields, overriding the ones given to the
    // constructor (for sizes that cannot be built as pixels).
    BmpBuilder& WidthField(std::int32_t w) { widthField_ = w; return *this; }
    BmpBuilder& HeightField(std::int32_t h) { heightField_ = h; return *this; }
    BmpBuilder& BitsField(std::uint16_t bits) { bitsField_ = bits; return *this; }

    std::uint32_t DefaultColours() const { return bits_ <= 8 ? (1u << bits_) : 0u; }
    std::uint32_t Entries() const {
        if (tableEntries_) return *tableEntries_;
        return coloursUsed_ != 0 ? coloursUsed_ : DefaultColours();
    }
    std::size_t EntrySize() const { return headerSize_ == 12 ? 3 : 4; }
    std::size_t RowLength() const { return RowLengthFor(width_, bits_); }
    Bytes PixelData() const {
        if (raw_) return *raw_;
        return PackRows(width_, height_, bits_, pixel_ ? pixel_ : Pattern(bits_), topDown_);
    }

    Bytes Build() const {
        const Bytes pixels = PixelData();
        const std::uint32_t entries = Entries();
        const std::size_t tableBytes = entries * EntrySize();
        const std::size_t tableEnd = 14 + headerSize_ + tableBytes;
        Bytes f(tableEnd + gap_, 0);
        f[0] = static_cast<std::uint8_t>(sig_[0]);
        f[1] = static_cast<std::uint8_t>(sig_[1]);
        Put32(f, 10, dataOffset_ ? *dataOffset_ : static_cast<std::uint32_t>(tableEnd + gap_));
        if (headerSize_ >= 4) Put32(f, 14, headerSize_);
        const std::uint16_t bitsField = bitsField_ ? *bitsField_ : static_cast<std::uint16_t>(bits_);
        if (headerSize_ == 12) {
            Put16(f, 18, static_cast<std::uint16_t>(widthField_ ? *widthField_ : width_));
            Put16(f, 20, static_cast<std::uint16_t>(heightField_ ? *heightField_ : height_));
            Put16(f, 22, planes_);
            Put16(f, 24, bitsField);
        } else if (headerSize_ >= 40) {
            Put32(f, 18, static_cast<std::uint32_t>(widthField_ ? *widthField_ : width_));
            Put32(f, 22, static_cast<std::uint32_t>(heightField_ ? *heightField_ : (topDown_ ? -height_ : height_)));
            Put16(f, 26, planes_);
            Put16(f, 28, bitsField);
            Put32(f, 30, compression_);
            Put32(f, 34, imageSize_ ? *imageSize_ : static_cast<std::uint32_t>(pixels.size()));
            Put32(f, 38, 2835);
            Put32(f, 42, 2835);
            Put32(f, 46, coloursUsed_);
            Put32(f, 50, 0);
            // The extra fields of the longer headers: recognisable bytes,
            // which must come back unchanged.
            for (std::size_t i = 40; i < headerSize_; ++i) f[14 + i] = static_cast<std::uint8_t>(0xA0 + i);
        }
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint32_t rgb = colours_ ? colours_(i)
                                               : (entries > 1 ? GrayRamp(i, entries) : 0u);
            std::uint8_t* e = f.data() + 14 + headerSize_ + i * EntrySize();
            e[0] = static_cast<std::uint8_t>(rgb);
            e[1] = static_cast<std::uint8_t>(rgb >> 8);
            e[2] = static_cast<std::uint8_t>(rgb >> 16);
        }
        for (std::size_t i = 0; i < gap_; ++i) f[tableEnd + i] = 0xEE;
        f.insert(f.end(), pixels.begin(), pixels.end());
        Put32(f, 2, static_cast<std::uint32_t>(f.size()));
        f.resize(f.size() - std::min(truncate_, f.size()));
        return f;
    }

    static std::uint32_t GrayRamp(std::uint32_t i, std::uint32_t entries) {
        const std::uint32_t g = entries >= 256 ? i % 256 : i * 255 / (entries - 1);
        return g << 16 | g << 8 | g;
    }

private:
    int width_, height_;
    unsigned bits_;
    std::uint32_t headerSize_ = 40;
    std::uint16_t planes_ = 1;
    std::uint32_t compression_ = 0;
    std::uint32_t coloursUsed_ = 0;
    std::optional<std::uint32_t> tableEntries_;
    std::function<std::uint32_t(std::uint32_t)> colours_;
    std::optional<std::uint32_t> imageSize_;
    std::uint32_t gap_ = 0;
    std::optional<std::uint32_t> dataOffset_;
    char sig_[2] = {'B', 'M'};
    bool topDown_ = false;
    PixelFn pixel_;
    std::optional<Bytes> raw_;
    std::size_t truncate_ = 0;
    std::optional<std::int32_t> widthField_, heightField_;
    std::optional<std::uint16_t> bitsField_;
};

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Names in a folder, without "." and "..".
inline std::vector<std::string> ListFolder(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

// A fresh folder, removed with everything in it at the end of its scope.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/tessoral-test-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~TempDir() { Remove(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    static void Remove(const std::string& p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return;
        if (S_ISDIR(st.st_mode)) {
            ::chmod(p.c_str(), 0700);
            for (const auto& n : ListFolder(p)) Remove(p + "/" + n);
            ::rmdir(p.c_str());
        } else {
            ::unlink(p.c_str());
        }
    }
    std::string path_;
};

// Everything of a held image that a failed read must leave alone.
struct ImageSnapshot {
    Bytes header, colours, pixels;
    std::int32_t colourCount = 0;
    std::int16_t width = 0, height = 0;

    static ImageSnapshot Of(const DibImage& image) {
        ImageSnapshot s;
        s.header = image.Header;
        s.colours = image.ColourTable;
        s.pixels.assign(image.Pixels.data(), image.Pixels.data() + image.Pixels.size());
        s.colourCount = image.ColourCount;
        s.width = image.Width;
        s.height = image.Height;
        return s;
    }
    bool operator==(const ImageSnapshot&) const = default;
};

}  // namespace tessoral::testing
