// SPDX-License-Identifier: GPL-3.0-or-later
// Netpbm: PBM, PGM and PPM, plain (P1, P2, P3) and raw (P4, P5, P6), read;
// PGM and PPM raw written. Only the first image of a file is read, and no
// byte past it: the header is taken a byte at a time and a raw image's
// samples are read straight into the raster's rows (at 8 bits in one read,
// then put in row order in place).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "image/ImageFormats.h"
#include "image/Raster.h"
#include "image/StreamCodecs.h"
#include "parallel/Bands.h"

namespace tessoral {
namespace {

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The most bytes of header, and of plain samples per sample, read from a
// stream of unknown length: comments are free in netpbm, and a stream that
// never ends must not be read for ever.
constexpr std::uint64_t kMaxStreamHeader = std::uint64_t{1} << 16;
constexpr std::uint64_t kMaxStreamTextPerSample = 16;

// The header and the text of a plain image, read from a source. In exact
// mode every byte is taken from the source as it is used, so a raw image's
// samples start right after; in buffered mode (a plain image's samples,
// the last thing read) larger pieces are taken at once.
class Scanner {
public:
    explicit Scanner(ByteSource& source) : source_(source), limit_(source.Remaining() ? UINT64_MAX : kMaxStreamHeader) {}

    // The next byte, -1 at the end (or past the limit of a stream).
    int Peek() {
        if (pos_ < end_) return buffer_[pos_];
        if (used_ >= limit_) return -1;
        if (buffered_) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), limit_ - used_));
            end_ = source_.Read(buffer_.data(), want);
            pos_ = 0;
            return end_ > 0 ? buffer_[0] : -1;
        }
        std::uint8_t c = 0;
        return source_.Peek(&c, 1) == 1 ? c : -1;
    }
    void Next() {
        ++used_;
        if (pos_ < end_) {
            ++pos_;
            return;
        }
        std::uint8_t c = 0;
        (void)source_.Read(&c, 1);
    }
    // Skips white space and comments (from '#' to the end of the line).
    void SkipSpace() {
        for (int c = Peek(); c >= 0; c = Peek()) {
            if (c == '#') {
                SkipComment();
            } else if (IsSpace(c)) {
                Next();
            } else {
                break;
            }
        }
    }
    // A comment up to (not including) the end of its line.
    void SkipComment() {
        for (int c = Peek(); c >= 0 && c != '\n' && c != '\r'; c = Peek()) Next();
    }
    // A decimal number of the header or of a plain image, at most `limit`.
    // Returns -1 when there is none, -2 when it exceeds the limit (its
    // digits are consumed all the same).
    long Number(long limit) {
        SkipSpace();
        int c = Peek();
        if (c < '0' || c > '9') return -1;
        long v = 0;
        bool over = false;
        for (; c >= '0' && c <= '9'; c = Peek()) {
            if (!over) {
                v = v * 10 + (c - '0');
                over = v > limit;
            }
            Next();
        }
        return over ? -2 : v;
    }
    // A plain PBM digit: '0' or '1', with or without space between.
    int Bit() {
        SkipSpace();
        const int c = Peek();
        if (c != '0' && c != '1') return -1;
        Next();
        return c - '0';
    }
    // What ends the header of a raw image: a single white-space character,
    // or a comment and the end of its line (netpbm reads a comment as the
    // white space it ends in).
    bool EndOfHeader() {
        int c = Peek();
        if (c == '#') {
            SkipComment();
            c = Peek();
        }
        if (c < 0 || !IsSpace(c)) return false;
        Next();
        return true;
    }
    // From here on the samples of a plain image are read: in pieces, and
    // from a stream no more than `samples` can take.
    void StartText(std::uint64_t samples) {
        buffered_ = true;
        buffer_.resize(std::size_t{1} << 16);
        if (!source_.Remaining()) limit_ = used_ + kMaxStreamHeader + samples * kMaxStreamTextPerSample;
    }
    bool HeaderTooLong() const { return !source_.Remaining() && used_ >= limit_; }

private:
    ByteSource& source_;
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
    bool buffered_ = false;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0, end_ = 0;
};

std::string ShortReason(const ByteSource& source) {
    return source.Error().empty() ? std::string("pixel data ends early") : source.Error();
}

// Puts the rows read top row first at the start of the raster's buffer in
// the held order (bottom row first), swapping red and blue and scaling
// samples of a maximum other than 255 on the way. False when a sample
// exceeds the maximum.
constexpr std::size_t kThreadedRows = std::size_t{8} << 20;

bool FinishRawRows(std::uint8_t* pixels, std::size_t rowLength, std::int64_t height, bool colour, long maxValue) {
    const std::size_t width = colour ? rowLength / 3 : rowLength;
    std::atomic<bool> over{false};
    auto finish = [&](std::uint8_t* row) {
        if (maxValue != 255) {
            const auto m = static_cast<std::uint32_t>(maxValue);
            std::uint8_t bad = 0;
            for (std::size_t i = 0; i < rowLength; ++i) {
                bad |= static_cast<std::uint8_t>(row[i] > m);
                row[i] = ScaleSample(row[i], m);
            }
            if (bad) over.store(true, std::memory_order_relaxed);
        }
        if (colour)
            for (std::size_t x = 0; x < width; ++x) std::swap(row[x * 3], row[x * 3 + 2]);
    };
    const std::size_t pairs = static_cast<std::size_t>(height / 2);
    const int threads = std::max(1, threads::For(rowLength * static_cast<std::size_t>(height), kThreadedRows));
    const int bands = std::max(1, static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), pairs)));
    std::vector<std::uint8_t> swap(rowLength * static_cast<std::size_t>(bands));
    threads::RunBands(pairs, bands, threads, [&](int band, threads::Span tops) {
        std::uint8_t* spare = swap.data() + rowLength * static_cast<std::size_t>(band);
        for (std::size_t top = tops.begin; top < tops.end; ++top) {
            std::uint8_t* a = pixels + top * rowLength;
            std::uint8_t* b = pixels + (static_cast<std::size_t>(height) - 1 - top) * rowLength;
            std::memcpy(spare, a, rowLength);
            std::memcpy(a, b, rowLength);
            std::memcpy(b, spare, rowLength);
            finish(a);
            finish(b);
        }
    });
    if (height % 2 == 1) finish(pixels + pairs * rowLength);
    return !over.load();
}

}  // namespace

bool ReadNetpbm(ByteSource& source, Raster& out, std::string* reason) {
    std::uint8_t magic[2] = {};
    if (source.Read(magic, 2) != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
        return FailWith(reason, "the signature is not netpbm");
    const int kind = magic[1] - '0';
    const bool raw = kind >= 4;
    const bool bitmap = kind == 1 || kind == 4;
    const bool colour = kind == 3 || kind == 6;
    Scanner s(source);
    const long width = s.Number(1L << 30);
    const long height = width < 0 ? width : s.Number(1L << 30);
    if (width == -2 || height == -2) return FailWith(reason, "the width or height is larger than " + std::to_string(kMaxDimension));
    if (width == -1 || height == -1) {
        if (s.HeaderTooLong()) return FailWith(reason, "the header is too long");
        return FailWith(reason, "the header has no width and height");
    }
    long maxValue = 1;
    if (!bitmap) {
        maxValue = s.Number(1L << 20);
        if (maxValue < 1 || maxValue > 65535) {
            if (maxValue == -1 && s.HeaderTooLong()) return FailWith(reason, "the header is too long");
            return FailWith(reason, "the maximum value is not 1 to 65535");
        }
    }
    if (raw && !s.EndOfHeader()) {
        if (s.HeaderTooLong()) return FailWith(reason, "the header is too long");
        return FailWith(reason, "the header does not end in white space");
    }

    const std::uint64_t samplesPerRow = static_cast<std::uint64_t>(width) * (colour ? 3 : 1);
    // Every sample takes at least one byte of the file (a raw bitmap: one
    // bit), so a claim larger than the file is refused before allocating.
    const std::uint64_t bytesPerSample = maxValue > 255 ? 2 : 1;
    const std::uint64_t rowBytes = !raw ? samplesPerRow
                                   : bitmap ? (static_cast<std::uint64_t>(width) + 7) / 8
                                            : samplesPerRow * bytesPerSample;
    const std::optional<std::uint64_t> remaining = source.Remaining();
    if (remaining && width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension &&
        rowBytes * static_cast<std::uint64_t>(height) > *remaining)
        return FailWith(reason, "pixel data ends early");
    // From a stream the rows are held as they arrive, in memory that grows
    // with them.
    const bool growing = !remaining;
    const SampleKind sampleKind = bitmap ? SampleKind::Index : colour ? SampleKind::Rgb : SampleKind::Gray;
    if (growing ? !out.StartGrowing(width, height, sampleKind, bitmap ? 1 : 8, reason)
                : !out.Start(width, height, sampleKind, bitmap ? 1 : 8, InputBytesOf(source), reason))
        return false;
    if (bitmap) out.SetPalette({{0, 0, 0}, {255, 255, 255}});  // index 0 black, as a PBM 1
    const std::size_t rowLength = out.RowLength();
    const auto rawRow = static_cast<std::size_t>(rowBytes);
    auto rowAt = [&](long y) { return growing ? out.GrowTo(y) : out.Row(y); };
    auto finish = [&] {
        if (growing) out.FinishGrowing(true);
        return true;
    };
    const char* noMemory = "there is not enough memory for the image";

    if (raw && bitmap) {
        // Packed as held, high bit first, but 1 is black: inverted, and the
        // bits past the last pixel cleared.
        const auto tail = static_cast<unsigned>(width % 8);
        const auto lastMask = static_cast<std::uint8_t>(tail == 0 ? 0xFF : 0xFF << (8 - tail));
        for (long y = 0; y < height; ++y) {
            std::uint8_t* row = rowAt(y);
            if (row == nullptr) return FailWith(reason, noMemory);
            if (source.Read(row, rawRow) != rawRow) return FailWith(reason, ShortReason(source));
            for (std::size_t i = 0; i < rawRow; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
            row[rawRow - 1] &= lastMask;
        }
        return finish();
    }
    if (raw && bytesPerSample == 1) {
        if (!growing && rawRow == rowLength) {
            // Rows without fill: all of them in one read, then into order.
            const std::size_t total = rowLength * static_cast<std::size_t>(height);
            if (source.Read(out.Pixels(), total) != total) return FailWith(reason, ShortReason(source));
            if (!FinishRawRows(out.Pixels(), rowLength, height, colour, maxValue))
                return FailWith(reason, "a sample is larger than the maximum value");
            return true;
        }
        for (long y = 0; y < height; ++y) {
            std::uint8_t* row = rowAt(y);
            if (row == nullptr) return FailWith(reason, noMemory);
            if (source.Read(row, rawRow) != rawRow) return FailWith(reason, ShortReason(source));
            if (!FinishRawRows(row, rawRow, 1, colour, maxValue))
                return FailWith(reason, "a sample is larger than the maximum value");
        }
        return finish();
    }
    if (raw) {
        // Two bytes a sample: read a band of rows at a time and scaled into place.
        const std::size_t bandRows = std::max<std::size_t>(1, (std::size_t{1} << 20) / rawRow);
        std::vector<std::uint8_t> band;
        try {
            band.resize(rawRow * std::min<std::size_t>(bandRows, static_cast<std::size_t>(height)));
        } catch (const std::bad_alloc&) {
            return FailWith(reason, noMemory);
        }
        const auto m = static_cast<std::uint32_t>(maxValue);
        const std::size_t samples = static_cast<std::size_t>(samplesPerRow);
        for (long y = 0; y < height;) {
            const std::size_t rows = std::min<std::size_t>(bandRows, static_cast<std::size_t>(height - y));
            if (source.Read(band.data(), rows * rawRow) != rows * rawRow) return FailWith(reason, ShortReason(source));
            for (std::size_t r = 0; r < rows; ++r, ++y) {
                const std::uint8_t* p = band.data() + r * rawRow;
                std::uint8_t* row = rowAt(y);
                if (row == nullptr) return FailWith(reason, noMemory);
                for (std::size_t i = 0; i < samples; ++i) {
                    const std::uint32_t v = static_cast<std::uint32_t>(p[2 * i] << 8 | p[2 * i + 1]);
                    if (v > m) return FailWith(reason, "a sample is larger than the maximum value");
                    row[i] = ScaleSample(v, m);
                }
                if (colour)
                    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) std::swap(row[x * 3], row[x * 3 + 2]);
            }
        }
        return finish();
    }

    s.StartText(samplesPerRow * static_cast<std::uint64_t>(height));
    std::vector<std::uint8_t> row(out.RowSamples());
    for (long y = 0; y < height; ++y) {
        if (growing && out.GrowTo(y) == nullptr) return FailWith(reason, noMemory);
        if (bitmap) {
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
    return finish();
}

bool DecodeNetpbm(const std::uint8_t* data, std::size_t size, Raster& out, std::string* reason) {
    MemorySource source(data, size);
    return ReadNetpbm(source, out, reason);
}

std::uint64_t NetpbmFileSize(const DibImage& image) {
    const bool gray = HasIdentityGrayRamp(image);
    const std::string header = std::string("P5\n") + std::to_string(image.Width) + " " +
                               std::to_string(image.Height) + "\n255\n";
    return header.size() + static_cast<std::uint64_t>(image.Width) * (gray ? 1 : 3) *
                               static_cast<std::uint64_t>(image.Height);
}

bool WriteNetpbm(const DibImage& image, ByteSink& out, std::string* reason) {
    const bool gray = HasIdentityGrayRamp(image);
    const bool rgb = image.BitsPerPixel() == 24;
    const std::size_t w = static_cast<std::size_t>(image.Width);
    const std::string header = std::string(gray ? "P5\n" : "P6\n") + std::to_string(image.Width) + " " +
                               std::to_string(image.Height) + "\n255\n";
    auto failed = [reason] {
        const int error = errno;
        FailWith(reason, std::string("cannot write the file: ") + std::strerror(error));
        errno = error;
        return false;
    };
    if (!out.Write(reinterpret_cast<const std::uint8_t*>(header.data()), header.size())) return failed();
    const std::size_t rowLength = image.RowLength();
    std::vector<std::uint8_t> samples(gray ? 0 : w * 3);
    for (std::int32_t y = 0; y < image.Height; ++y) {
        const std::uint8_t* row = image.Pixels.data() + static_cast<std::size_t>(image.Height - 1 - y) * rowLength;
        if (gray) {
            if (!out.Write(row, w)) return failed();
            continue;
        }
        if (rgb) {
            for (std::size_t x = 0; x < w; ++x) {
                samples[x * 3] = row[x * 3 + 2];
                samples[x * 3 + 1] = row[x * 3 + 1];
                samples[x * 3 + 2] = row[x * 3];
            }
        } else {
            // A palette image: the colour of each index; one out of the table is black.
            GetRow(image, y, samples.data());
            for (std::size_t x = w; x-- > 0;) {
                const std::uint8_t index = samples[x];
                const std::uint32_t c = index < image.ColourCount ? image.ColourRgb(index) : 0;
                samples[x * 3] = static_cast<std::uint8_t>(c >> 16);
                samples[x * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
                samples[x * 3 + 2] = static_cast<std::uint8_t>(c);
            }
        }
        if (!out.Write(samples.data(), w * 3)) return failed();
    }
    if (!out.Flush()) return failed();
    return true;
}

bool EncodeNetpbm(const DibImage& image, std::vector<std::uint8_t>& out, std::string* reason) {
    out.clear();
    out.reserve(static_cast<std::size_t>(NetpbmFileSize(image)));
    VectorSink sink(out);
    return WriteNetpbm(image, sink, reason);
}

}  // namespace tessoral
