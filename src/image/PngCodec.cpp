// SPDX-License-Identifier: GPL-3.0-or-later
// PNG through libpng, read from a byte source as libpng asks for the bytes
// and decoded straight into the raster's rows (libpng's transformations
// give the held layout: blue-green-red, packed indices, 16 bits scaled with
// rounding), and written from the image's rows into a sink. libpng reports
// errors by a long jump back to the function that armed it, so every C++
// object lives in the state structs, made before the jump point, and the
// functions that arm it make none.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "image/DeflateChoice.h"
#include "image/ImageFormats.h"
#include "image/PngFilterForms.h"
#include "image/Raster.h"
#include "image/StreamCodecs.h"
#include "parallel/Bands.h"

namespace tessoral {
namespace {

constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

// Deflate gives at most 1032 bytes for one byte of compressed data (a
// length-258 match in two bits), so image data shorter than that share of
// the image cannot hold it.
constexpr std::uint64_t kDeflateMostExpansion = 1032;

// A file that holds a large image in very few bytes (a nearly blank image,
// or a decompression bomb) costs far more to decode and hold than it
// weighs: above kDenseHeldBytes of pixels, at most kDenseExpansion bytes of
// pixels are read per byte of file.
constexpr std::uint64_t kDenseHeldBytes = std::uint64_t{512} << 20;
constexpr std::uint64_t kDenseExpansion = 256;

bool WithinDenseLimit(std::uint64_t held, std::uint64_t inputBytes) {
    return held <= kDenseHeldBytes || held <= kDenseExpansion * inputBytes;
}

struct PngRead {
    ByteSource* source = nullptr;
    char message[256] = {};
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Filled in by ReadHeader.
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0, passes = 1;
    int channels = 1;  // of the file's pixels
    std::size_t rowBytes = 0;
    png_colorp palette = nullptr;
    int paletteSize = 0;

    ~PngRead() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

void OnError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, std::size_t n) {
    ByteSource& source = *static_cast<PngRead*>(png_get_io_ptr(png))->source;
    if (source.Read(out, n) != n) png_error(png, source.Error().empty() ? "the file ends early" : source.Error().c_str());
}

bool ReadHeader(PngRead& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, &s, OnRead);
    png_set_user_limits(s.png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(s.png, kMaxChunkBytes);
    png_read_info(s.png, s.info);
    s.width = png_get_image_width(s.png, s.info);
    s.height = png_get_image_height(s.png, s.info);
    s.depth = png_get_bit_depth(s.png, s.info);
    s.colourType = png_get_color_type(s.png, s.info);
    s.interlace = png_get_interlace_type(s.png, s.info);
    s.channels = png_get_channels(s.png, s.info);
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
        if (png_get_PLTE(s.png, s.info, &s.palette, &s.paletteSize) == 0) png_error(s.png, "the palette is missing");
    }
    return true;
}

// The transformations to the held layout. Packed indices of 1, 4 and 8 bits
// stay as they are (2-bit ones are widened to 4 after reading); gray below
// 8 bits (but 1) widens to 8; 16 bits scale to 8 with rounding, as
// (v * 255 + 32767) / 65535; colour comes blue first.
bool SetUpTransforms(PngRead& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    if (s.depth < 8 && s.colourType == PNG_COLOR_TYPE_GRAY && s.depth > 1) png_set_expand_gray_1_2_4_to_8(s.png);
    if (s.depth == 16) png_set_scale_16(s.png);
    if (s.colourType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(s.png);
    if (s.colourType & PNG_COLOR_MASK_COLOR) png_set_bgr(s.png);
    s.passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    s.rowBytes = png_get_rowbytes(s.png, s.info);
    return true;
}

bool ReadRow(PngRead& s, png_bytep row) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_read_row(s.png, row, nullptr);
    return true;
}

// The Adam7 passes: where each starts and how far apart its pixels are.
constexpr unsigned kPassX0[7] = {0, 4, 0, 2, 0, 1, 0}, kPassDx[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr unsigned kPassY0[7] = {0, 0, 4, 0, 2, 0, 1}, kPassDy[7] = {8, 8, 8, 4, 4, 2, 2};

// Whether row y receives pixels in pass `pass` of an interlaced image.
bool RowInPass(int pass, std::uint64_t y, std::uint64_t width) {
    return width > kPassX0[pass] && y % kPassDy[pass] == kPassY0[pass];
}

// The bytes of filtered image data a w x h image of `bitsPerPixel` needs:
// a filter byte and the packed pixels of each row of each pass.
std::uint64_t RawBytes(std::uint64_t w, std::uint64_t h, std::uint64_t bitsPerPixel, bool interlaced) {
    auto rows = [&](std::uint64_t pw, std::uint64_t ph) {
        return pw == 0 || ph == 0 ? 0 : ((pw * bitsPerPixel + 7) / 8 + 1) * ph;
    };
    if (!interlaced) return rows(w, h);
    std::uint64_t total = 0;
    for (int p = 0; p < 7; ++p)
        total += rows(w > kPassX0[p] ? (w - kPassX0[p] + kPassDx[p] - 1) / kPassDx[p] : 0,
                      h > kPassY0[p] ? (h - kPassY0[p] + kPassDy[p] - 1) / kPassDy[p] : 0);
    return total;
}

// The lengths of the image-data chunks of a source that can seek, from the
// file's start, summed until they reach `enough`; the source is left where
// it was. Nothing for a stream.
std::optional<std::uint64_t> ImageDataBytes(ByteSource& source, std::uint64_t start, std::uint64_t enough) {
    if (!source.Remaining()) return std::nullopt;
    const std::uint64_t here = source.Position();
    std::uint64_t total = 0;
    if (source.SeekTo(start + 8)) {
        std::uint8_t head[8];
        while (total < enough && source.Read(head, 8) == 8) {
            const std::uint64_t length = std::uint64_t{head[0]} << 24 | std::uint64_t{head[1]} << 16 |
                                         std::uint64_t{head[2]} << 8 | head[3];
            if (std::memcmp(head + 4, "IDAT", 4) == 0) total += length;
            if (std::memcmp(head + 4, "IEND", 4) == 0 || !source.Skip(length + 4)) break;
        }
    }
    if (!source.SeekTo(here)) return std::nullopt;
    return total;
}

std::string FarTooSmall(png_uint_32 w, png_uint_32 h) {
    return "the file is far too small for the " + std::to_string(w) + " x " + std::to_string(h) + " image it claims";
}

// 2-bit indices, packed, widened in place to 4 bits.
void WidenTwoBitRow(std::uint8_t* row, std::size_t width) {
    const std::size_t outBytes = (width + 1) / 2;
    for (std::size_t j = outBytes; j-- > 0;) {
        const std::size_t x = 2 * j;
        const std::uint8_t in = row[x / 4];
        const auto a = static_cast<std::uint8_t>((in >> (6 - 2 * (x % 4))) & 3);
        const auto b = static_cast<std::uint8_t>(x + 1 < width ? (in >> (6 - 2 * ((x + 1) % 4))) & 3 : 0);
        row[j] = static_cast<std::uint8_t>(a << 4 | b);
    }
}

}  // namespace

bool ReadPng(ByteSource& source, Raster& out, std::string* reason) {
    const std::uint64_t start = source.Position();
    const std::uint64_t inputBytes = InputBytesOf(source);
    PngRead s;
    s.source = &source;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
    if (s.png == nullptr) return FailWith(reason, "there is not enough memory for the image");
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) return FailWith(reason, "there is not enough memory for the image");
    if (!ReadHeader(s)) return FailWith(reason, std::string("PNG: ") + s.message);

    SampleKind kind = SampleKind::Gray;
    unsigned bits = 8;
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
        kind = SampleKind::Index;
        bits = s.depth == 1 ? 1 : s.depth <= 4 ? 4 : 8;
    } else if (s.colourType == PNG_COLOR_TYPE_GRAY && s.depth == 1) {
        kind = SampleKind::Index;
        bits = 1;
    } else if (s.colourType & PNG_COLOR_MASK_COLOR) {
        kind = SampleKind::Rgb;
    }
    // Before anything is allocated: a claim the image data cannot hold, and
    // a large image far denser than any real one (measured against its image
    // data, so that padding the file with other chunks does not help).
    if (s.width >= 1 && s.height >= 1 && s.width <= kMaxDimension && s.height <= kMaxDimension) {
        const std::uint64_t held = (std::uint64_t{s.width} * (kind == SampleKind::Rgb ? 24 : bits) + 31) / 32 * 4 *
                                   s.height;
        const std::uint64_t raw = RawBytes(s.width, s.height, static_cast<std::uint64_t>(s.channels) * s.depth,
                                           s.interlace != PNG_INTERLACE_NONE);
        const std::uint64_t forRows = raw / kDeflateMostExpansion;
        const std::uint64_t forDensity = held > kDenseHeldBytes ? (held + kDenseExpansion - 1) / kDenseExpansion : 0;
        const std::optional<std::uint64_t> imageData = ImageDataBytes(source, start, std::max(forRows, forDensity));
        if ((imageData && *imageData * kDeflateMostExpansion + kDeflateMostExpansion < raw) ||
            !WithinDenseLimit(held, imageData ? *imageData : inputBytes))
            return FailWith(reason, FarTooSmall(s.width, s.height));
    }
    // From a stream a plain image's rows are held as they arrive, in memory
    // that grows with them; an interlaced one needs every row from the
    // first pass on.
    const bool stream = !source.Remaining();
    const bool growing = stream && s.interlace == PNG_INTERLACE_NONE;
    if (growing ? !out.StartGrowing(s.width, s.height, kind, bits, reason)
                : !out.Start(s.width, s.height, kind, bits, inputBytes, reason))
        return false;
    if (!SetUpTransforms(s)) return FailWith(reason, std::string("PNG: ") + s.message);
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<std::array<std::uint8_t, 3>> colours(static_cast<std::size_t>(s.paletteSize));
        for (int i = 0; i < s.paletteSize; ++i) colours[i] = {s.palette[i].red, s.palette[i].green, s.palette[i].blue};
        out.SetPalette(colours);
    } else if (kind == SampleKind::Index) {
        out.SetPalette({{0, 0, 0}, {255, 255, 255}});
    }
    if (s.rowBytes > out.RowLength()) return FailWith(reason, "PNG: the rows are longer than the image");

    // Every pass lands in the raster's rows. From a stream, whose length is
    // not known in advance, the image data inflated so far is held to what
    // the bytes read so far can give: at most deflate's expansion (which no
    // valid file exceeds), and the density limit beyond its size.
    std::uint64_t passRowBytes[7] = {};
    for (int p = 0; p < 7; ++p) {
        const std::uint64_t pw = s.passes == 1 ? s.width
                                 : s.width > kPassX0[p] ? (s.width - kPassX0[p] + kPassDx[p] - 1) / kPassDx[p] : 0;
        passRowBytes[p] = (pw * static_cast<std::uint64_t>(s.channels) * static_cast<std::uint64_t>(s.depth) + 7) / 8 + 1;
    }
    std::uint64_t inflated = 0;
    for (int pass = 0; pass < s.passes; ++pass) {
        for (png_uint_32 y = 0; y < s.height; ++y) {
            std::uint8_t* row = growing ? out.GrowTo(y) : out.Row(y);
            if (row == nullptr) return FailWith(reason, "there is not enough memory for the image");
            if (!ReadRow(s, row)) return FailWith(reason, std::string("PNG: ") + s.message);
            if (stream && (s.passes == 1 || RowInPass(pass, y, s.width))) {
                inflated += passRowBytes[s.passes == 1 ? 0 : pass];
                const std::uint64_t read = source.Position();
                if (inflated > kDeflateMostExpansion * read + (std::uint64_t{1} << 20) ||
                    !WithinDenseLimit(inflated, read))
                    return FailWith(reason, FarTooSmall(s.width, s.height));
            }
        }
    }
    if (growing) out.FinishGrowing(true);
    // The held form: 2-bit indices widened to 4, and no bits set past the
    // last pixel of a packed row.
    const std::size_t w = s.width;
    const unsigned heldBits = s.depth == 2 && s.colourType == PNG_COLOR_TYPE_PALETTE ? 4 : bits;
    if (heldBits < 8) {
        const std::size_t used = (w * heldBits + 7) / 8;
        const auto tail = static_cast<unsigned>(w * heldBits % 8);
        const auto mask = static_cast<std::uint8_t>(tail == 0 ? 0xFF : 0xFF << (8 - tail));
        for (png_uint_32 y = 0; y < s.height; ++y) {
            std::uint8_t* row = out.Row(y);
            if (heldBits != static_cast<unsigned>(s.depth)) WidenTwoBitRow(row, w);
            row[used - 1] &= mask;
        }
    }
    return true;
}

bool DecodePng(const std::uint8_t* data, std::size_t size, Raster& out, std::string* reason) {
    MemorySource source(data, size);
    return ReadPng(source, out, reason);
}

namespace {

// How a PNG's image data is deflated, with a filter chosen per row as
// libpng chooses it. Measured on 23 photographs and 5 synthetic images
// (gradient, blocks, blank, noise, smoothed noise), against zlib's default
// level 6: run-length matching alone takes 0.23 of its time on the
// photographs for files 1 % smaller, but grows a gradient tenfold; level 4
// takes 0.49 of the time for files 1.2 % larger (level 3: 9 %). So each
// band is deflated by run-length matching, and where that packs it below
// an eighth of its bytes (rows that repeat, where longer matches pay) at
// level 4 as well, the smaller kept: 0.23 of the time and 0.99 of the size
// on the photographs, 1.03 of the size on the synthetic images.
constexpr int kPngLevel = 4;

// The image data is deflated in bands of rows of about this many filtered
// bytes, side by side: each band starts from the 32 KiB before it as its
// dictionary and ends on a byte boundary (a sync flush), so the bands join
// into one zlib stream as compact as a single run's. The bands depend on
// the image alone, never on the threads, so the file is the same at any
// thread count.
constexpr std::size_t kBandBytes = std::size_t{512} << 10;
constexpr std::size_t kWindowBytes = std::size_t{32} << 10;

// libpng's header chunks (signature, IHDR, PLTE), written through the sink.
struct PngHeader {
    ByteSink* out = nullptr;
    char message[256] = {};
    int sinkError = 0;  // errno of a write to the sink that failed
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_color> palette;

    ~PngHeader() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

void OnWriteError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngHeader*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWrite(png_structp png, png_bytep data, std::size_t n) {
    auto* state = static_cast<PngHeader*>(png_get_io_ptr(png));
    if (!state->out->Write(data, n)) {
        state->sinkError = errno != 0 ? errno : EIO;
        png_error(png, "cannot write");
    }
}

void OnFlush(png_structp) {}

bool WriteHeader(PngHeader& s, std::uint32_t width, std::uint32_t height, int depth, int colourType) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_write_fn(s.png, &s, OnWrite, OnFlush);
    png_set_IHDR(s.png, s.info, width, height, depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(s.png, s.info, s.palette.data(), static_cast<int>(s.palette.size()));
    png_write_info(s.png, s.info);
    return true;
}

// The rows as PNG stores them, before filtering: top row first, red first,
// no bits set past the last pixel.
class PngRows {
public:
    PngRows(const DibImage& image, int depth, bool rgb)
        : image_(image), rowLength_(image.RowLength()), rgb_(rgb),
          bytes_((static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(depth) * (rgb ? 3 : 1) + 7) / 8),
          tail_(static_cast<unsigned>(static_cast<std::size_t>(image.Width) * static_cast<unsigned>(depth) % 8)) {}

    std::size_t Bytes() const { return bytes_; }
    // Row y; `spare` (Bytes() long) holds it when it is not the image's own.
    const std::uint8_t* Row(std::int64_t y, std::uint8_t* spare) const {
        const std::uint8_t* row = image_.Pixels.data() + static_cast<std::size_t>(image_.Height - 1 - y) * rowLength_;
        if (rgb_) {
            for (std::size_t i = 0; i < bytes_; i += 3) {
                spare[i] = row[i + 2];
                spare[i + 1] = row[i + 1];
                spare[i + 2] = row[i];
            }
            return spare;
        }
        if (tail_ == 0) return row;
        std::memcpy(spare, row, bytes_);
        spare[bytes_ - 1] &= static_cast<std::uint8_t>(0xFF << (8 - tail_));
        return spare;
    }

private:
    const DibImage& image_;
    std::size_t rowLength_;
    bool rgb_;
    std::size_t bytes_;
    unsigned tail_;
};

std::uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The filter byte and filtered bytes of one row into out[0 .. n], `prev`
// the row above (zeros for the first). With `adaptive`, the filter of the
// five whose bytes, read as signed, have the least sum of magnitudes (the
// first such in the order None, Sub, Up, Average, Paeth), as libpng picks;
// else None, as libpng writes palette images and depths below 8.
// `vector` is the adaptive filter's vector form, nullptr for these loops.
using AdaptiveFilter = void (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::size_t, std::uint8_t*);

void FilterRow(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp, bool adaptive,
               AdaptiveFilter vector, std::uint8_t* out, std::uint8_t* trial) {
    if (adaptive && vector != nullptr) {
        vector(row, prev, n, bpp, out);
        return;
    }
    out[0] = 0;
    std::memcpy(out + 1, row, n);
    if (!adaptive) return;
    auto cost = [n](const std::uint8_t* f) {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += f[i] < 128 ? f[i] : 256u - f[i];
        return sum;
    };
    std::uint64_t best = cost(out + 1);
    std::uint8_t* t = trial + 1;
    for (std::uint8_t filter = 1; filter <= 4; ++filter) {
        switch (filter) {
        case 1:
            for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<std::uint8_t>(row[i] - (i >= bpp ? row[i - bpp] : 0));
            break;
        case 2:
            for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
            break;
        case 3:
            for (std::size_t i = 0; i < n; ++i)
                t[i] = static_cast<std::uint8_t>(row[i] - (((i >= bpp ? row[i - bpp] : 0) + prev[i]) >> 1));
            break;
        default:
            for (std::size_t i = 0; i < n; ++i)
                t[i] = static_cast<std::uint8_t>(
                    row[i] - Paeth(i >= bpp ? row[i - bpp] : 0, prev[i], i >= bpp ? prev[i - bpp] : 0));
            break;
        }
        const std::uint64_t c = cost(t);
        if (c < best) {
            best = c;
            trial[0] = filter;
            std::memcpy(out, trial, n + 1);
        }
    }
}

// One band's part of the zlib stream.
struct Band {
    std::vector<std::uint8_t> data;
    std::uint32_t adler = 0;
    std::uint64_t rawBytes = 0;
    bool ok = false;
};

class BandedDeflate {
public:
    BandedDeflate(const PngRows& rows, std::int64_t height, std::size_t bpp, bool adaptive)
        : rows_(rows), height_(height), bpp_(bpp), adaptive_(adaptive),
          vector_(TESSORAL_FORM_PICK(pngfilter, FilterAdaptive)),
          rowsPerBand_(std::max<std::int64_t>(1, static_cast<std::int64_t>(kBandBytes / (rows.Bytes() + 1)))),
          windowRows_(static_cast<std::int64_t>((kWindowBytes + rows.Bytes()) / (rows.Bytes() + 1))) {}

    int Count() const { return static_cast<int>((height_ + rowsPerBand_ - 1) / rowsPerBand_); }

    // Deflates band b: its filtered rows, after those of the window before
    // it as the dictionary.
    void Run(int b, Band& band) const {
        band = Band{};
        const std::int64_t first = b * rowsPerBand_;
        const std::int64_t end = std::min(height_, first + rowsPerBand_);
        const std::int64_t from = std::max<std::int64_t>(0, first - windowRows_);
        const std::size_t n = rows_.Bytes();
        const std::size_t stride = n + 1;
        std::vector<std::uint8_t> filtered, spare(2 * n), zeros, trial(stride);
        try {
            filtered.resize(static_cast<std::size_t>(end - from) * stride);
            if (from == 0) zeros.assign(n, 0);
        } catch (const std::bad_alloc&) {
            return;
        }
        const std::uint8_t* prev = from == 0 ? zeros.data() : rows_.Row(from - 1, spare.data() + n);
        for (std::int64_t y = from; y < end; ++y) {
            std::uint8_t* rowSpare = spare.data() + ((y - from) % 2 == 0 ? 0 : n);
            if (prev == rowSpare) rowSpare = spare.data() + (rowSpare == spare.data() ? n : 0);
            const std::uint8_t* row = rows_.Row(y, rowSpare);
            FilterRow(row, prev, n, bpp_, adaptive_, vector_, filtered.data() + static_cast<std::size_t>(y - from) * stride,
                      trial.data());
            prev = row;
        }
        const std::size_t dictionary = static_cast<std::size_t>(first - from) * stride;
        const std::uint8_t* raw = filtered.data() + dictionary;
        const std::size_t rawBytes = filtered.size() - dictionary;
        const std::size_t window = std::min(dictionary, kWindowBytes);
        const bool last = end == height_;
        // Run-length matching first; where that already packs the rows
        // tightly, they repeat at a distance too, and level 4 is tried as
        // well, the smaller kept; so too where matches at a distance pack
        // the band's first bytes tighter (a periodic texture).
        if (!Deflate(Z_RLE, raw, rawBytes, raw - window, window, last, band.data)) return;
        if (band.data.size() < rawBytes / kRepetitive || MatchesAtADistancePay(raw, rawBytes)) {
            std::vector<std::uint8_t> other;
            if (!Deflate(kPngLevel, raw, rawBytes, raw - window, window, last, other)) return;
            if (other.size() < band.data.size()) band.data.swap(other);
        }
        band.ok = true;
        band.adler = static_cast<std::uint32_t>(adler32(1, raw, static_cast<uInt>(rawBytes)));
        band.rawBytes = rawBytes;
    }

private:
    // Raw deflate of n bytes after a dictionary of `window` bytes, ended by
    // a sync flush (or, for the last band, the end of the stream):
    // `strategy` Z_RLE for run-length matching at level 1, else the level,
    // with zlib's strategy for filtered rows where they are filtered.
    bool Deflate(int strategy, const std::uint8_t* in, std::size_t n, const std::uint8_t* dictionary,
                 std::size_t window, bool last, std::vector<std::uint8_t>& out) const {
        z_stream z{};
        const int level = strategy == Z_RLE ? 1 : strategy;
        const int zStrategy = strategy == Z_RLE ? Z_RLE : adaptive_ ? Z_FILTERED : Z_DEFAULT_STRATEGY;
        if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, zStrategy) != Z_OK) return false;
        if (window > 0) deflateSetDictionary(&z, dictionary, static_cast<uInt>(window));
        try {
            out.resize(deflateBound(&z, n) + 16);
        } catch (const std::bad_alloc&) {
            deflateEnd(&z);
            return false;
        }
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = static_cast<uInt>(n);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        const bool ok = last ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
        out.resize(out.size() - z.avail_out);
        deflateEnd(&z);
        return ok;
    }

    const PngRows& rows_;
    std::int64_t height_;
    std::size_t bpp_;
    bool adaptive_;
    AdaptiveFilter vector_;
    std::int64_t rowsPerBand_;
    std::int64_t windowRows_;
};

void PutBig32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// One chunk: length, type, data (in two parts), check.
bool WriteChunk(ByteSink& out, const char* type, const std::uint8_t* a, std::size_t an, const std::uint8_t* b,
                std::size_t bn) {
    std::uint8_t head[8];
    PutBig32(head, static_cast<std::uint32_t>(an + bn));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (an > 0) crc = crc32(crc, a, static_cast<uInt>(an));
    if (bn > 0) crc = crc32(crc, b, static_cast<uInt>(bn));
    std::uint8_t check[4];
    PutBig32(check, static_cast<std::uint32_t>(crc));
    return out.Write(head, 8) && (an == 0 || out.Write(a, an)) && (bn == 0 || out.Write(b, bn)) && out.Write(check, 4);
}

}  // namespace

bool WritePng(const DibImage& image, ByteSink& out, std::string* reason) {
    const unsigned bits = image.BitsPerPixel();
    int colourType = PNG_COLOR_TYPE_GRAY;
    int depth = 8;
    PngHeader s;
    s.out = &out;
    if (bits == 24) {
        colourType = PNG_COLOR_TYPE_RGB;
    } else if (!HasIdentityGrayRamp(image)) {
        colourType = PNG_COLOR_TYPE_PALETTE;
        depth = static_cast<int>(bits);
        for (const auto& c : PaletteForWriting(image)) s.palette.push_back(png_color{c[0], c[1], c[2]});
    }
    auto writeFailed = [reason](int error) {
        FailWith(reason, std::string("cannot write the file: ") + std::strerror(error));
        errno = error;
        return false;
    };
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnWriteError, OnWarning);
    if (s.png == nullptr) return FailWith(reason, "there is not enough memory to write the image");
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) return FailWith(reason, "there is not enough memory to write the image");
    if (!WriteHeader(s, static_cast<std::uint32_t>(image.Width), static_cast<std::uint32_t>(image.Height), depth,
                     colourType)) {
        if (s.sinkError != 0) return writeFailed(s.sinkError);
        return FailWith(reason, std::string("PNG: ") + s.message);
    }

    const bool rgb = colourType == PNG_COLOR_TYPE_RGB;
    const PngRows rows(image, depth, rgb);
    const bool adaptive = colourType != PNG_COLOR_TYPE_PALETTE && depth >= 8;
    const BandedDeflate deflater(rows, image.Height, rgb ? 3 : 1, adaptive);
    const int count = deflater.Count();
    const std::size_t rawTotal = (rows.Bytes() + 1) * static_cast<std::size_t>(image.Height);
    const int threads = std::max(1, std::min(threads::For(rawTotal, 2 * kBandBytes), count));
    std::vector<Band> bands(static_cast<std::size_t>(threads));
    // The zlib header (deflate, 32 KiB window, level 2 to 5) and, after the
    // last band, the check of all the filtered bytes.
    const std::uint8_t zlibHeader[2] = {0x78, 0x5E};
    std::uint32_t adler = 1;
    for (int first = 0; first < count; first += threads) {
        const int wave = std::min(threads, count - first);
        threads::Run(wave, wave, [&](int k) { deflater.Run(first + k, bands[static_cast<std::size_t>(k)]); });
        for (int k = 0; k < wave; ++k) {
            Band& band = bands[static_cast<std::size_t>(k)];
            if (!band.ok) return FailWith(reason, "there is not enough memory to write the image");
            adler = static_cast<std::uint32_t>(adler32_combine(adler, band.adler, static_cast<z_off_t>(band.rawBytes)));
            if (first + k == count - 1) {
                std::uint8_t check[4];
                PutBig32(check, adler);
                band.data.insert(band.data.end(), check, check + 4);
            }
            const bool ok = first + k == 0 ? WriteChunk(out, "IDAT", zlibHeader, 2, band.data.data(), band.data.size())
                                           : WriteChunk(out, "IDAT", band.data.data(), band.data.size(), nullptr, 0);
            if (!ok) return writeFailed(errno != 0 ? errno : EIO);
            std::vector<std::uint8_t>().swap(band.data);
        }
    }
    if (!WriteChunk(out, "IEND", nullptr, 0, nullptr, 0) || !out.Flush()) return writeFailed(errno != 0 ? errno : EIO);
    return true;
}

bool EncodePng(const DibImage& image, std::vector<std::uint8_t>& out, std::string* reason) {
    out.clear();
    VectorSink sink(out);
    return WritePng(image, sink, reason);
}

}  // namespace tessoral
