// SPDX-License-Identifier: GPL-3.0-or-later
// Netpbm: PBM, PGM and PPM, plain (P1, P2, P3) and raw (P4, P5, P6), read;
// PGM and PPM raw written. Only the first image of a file is read.
#include <cstring>
#include <string>
#include <vector>

#include "image/ImageFormats.h"
#include "image/Raster.h"

namespace tessoral {
namespace {

class Scanner {
public:
    Scanner(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool IsSpace(std::uint8_t c) const {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    // Skips white space and comments (from '#' to the end of the line).
    void SkipSpace() {
        while (pos_ < size_) {
            if (data_[pos_] == '#') {
                while (pos_ < size_ && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
            } else if (IsSpace(data_[pos_])) {
                ++pos_;
            } else {
                break;
            }
        }
    }
    // A decimal number of the header or of a plain image, at most `limit`.
    // Returns -1 when there is none, -2 when it exceeds the limit.
    long Number(long limit) {
        SkipSpace();
        if (pos_ >= size_ || data_[pos_] < '0' || data_[pos_] > '9') return -1;
        long v = 0;
        while (pos_ < size_ && data_[pos_] >= '0' && data_[pos_] <= '9') {
            v = v * 10 + (data_[pos_] - '0');
            if (v > limit) return -2;
            ++pos_;
        }
        return v;
    }
    // A plain PBM digit: '0' or '1', with or without space between.
    int Bit() {
        SkipSpace();
        if (pos_ >= size_ || (data_[pos_] != '0' && data_[pos_] != '1')) return -1;
        return data_[pos_++] - '0';
    }
    // The single white-space character that ends the header of a raw image.
    bool EndOfHeader() {
        if (pos_ >= size_ || !IsSpace(data_[pos_])) return false;
        ++pos_;
        return true;
    }
    std::size_t pos() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    const std::uint8_t* here() const { return data_ + pos_; }
    void Advance(std::size_t n) { pos_ += n; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

bool DecodeNetpbm(const std::uint8_t* data, std::size_t size, Raster& out, std::string* reason) {
    if (size < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6') return FailWith(reason, "the signature is not netpbm");
    const int kind = data[1] - '0';
    const bool raw = kind >= 4;
    const bool bitmap = kind == 1 || kind == 4;
    const bool colour = kind == 3 || kind == 6;
    Scanner s(data, size);
    s.Advance(2);
    const long width = s.Number(1L << 30);
    const long height = width < 0 ? -1 : s.Number(1L << 30);
    if (width == -1 || height == -1) return FailWith(reason, "the header has no width and height");
    if (width == -2 || height == -2) return FailWith(reason, "the width or height is larger than " + std::to_string(kMaxDimension));
    long maxValue = 1;
    if (!bitmap) {
        maxValue = s.Number(1L << 20);
        if (maxValue < 1 || maxValue > 65535) return FailWith(reason, "the maximum value is not 1 to 65535");
    }
    if (raw && !s.EndOfHeader()) return FailWith(reason, "the header does not end in white space");

    const std::uint64_t samplesPerRow = static_cast<std::uint64_t>(width) * (colour ? 3 : 1);
    // Every sample takes at least one byte of the file (a raw bitmap: one
    // bit), so a claim larger than the file is refused before allocating.
    const std::uint64_t bytesPerSample = maxValue > 255 ? 2 : 1;
    const std::uint64_t rowBytes = !raw ? samplesPerRow
                                   : bitmap ? (static_cast<std::uint64_t>(width) + 7) / 8
                                            : samplesPerRow * bytesPerSample;
    if (width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension &&
        rowBytes * static_cast<std::uint64_t>(height) > s.remaining())
        return FailWith(reason, "pixel data ends early");
    if (bitmap) {
        if (!out.Start(width, height, SampleKind::Index, 1, size, reason)) return false;
        out.SetPalette({{0, 0, 0}, {255, 255, 255}});  // index 0 black, as a PBM 1
    } else if (!out.Start(width, height, colour ? SampleKind::Rgb : SampleKind::Gray, 8, size, reason)) {
        return false;
    }

    std::vector<std::uint8_t> row(out.RowSamples());
    for (long y = 0; y < height; ++y) {
        if (raw) {
            const std::uint8_t* p = s.here();
            if (bitmap) {
                for (long x = 0; x < width; ++x) row[x] = static_cast<std::uint8_t>(((p[x / 8] >> (7 - x % 8)) & 1) ^ 1);
            } else if (bytesPerSample == 1) {
                for (std::size_t i = 0; i < row.size(); ++i) {
                    if (p[i] > maxValue) return FailWith(reason, "a sample is larger than the maximum value");
                    row[i] = ScaleSample(p[i], static_cast<std::uint32_t>(maxValue));
                }
            } else {
                for (std::size_t i = 0; i < row.size(); ++i) {
                    const std::uint32_t v = static_cast<std::uint32_t>(p[2 * i] << 8 | p[2 * i + 1]);
                    if (v > static_cast<std::uint32_t>(maxValue)) return FailWith(reason, "a sample is larger than the maximum value");
                    row[i] = ScaleSample(v, static_cast<std::uint32_t>(maxValue));
                }
            }
            s.Advance(static_cast<std::size_t>(rowBytes));
        } else if (bitmap) {
            for (long x = 0; x < width; ++x) {
                const int b = s.Bit();
                if (b < 0) return FailWith(reason, "pixel data ends early or holds a character other than 0 and 1");
                row[x] = static_cast<std::uint8_t>(b ^ 1);
            }
        } else {
            for (std::size_t i = 0; i < row.size(); ++i) {
                const long v = s.Number(maxValue);
                if (v == -2) return FailWith(reason, "a sample is larger than the maximum value");
                if (v < 0) return FailWith(reason, "pixel data ends early or holds a character other than a digit");
                row[i] = ScaleSample(static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(maxValue));
            }
        }
        out.PutRow(y, row.data());
    }
    return true;
}

bool EncodeNetpbm(const DibImage& image, std::vector<std::uint8_t>& out, std::string* /*reason*/) {
    const bool gray = HasIdentityGrayRamp(image);
    const bool rgb = image.BitsPerPixel() == 24;
    const std::size_t w = static_cast<std::size_t>(image.Width);
    const std::string header = std::string(gray ? "P5\n" : "P6\n") + std::to_string(image.Width) + " " +
                               std::to_string(image.Height) + "\n255\n";
    const std::size_t perRow = w * (gray ? 1 : 3);
    out.clear();
    out.reserve(header.size() + perRow * static_cast<std::size_t>(image.Height));
    out.insert(out.end(), header.begin(), header.end());
    std::vector<std::uint8_t> samples(w * 3);
    for (std::int32_t y = 0; y < image.Height; ++y) {
        GetRow(image, y, samples.data());
        if (gray || rgb) {
            out.insert(out.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(perRow));
            continue;
        }
        // A palette image: the colour of each index; one out of the table is black.
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t c = samples[x] < image.ColourCount ? image.ColourRgb(samples[x]) : 0;
            out.push_back(static_cast<std::uint8_t>(c >> 16));
            out.push_back(static_cast<std::uint8_t>(c >> 8));
            out.push_back(static_cast<std::uint8_t>(c));
        }
    }
    return true;
}

}  // namespace tessoral
