// SPDX-License-Identifier: GPL-3.0-or-later
// PNG through libpng. libpng reports errors by a long jump back to the
// function that armed it, so every C++ object lives in the state structs,
// made before the jump point, and the functions that arm it make none.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "image/ImageFormats.h"
#include "image/Raster.h"

namespace tessoral {
namespace {

constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

struct PngRead {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    char message[256] = {};
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Filled in by ReadHeader.
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, passes = 1;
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
    auto* state = static_cast<PngRead*>(png_get_io_ptr(png));
    if (n > state->size - state->pos) png_error(png, "the file ends early");
    std::memcpy(out, state->data + state->pos, n);
    state->pos += n;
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
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
        if (png_get_PLTE(s.png, s.info, &s.palette, &s.paletteSize) == 0) png_error(s.png, "the palette is missing");
    }
    // One byte per sample below 8 bits; two (kept, scaled later) at 16.
    if (s.depth < 8) {
        if (s.colourType == PNG_COLOR_TYPE_GRAY && s.depth > 1) {
            png_set_expand_gray_1_2_4_to_8(s.png);
        } else {
            png_set_packing(s.png);
        }
    }
    if (s.colourType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(s.png);
    s.passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    s.rowBytes = png_get_rowbytes(s.png, s.info);
    return true;
}

// Reads the whole (interlaced) image into rows.
bool ReadImage(PngRead& s, png_bytepp rows) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_read_image(s.png, rows);
    return true;
}

bool ReadRow(PngRead& s, png_bytep row) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_read_row(s.png, row, nullptr);
    return true;
}

void ToSamples(const std::uint8_t* row, std::size_t count, bool sixteen, std::uint8_t* samples) {
    if (!sixteen) {
        std::memcpy(samples, row, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = ScaleSample(static_cast<std::uint32_t>(row[2 * i] << 8 | row[2 * i + 1]), 65535);
}

}  // namespace

bool DecodePng(const std::uint8_t* data, std::size_t size, Raster& out, std::string* reason) {
    PngRead s;
    s.data = data;
    s.size = size;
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
    if (!out.Start(s.width, s.height, kind, bits, size, reason)) return false;
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<std::array<std::uint8_t, 3>> colours(static_cast<std::size_t>(s.paletteSize));
        for (int i = 0; i < s.paletteSize; ++i) colours[i] = {s.palette[i].red, s.palette[i].green, s.palette[i].blue};
        out.SetPalette(colours);
    } else if (kind == SampleKind::Index) {
        out.SetPalette({{0, 0, 0}, {255, 255, 255}});
    }

    const bool sixteen = s.depth == 16;
    const std::size_t count = out.RowSamples();
    if (s.rowBytes < count * (sixteen ? 2 : 1)) return FailWith(reason, "PNG: the rows are shorter than the image");
    std::vector<std::uint8_t> samples;
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    try {
        samples.resize(count);
        pixels.resize(s.passes > 1 ? s.rowBytes * s.height : s.rowBytes);
        if (s.passes > 1) {
            rows.resize(s.height);
            for (png_uint_32 y = 0; y < s.height; ++y) rows[y] = pixels.data() + y * s.rowBytes;
        }
    } catch (const std::bad_alloc&) {
        return FailWith(reason, "there is not enough memory for the image");
    }
    if (s.passes > 1) {
        if (!ReadImage(s, rows.data())) return FailWith(reason, std::string("PNG: ") + s.message);
        for (png_uint_32 y = 0; y < s.height; ++y) {
            ToSamples(rows[y], count, sixteen, samples.data());
            out.PutRow(y, samples.data());
        }
        return true;
    }
    for (png_uint_32 y = 0; y < s.height; ++y) {
        if (!ReadRow(s, pixels.data())) return FailWith(reason, std::string("PNG: ") + s.message);
        ToSamples(pixels.data(), count, sixteen, samples.data());
        out.PutRow(y, samples.data());
    }
    return true;
}

namespace {

struct PngWrite {
    std::vector<std::uint8_t>* out = nullptr;
    char message[256] = {};
    png_structp png = nullptr;
    png_infop info = nullptr;
    const DibImage* image = nullptr;
    int colourType = PNG_COLOR_TYPE_GRAY;
    int depth = 8;
    std::vector<png_color> palette;
    std::vector<std::uint8_t> samples;

    ~PngWrite() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

void OnWriteError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngWrite*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

bool Append(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t n) {
    try {
        out.insert(out.end(), data, data + n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void OnWrite(png_structp png, png_bytep data, std::size_t n) {
    auto* state = static_cast<PngWrite*>(png_get_io_ptr(png));
    if (!Append(*state->out, data, n)) png_error(png, "there is not enough memory to write the image");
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
    png_write_info(s.png, s.info);
    if (s.depth < 8) png_set_packing(s.png);
    for (std::int32_t y = 0; y < image.Height; ++y) {
        GetRow(image, y, s.samples.data());
        png_write_row(s.png, s.samples.data());
    }
    png_write_end(s.png, nullptr);
    return true;
}

}  // namespace

bool EncodePng(const DibImage& image, std::vector<std::uint8_t>& out, std::string* reason) {
    PngWrite s;
    s.out = &out;
    s.image = &image;
    out.clear();
    const unsigned bits = image.BitsPerPixel();
    if (bits == 24) {
        s.colourType = PNG_COLOR_TYPE_RGB;
    } else if (!HasIdentityGrayRamp(image)) {
        s.colourType = PNG_COLOR_TYPE_PALETTE;
        s.depth = static_cast<int>(bits);
        for (const auto& c : PaletteForWriting(image)) s.palette.push_back(png_color{c[0], c[1], c[2]});
    }
    s.samples.resize(static_cast<std::size_t>(image.Width) * 3);
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnWriteError, OnWarning);
    if (s.png == nullptr) return FailWith(reason, "there is not enough memory to write the image");
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) return FailWith(reason, "there is not enough memory to write the image");
    if (!WriteAllRows(s)) return FailWith(reason, std::string("PNG: ") + s.message);
    return true;
}

}  // namespace tessoral
