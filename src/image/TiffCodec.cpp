// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF through libtiff, over a file held in memory. Strip images of gray
// levels, palette indices or RGB samples are read sample by sample; every
// other kind libtiff understands (tiles, separate planes, YCbCr, CMYK, ...)
// is read through its RGBA interface as colour.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "image/ImageFormats.h"
#include "image/Raster.h"

namespace tessoral {
namespace {

// No single block libtiff allocates for a strip or tile may be larger.
constexpr tmsize_t kMaxSingleAlloc = tmsize_t{256} << 20;

struct TiffStream {
    const std::uint8_t* data = nullptr;  // reading
    std::vector<std::uint8_t>* out = nullptr;  // writing
    std::uint64_t size = 0;
    std::uint64_t pos = 0;
    std::string message;
};

int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* s = static_cast<TiffStream*>(user);
    if (s->message.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        s->message = (module != nullptr && *module != '\0') ? std::string(module) + ": " + text : std::string(text);
    }
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

tmsize_t OnRead(thandle_t h, void* buffer, tmsize_t n) {
    auto* s = static_cast<TiffStream*>(h);
    const std::uint64_t size = s->out != nullptr ? s->out->size() : s->size;
    if (n <= 0 || s->pos >= size) return 0;
    const std::uint64_t take = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), size - s->pos);
    std::memcpy(buffer, (s->out != nullptr ? s->out->data() : s->data) + s->pos, static_cast<std::size_t>(take));
    s->pos += take;
    return static_cast<tmsize_t>(take);
}

tmsize_t OnWrite(thandle_t h, void* buffer, tmsize_t n) {
    auto* s = static_cast<TiffStream*>(h);
    if (s->out == nullptr || n < 0) return -1;
    try {
        const std::uint64_t end = s->pos + static_cast<std::uint64_t>(n);
        if (end > s->out->size()) s->out->resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::memcpy(s->out->data() + s->pos, buffer, static_cast<std::size_t>(n));
    s->pos += static_cast<std::uint64_t>(n);
    return n;
}

toff_t OnSeek(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<TiffStream*>(h);
    const std::uint64_t size = s->out != nullptr ? s->out->size() : s->size;
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = s->pos;
    if (whence == SEEK_END) base = size;
    const std::uint64_t target = base + offset;
    if (target < base || (s->out == nullptr && target > size) || target > (std::uint64_t{1} << 40))
        return static_cast<toff_t>(-1);
    s->pos = target;
    return s->pos;
}

int OnClose(thandle_t) { return 0; }

toff_t OnSize(thandle_t h) {
    auto* s = static_cast<TiffStream*>(h);
    return s->out != nullptr ? s->out->size() : s->size;
}

int OnMap(thandle_t, void**, toff_t*) { return 0; }
void OnUnmap(thandle_t, void*, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle Open(TiffStream& stream, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &stream);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &stream);
    TIFF* tif = TIFFClientOpenExt("image", mode, &stream, OnRead, OnWrite, OnSeek, OnClose, OnSize, OnMap,
                                  OnUnmap, options);
    TIFFOpenOptionsFree(options);
    return TiffHandle(tif);
}

std::string Problem(const TiffStream& s, const char* fallback) {
    return "TIFF: " + (s.message.empty() ? std::string(fallback) : s.message);
}

// Sample `i` of a row of `bits`-bit samples (1, 2, 4, 8 or 16; 16 in host order).
std::uint32_t SampleAt(const std::uint8_t* row, std::size_t i, unsigned bits) {
    switch (bits) {
    case 16: {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return v;
    }
    case 8:
        return row[i];
    default: {
        const std::size_t bit = i * bits;
        return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    }
    }
}

bool ReadThroughRgba(TIFF* tif, const TiffStream& s, std::uint32_t width, std::uint32_t height, Raster& out,
                     std::string* reason) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) return FailWith(reason, std::string("TIFF: ") + message);
    if (!out.Start(width, height, SampleKind::Rgb, 24, s.size, reason)) return false;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint8_t> samples;
    try {
        pixels.resize(static_cast<std::size_t>(width) * height);
        samples.resize(static_cast<std::size_t>(width) * 3);
    } catch (const std::bad_alloc&) {
        return FailWith(reason, "there is not enough memory for the image");
    }
    if (!TIFFReadRGBAImageOriented(tif, width, height, pixels.data(), ORIENTATION_TOPLEFT, 0))
        return FailWith(reason, Problem(s, "the image data cannot be read"));
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t* p = pixels.data() + static_cast<std::size_t>(y) * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            samples[x * 3] = static_cast<std::uint8_t>(TIFFGetR(p[x]));
            samples[x * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(p[x]));
            samples[x * 3 + 2] = static_cast<std::uint8_t>(TIFFGetB(p[x]));
        }
        out.PutRow(y, samples.data());
    }
    return true;
}

}  // namespace

bool DecodeTiff(const std::uint8_t* data, std::size_t size, Raster& out, std::string* reason) {
    TiffStream s;
    s.data = data;
    s.size = size;
    TiffHandle tif = Open(s, "rm");
    if (!tif) return FailWith(reason, Problem(s, "the header cannot be read"));
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        return FailWith(reason, "TIFF: the width or height is missing");
    if (width == 0 || height == 0) return FailWith(reason, "the width or height is 0");
    if (width > static_cast<std::uint32_t>(kMaxDimension) || height > static_cast<std::uint32_t>(kMaxDimension))
        return FailWith(reason, "the width or height is larger than " + std::to_string(kMaxDimension));
    std::uint16_t spp = 1, bits = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, photometric = 0;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    const bool plain = !TIFFIsTiled(tif.get()) && (planar == PLANARCONFIG_CONTIG || spp == 1) &&
                       format == SAMPLEFORMAT_UINT && spp >= 1;
    const bool grayOrWhite = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool direct =
        plain && ((grayOrWhite && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16)) ||
                  (photometric == PHOTOMETRIC_PALETTE && spp == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) ||
                  (photometric == PHOTOMETRIC_RGB && spp >= 3 && (bits == 8 || bits == 16)));
    if (!direct) return ReadThroughRgba(tif.get(), s, width, height, out, reason);

    const bool white = photometric == PHOTOMETRIC_MINISWHITE;
    SampleKind kind = SampleKind::Gray;
    unsigned held = 8;
    if (photometric == PHOTOMETRIC_PALETTE) {
        kind = SampleKind::Index;
        held = bits == 1 ? 1 : bits <= 4 ? 4 : 8;
    } else if (photometric == PHOTOMETRIC_RGB) {
        kind = SampleKind::Rgb;
    } else if (bits == 1) {
        kind = SampleKind::Index;
        held = 1;
    }
    if (!out.Start(width, height, kind, held, size, reason)) return false;
    if (photometric == PHOTOMETRIC_PALETTE) {
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif.get(), TIFFTAG_COLORMAP, &r, &g, &b)) return FailWith(reason, "TIFF: the colour map is missing");
        std::vector<std::array<std::uint8_t, 3>> colours(std::size_t{1} << bits);
        // Entries are 16-bit, their high byte the colour, as libtiff reads
        // them; a map whose entries all fit 8 bits was written 8-bit.
        unsigned shift = 0;
        for (std::size_t i = 0; i < colours.size(); ++i)
            if (r[i] > 255 || g[i] > 255 || b[i] > 255) shift = 8;
        for (std::size_t i = 0; i < colours.size(); ++i)
            colours[i] = {static_cast<std::uint8_t>(r[i] >> shift), static_cast<std::uint8_t>(g[i] >> shift),
                          static_cast<std::uint8_t>(b[i] >> shift)};
        out.SetPalette(colours);
    } else if (kind == SampleKind::Index) {
        out.SetPalette({{0, 0, 0}, {255, 255, 255}});
    }

    const tmsize_t lineBytes = TIFFScanlineSize(tif.get());
    const std::size_t need = (static_cast<std::size_t>(width) * spp * bits + 7) / 8;
    if (lineBytes <= 0 || static_cast<std::size_t>(lineBytes) < need)
        return FailWith(reason, Problem(s, "the rows are shorter than the image"));
    std::vector<std::uint8_t> line, samples;
    try {
        line.resize(static_cast<std::size_t>(lineBytes));
        samples.resize(out.RowSamples());
    } catch (const std::bad_alloc&) {
        return FailWith(reason, "there is not enough memory for the image");
    }
    const std::uint32_t maxValue = (1u << bits) - 1;
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif.get(), line.data(), y, 0) < 0)
            return FailWith(reason, Problem(s, "the image data cannot be read"));
        for (std::uint32_t x = 0; x < width; ++x) {
            if (kind == SampleKind::Rgb) {
                for (unsigned c = 0; c < 3; ++c)
                    samples[x * 3 + c] = ScaleSample(SampleAt(line.data(), std::size_t{x} * spp + c, bits), maxValue);
                continue;
            }
            std::uint32_t v = SampleAt(line.data(), std::size_t{x} * spp, bits);
            if (white) v = maxValue - v;
            samples[x] = (kind == SampleKind::Index && photometric == PHOTOMETRIC_PALETTE) || bits == 1
                             ? static_cast<std::uint8_t>(v)
                             : ScaleSample(v, maxValue);
        }
        out.PutRow(y, samples.data());
    }
    return true;
}

bool EncodeTiff(const DibImage& image, std::vector<std::uint8_t>& out, std::string* reason) {
    out.clear();
    TiffStream s;
    s.out = &out;
    const unsigned bits = image.BitsPerPixel();
    const bool rgb = bits == 24;
    const bool gray = HasIdentityGrayRamp(image);
    const unsigned sampleBits = rgb || gray ? 8 : bits;
    std::vector<std::uint16_t> map[3];
    if (!rgb && !gray) {
        const auto palette = PaletteForWriting(image);
        for (auto& m : map) m.assign(std::size_t{1} << bits, 0);
        for (std::size_t i = 0; i < palette.size(); ++i)
            for (int c = 0; c < 3; ++c) map[c][i] = static_cast<std::uint16_t>(palette[i][c] * 257);
    }
    {
        TiffHandle tif = Open(s, "w");
        if (!tif) return FailWith(reason, Problem(s, "the file cannot be started"));
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.Width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.Height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(sampleBits));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(rgb ? 3 : 1));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                     static_cast<std::uint16_t>(rgb ? PHOTOMETRIC_RGB : gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE));
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG));
        TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(ORIENTATION_TOPLEFT));
        TIFFSetField(t, TIFFTAG_COMPRESSION,
                     static_cast<std::uint16_t>(TIFFIsCODECConfigured(COMPRESSION_LZW) ? COMPRESSION_LZW : COMPRESSION_NONE));
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        if (!rgb && !gray) TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
        const std::size_t w = static_cast<std::size_t>(image.Width);
        std::vector<std::uint8_t> samples(w * 3), line((w * (rgb ? 24 : sampleBits) + 7) / 8);
        for (std::int32_t y = 0; y < image.Height; ++y) {
            GetRow(image, y, samples.data());
            if (sampleBits == 8) {
                std::memcpy(line.data(), samples.data(), line.size());
            } else {
                std::fill(line.begin(), line.end(), 0);
                for (std::size_t x = 0; x < w; ++x) {
                    const std::size_t bit = x * sampleBits;
                    line[bit / 8] = static_cast<std::uint8_t>(line[bit / 8] | (samples[x] << (8 - sampleBits - bit % 8)));
                }
            }
            if (TIFFWriteScanline(t, line.data(), static_cast<std::uint32_t>(y), 0) < 0)
                return FailWith(reason, Problem(s, "the image data cannot be written"));
        }
        if (!TIFFWriteDirectory(t)) return FailWith(reason, Problem(s, "the directory cannot be written"));
    }
    if (!s.message.empty()) return FailWith(reason, Problem(s, ""));
    return true;
}

}  // namespace tessoral
