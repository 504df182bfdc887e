// SPDX-License-Identifier: GPL-3.0-or-later
// PNG through libpng, read from a byte source as libpng asks for the bytes
// and decoded straight into the raster's rows (libpng's transformations
// give the held layout: blue-green-red, packed indices, 16 bits scaled with
// rounding), and written from the image's rows into a sink. libpng reports
// errors by a long jump back to the function that armed it, so every C++
// object lives in the state structs, made before the jump point, and the
// functions that arm it make none.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "image/ImageFormats.h"
#include "image/Raster.h"
#include "image/StreamCodecs.h"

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

// The bytes of filtered image data a w x h image of `bitsPerPixel` needs:
// a filter byte and the packed pixels of each row of each pass.
std::uint64_t RawBytes(std::uint64_t w, std::uint64_t h, std::uint64_t bitsPerPixel, bool interlaced) {
    auto rows = [&](std::uint64_t pw, std::uint64_t ph) {
        return pw == 0 || ph == 0 ? 0 : ((pw * bitsPerPixel + 7) / 8 + 1) * ph;
    };
    if (!interlaced) return rows(w, h);
    static const unsigned x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    static const unsigned y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    std::uint64_t total = 0;
    for (int p = 0; p < 7; ++p)
        total += rows(w > x0[p] ? (w - x0[p] + dx[p] - 1) / dx[p] : 0, h > y0[p] ? (h - y0[p] + dy[p] - 1) / dy[p] : 0);
    return total;
}

// The lengths of the image-data chunks of a source that can seek, the
// source left where it was; nothing for a stream.
std::optional<std::uint64_t> ImageDataBytes(ByteSource& source) {
    if (!source.Remaining()) return std::nullopt;
    const std::uint64_t start = source.Position();
    std::uint64_t total = 0;
    if (source.Skip(8)) {
        std::uint8_t head[8];
        while (source.Read(head, 8) == 8) {
            const std::uint64_t length = std::uint64_t{head[0]} << 24 | std::uint64_t{head[1]} << 16 |
                                         std::uint64_t{head[2]} << 8 | head[3];
            if (std::memcmp(head + 4, "IDAT", 4) == 0) total += length;
            if (std::memcmp(head + 4, "IEND", 4) == 0 || !source.Skip(length + 4)) break;
        }
    }
    if (!source.SeekTo(start)) return std::nullopt;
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
    const std::optional<std::uint64_t> imageData = ImageDataBytes(source);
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
    // a large image far denser than any real one.
    if (s.width >= 1 && s.height >= 1 && s.width <= kMaxDimension && s.height <= kMaxDimension) {
        const std::uint64_t held = (std::uint64_t{s.width} * (kind == SampleKind::Rgb ? 24 : bits) + 31) / 32 * 4 *
                                   s.height;
        const int channels = png_get_channels(s.png, s.info);
        const std::uint64_t raw = RawBytes(s.width, s.height, static_cast<std::uint64_t>(channels) * s.depth,
                                           s.interlace != PNG_INTERLACE_NONE);
        if ((imageData && *imageData * kDeflateMostExpansion + kDeflateMostExpansion < raw) ||
            !WithinDenseLimit(held, inputBytes))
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
    // not known in advance, the rows written so far are held to the rule a
    // file of the bytes read so far would be.
    std::uint64_t written = 0;
    for (int pass = 0; pass < s.passes; ++pass) {
        for (png_uint_32 y = 0; y < s.height; ++y) {
            std::uint8_t* row = growing ? out.GrowTo(y) : out.Row(y);
            if (row == nullptr) return FailWith(reason, "there is not enough memory for the image");
            if (!ReadRow(s, row)) return FailWith(reason, std::string("PNG: ") + s.message);
            if (stream) {
                written += s.rowBytes;
                const std::uint64_t read = source.Position();
                if (written > MaxHeldBytesFor(read) || !WithinDenseLimit(written, read))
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

// The zlib level a PNG is written at, with libpng's filter chosen per row.
// Measured on 23 photographs and 5 synthetic images (gradient, blocks,
// blank, noise, smoothed noise): level 4 takes 0.49 of level 6's (zlib's
// default) time on the photographs and 0.64 on the synthetic ones, for
// files 1.2 % and 1.7 % larger in all; level 3 is 9 % larger, and run-length
// matching alone grows a gradient tenfold.
constexpr int kPngLevel = 4;

struct PngWrite {
    ByteSink* out = nullptr;
    char message[256] = {};
    png_structp png = nullptr;
    png_infop info = nullptr;
    const DibImage* image = nullptr;
    int colourType = PNG_COLOR_TYPE_GRAY;
    int depth = 8;
    std::vector<png_color> palette;
    std::vector<std::uint8_t> scratch;  // a packed row with its last bits cleared
    int level = kPngLevel;
    int sinkError = 0;  // errno of a write to the sink that failed

    ~PngWrite() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

void OnWriteError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngWrite*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWrite(png_structp png, png_bytep data, std::size_t n) {
    auto* state = static_cast<PngWrite*>(png_get_io_ptr(png));
    if (!state->out->Write(data, n)) {
        state->sinkError = errno != 0 ? errno : EIO;
        png_error(png, "cannot write");
    }
}

void OnFlush(png_structp) {}

bool WriteAllRows(PngWrite& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_write_fn(s.png, &s, OnWrite, OnFlush);
    const DibImage& image = *s.image;
    png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(image.Width), static_cast<png_uint_32>(image.Height),
                 s.depth, s.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (s.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(s.png, s.info, s.palette.data(), static_cast<int>(s.palette.size()));
    png_set_compression_level(s.png, s.level);
    png_set_compression_buffer_size(s.png, std::size_t{1} << 18);
    png_write_info(s.png, s.info);
    if (s.colourType == PNG_COLOR_TYPE_RGB) png_set_bgr(s.png);
    const std::size_t rowLength = image.RowLength();
    const std::size_t used = (static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(s.depth) *
                                  (s.colourType == PNG_COLOR_TYPE_RGB ? 3 : 1) + 7) / 8;
    const auto tail = static_cast<unsigned>(static_cast<std::size_t>(image.Width) * static_cast<unsigned>(s.depth) % 8);
    for (std::int32_t y = 0; y < image.Height; ++y) {
        const std::uint8_t* row = image.Pixels.data() + static_cast<std::size_t>(image.Height - 1 - y) * rowLength;
        if (tail != 0) {
            std::memcpy(s.scratch.data(), row, used);
            s.scratch[used - 1] &= static_cast<std::uint8_t>(0xFF << (8 - tail));
            row = s.scratch.data();
        }
        png_write_row(s.png, row);
    }
    png_write_end(s.png, nullptr);
    return true;
}

}  // namespace

bool WritePng(const DibImage& image, ByteSink& out, std::string* reason) {
    PngWrite s;
    s.out = &out;
    s.image = &image;
    const unsigned bits = image.BitsPerPixel();
    if (bits == 24) {
        s.colourType = PNG_COLOR_TYPE_RGB;
    } else if (!HasIdentityGrayRamp(image)) {
        s.colourType = PNG_COLOR_TYPE_PALETTE;
        s.depth = static_cast<int>(bits);
        for (const auto& c : PaletteForWriting(image)) s.palette.push_back(png_color{c[0], c[1], c[2]});
    }
    try {
        s.scratch.resize(image.RowLength());
    } catch (const std::bad_alloc&) {
        return FailWith(reason, "there is not enough memory to write the image");
    }
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnWriteError, OnWarning);
    if (s.png == nullptr) return FailWith(reason, "there is not enough memory to write the image");
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) return FailWith(reason, "there is not enough memory to write the image");
    if (WriteAllRows(s) && out.Flush()) return true;
    if (s.sinkError == 0 && s.message[0] != '\0') return FailWith(reason, std::string("PNG: ") + s.message);
    const int error = s.sinkError != 0 ? s.sinkError : errno;
    FailWith(reason, std::string("cannot write the file: ") + std::strerror(error));
    errno = error;
    return false;
}

bool EncodePng(const DibImage& image, std::vector<std::uint8_t>& out, std::string* reason) {
    out.clear();
    VectorSink sink(out);
    return WritePng(image, sink, reason);
}

}  // namespace tessoral
