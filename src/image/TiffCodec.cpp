// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF through libtiff, over a file held in memory or read from a file of
// known size. Images of gray levels, palette indices, RGB or CMYK samples,
// 16-bit and floating-point samples among them, are read strip by strip or
// band of tiles by band of tiles straight into the held rows; every other
// kind libtiff understands (separate planes, YCbCr, 8-bit CMYK, ...) is read
// through its RGBA interface as colour, one band of rows at a time. Each
// buffer a decode needs is counted against the file's size before it is
// allocated.
//
// Writing puts the image in strips of about 256 KiB, a batch of strips
// made across the threads and then written in order as raw strips:
// uncompressed and deflate strips made here, LZW, PackBits and the fax
// codes by libtiff's own encoders, one strip each. A deflate strip is coded
// by zlib's run-length matching; where that packs it below an eighth, or
// where matches at a distance pack its first 16 KiB tighter (rows that
// repeat, a periodic texture), by libdeflate at the level zlib and libtiff
// use by default as well, the smaller kept (image/DeflateChoice.h).
#include <tiffio.h>
#include <unistd.h>
#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "image/ByteSource.h"
#include "image/DeflateChoice.h"
#include "image/ImageFormats.h"
#include "image/Raster.h"
#include "parallel/Threads.h"

namespace tessoral {
namespace {

// Reads from a file shorter than this go through a window read ahead.
constexpr std::uint64_t kReadAhead = std::uint64_t{256} << 10;
// No single block libtiff allocates for a strip or tile may be larger.
constexpr tmsize_t kMaxSingleAlloc = tmsize_t{256} << 20;
// The uncompressed bytes of a strip the writer makes.
constexpr std::size_t kStripBytes = std::size_t{256} << 10;
// The largest band buffer decoded on several threads at once, and the most
// the threads' buffers (each a band and libtiff's copy of its compressed
// bytes) may take together beyond one thread's.
constexpr std::uint64_t kMaxParallelBand = std::uint64_t{4} << 20;
constexpr std::uint64_t kParallelBuffers = std::uint64_t{16} << 20;
// The deflate level of strips that repeat: zlib's default, which libtiff
// uses too.
constexpr int kDeflateLevel = 6;

struct TiffStream {
    // Reading: a block in memory, or a source of known size.
    const std::uint8_t* data = nullptr;
    ByteSource* source = nullptr;
    // Writing: into bytes, or to a descriptor at offsets from 0.
    std::vector<std::uint8_t>* out = nullptr;
    int fd = -1;
    std::uint64_t size = 0;  // of the file read, or the end written so far
    std::uint64_t pos = 0;
    std::string message;
    int writeError = 0;
    // Held while reading from `source`, which handles on other threads share.
    std::mutex* lock = nullptr;
    // Bytes of `source` read ahead, from windowStart.
    std::vector<std::uint8_t> window;
    std::uint64_t windowStart = 0;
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

bool Writing(const TiffStream* s) { return s->out != nullptr || s->fd >= 0; }

tmsize_t OnRead(thandle_t h, void* buffer, tmsize_t n) {
    auto* s = static_cast<TiffStream*>(h);
    if (n <= 0 || s->pos >= s->size) return 0;
    const std::uint64_t take = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), s->size - s->pos);
    if (s->out != nullptr) {
        std::memcpy(buffer, s->out->data() + s->pos, static_cast<std::size_t>(take));
    } else if (s->data != nullptr) {
        std::memcpy(buffer, s->data + s->pos, static_cast<std::size_t>(take));
    } else if (s->source != nullptr) {
        // Short reads (libtiff's directory, an uncompressed file's small
        // strips one after another) come from a window of the file read
        // ahead; long ones straight from the file.
        const bool inWindow = s->pos >= s->windowStart && take <= s->window.size() &&
                              s->pos - s->windowStart <= s->window.size() - take;
        if (!inWindow) {
            std::unique_lock<std::mutex> held;
            if (s->lock != nullptr) held = std::unique_lock<std::mutex>(*s->lock);
            if (!s->source->SeekTo(s->pos)) return -1;
            if (take >= kReadAhead) {
                const std::size_t got = s->source->Read(buffer, static_cast<std::size_t>(take));
                s->pos += got;
                return static_cast<tmsize_t>(got);
            }
            try {
                s->window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadAhead, s->size - s->pos)));
            } catch (const std::bad_alloc&) {
                return -1;
            }
            s->window.resize(s->source->Read(s->window.data(), s->window.size()));
            s->windowStart = s->pos;
            if (s->window.size() < take) {
                // The file ended (or failed) early: what there is.
                std::memcpy(buffer, s->window.data(), s->window.size());
                s->pos += s->window.size();
                return static_cast<tmsize_t>(s->window.size());
            }
        }
        std::memcpy(buffer, s->window.data() + (s->pos - s->windowStart), static_cast<std::size_t>(take));
    } else {
        return -1;
    }
    s->pos += take;
    return static_cast<tmsize_t>(take);
}

tmsize_t OnWrite(thandle_t h, void* buffer, tmsize_t n) {
    auto* s = static_cast<TiffStream*>(h);
    if (!Writing(s) || n < 0) return -1;
    const std::uint64_t end = s->pos + static_cast<std::uint64_t>(n);
    if (s->out != nullptr) {
        try {
            if (end > s->out->size()) s->out->resize(static_cast<std::size_t>(end));
        } catch (const std::bad_alloc&) {
            return -1;
        }
        std::memcpy(s->out->data() + s->pos, buffer, static_cast<std::size_t>(n));
    } else {
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        std::uint64_t at = s->pos;
        std::size_t left = static_cast<std::size_t>(n);
        while (left > 0) {
            const ssize_t put = ::pwrite(s->fd, p, std::min<std::size_t>(left, std::size_t{1} << 30),
                                         static_cast<off_t>(at));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                s->writeError = put < 0 ? errno : EIO;
                return -1;
            }
            p += put;
            at += static_cast<std::uint64_t>(put);
            left -= static_cast<std::size_t>(put);
        }
    }
    s->pos = end;
    s->size = std::max(s->size, end);
    return n;
}

toff_t OnSeek(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<TiffStream*>(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = s->pos;
    if (whence == SEEK_END) base = s->size;
    const std::uint64_t target = base + offset;
    if (target < base || (!Writing(s) && target > s->size) || target > (std::uint64_t{1} << 40))
        return static_cast<toff_t>(-1);
    s->pos = target;
    return s->pos;
}

int OnClose(thandle_t) { return 0; }

toff_t OnSize(thandle_t h) { return static_cast<TiffStream*>(h)->size; }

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

// Floating-point sample `i` of a row of 32- or 64-bit samples (host order).
double FloatAt(const std::uint8_t* row, std::size_t i, unsigned bits) {
    if (bits == 32) {
        float v;
        std::memcpy(&v, row + 4 * i, 4);
        return v;
    }
    double v;
    std::memcpy(&v, row + 8 * i, 8);
    return v;
}

// CMYK ink to the colour shown: (255 - k) * (255 - c) / 255, rounded, as
// Pillow converts CMYK images.
std::uint8_t Unink(unsigned c, unsigned k) {
    const unsigned nk = 255 - k;
    const unsigned t = c * nk + 128;
    const unsigned m = ((t >> 8) + t) >> 8;
    return static_cast<std::uint8_t>(nk - m);
}

struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t spp = 1, bits = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, photometric = 0;
    std::uint16_t inkset = INKSET_CMYK;
    bool tiled = false;
    std::uint32_t tileWidth = 0, tileLength = 0, rowsPerStrip = 0;
};

// Reads the image's rows in bands: a strip at a time, or a row of tiles at
// a time laid side by side, each band's rows `stride` bytes apart.
class BandReader {
public:
    BandReader(TIFF* tif, const Layout& l) : tif_(tif), layout_(l) {
        if (l.tiled) {
            bandRows_ = l.tileLength;
            tileRowBytes_ = static_cast<std::uint64_t>(TIFFTileRowSize64(tif));
            tilesAcross_ = (l.width + l.tileWidth - 1) / l.tileWidth;
            stride_ = tileRowBytes_ * tilesAcross_;
            tileBytes_ = static_cast<std::uint64_t>(TIFFTileSize64(tif));
        } else {
            bandRows_ = std::min(std::max<std::uint32_t>(l.rowsPerStrip, 1), l.height);
            stride_ = static_cast<std::uint64_t>(TIFFScanlineSize64(tif));
            stripBytes_ = static_cast<std::uint64_t>(TIFFStripSize64(tif));
        }
    }
    // The bytes its buffers take; 0 when libtiff finds the layout unusable.
    std::uint64_t WorkingBytes() const {
        if (stride_ == 0 || (layout_.tiled ? tileBytes_ == 0 : stripBytes_ == 0)) return 0;
        return layout_.tiled ? tileBytes_ + stride_ * bandRows_ : stripBytes_;
    }
    std::uint32_t BandRows() const { return bandRows_; }
    std::uint64_t Stride() const { return stride_; }
    bool Allocate() {
        try {
            band_.resize(static_cast<std::size_t>(layout_.tiled ? stride_ * bandRows_ : stripBytes_));
            tile_.resize(static_cast<std::size_t>(tileBytes_));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // Reads the band starting at row y0 (a multiple of BandRows()).
    const std::uint8_t* Read(std::uint32_t y0, std::uint32_t rows) {
        if (!layout_.tiled) {
            const tmsize_t need = static_cast<tmsize_t>(stride_ * rows);
            const tmsize_t got = TIFFReadEncodedStrip(tif_, TIFFComputeStrip(tif_, y0, 0), band_.data(),
                                                      static_cast<tmsize_t>(band_.size()));
            return got < need ? nullptr : band_.data();
        }
        for (std::uint32_t t = 0; t < tilesAcross_; ++t) {
            const tmsize_t got = TIFFReadEncodedTile(tif_, TIFFComputeTile(tif_, t * layout_.tileWidth, y0, 0, 0),
                                                     tile_.data(), static_cast<tmsize_t>(tile_.size()));
            if (got < static_cast<tmsize_t>(tileRowBytes_ * rows)) return nullptr;
            for (std::uint32_t r = 0; r < rows; ++r)
                std::memcpy(band_.data() + r * stride_ + t * tileRowBytes_, tile_.data() + r * tileRowBytes_,
                            static_cast<std::size_t>(tileRowBytes_));
        }
        return band_.data();
    }

private:
    TIFF* tif_;
    Layout layout_;
    std::uint32_t bandRows_ = 1;
    std::uint64_t stride_ = 0, tileRowBytes_ = 0, tileBytes_ = 0, stripBytes_ = 0;
    std::uint32_t tilesAcross_ = 0;
    std::vector<std::uint8_t> band_, tile_;
};

// The levels of floating-point samples: [0, 1], or the least and the
// greatest finite sample when some lie outside.
struct FloatRange {
    double low = 0, high = 1;
    bool scaled = false;
};

std::string Figure(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::uint8_t FloatLevel(double v, const FloatRange& r) {
    if (std::isnan(v)) return 0;
    const double t = r.high > r.low ? (v - r.low) / (r.high - r.low) : (v > r.low ? 1.0 : 0.0);
    if (!(t > 0)) return 0;
    if (t >= 1) return 255;
    return static_cast<std::uint8_t>(std::floor(t * 255 + 0.5));
}

bool ReadThroughRgba(TIFF* tif, const TiffStream& s, const Layout& l, std::uint64_t inputBytes, Raster& out,
                     std::string* reason) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) return FailWith(reason, std::string("TIFF: ") + message);
    // A band of rows a strip or a row of tiles high, as libtiff decodes them.
    std::uint32_t bandRows = l.tiled ? l.tileLength : std::max<std::uint32_t>(l.rowsPerStrip, 1);
    bandRows = std::min(bandRows, l.height);
    const std::uint64_t working = std::uint64_t{4} * l.width * bandRows + std::uint64_t{3} * l.width;
    if (!FitsClaimLimit(l.width, l.height, 24, working, inputBytes, reason)) return false;
    if (!out.Start(l.width, l.height, SampleKind::Rgb, 24, inputBytes, reason)) return false;
    TIFFRGBAImage img{};
    if (!TIFFRGBAImageBegin(&img, tif, 1, message)) return FailWith(reason, std::string("TIFF: ") + message);
    struct Ender {
        TIFFRGBAImage* img;
        ~Ender() { TIFFRGBAImageEnd(img); }
    } ender{&img};
    img.req_orientation = ORIENTATION_TOPLEFT;
    // libtiff turns a band upside down (and each band's place in the
    // picture with it) for a file stored bottom row first.
    const bool flipped = img.orientation == ORIENTATION_BOTLEFT || img.orientation == ORIENTATION_BOTRIGHT ||
                         img.orientation == ORIENTATION_LEFTBOT || img.orientation == ORIENTATION_RIGHTBOT;
    std::vector<std::uint32_t> band;
    try {
        band.resize(static_cast<std::size_t>(l.width) * bandRows);
    } catch (const std::bad_alloc&) {
        return FailWith(reason, "there is not enough memory for the image");
    }
    for (std::uint32_t y0 = 0; y0 < l.height; y0 += bandRows) {
        const std::uint32_t rows = std::min(bandRows, l.height - y0);
        img.row_offset = static_cast<int>(y0);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, band.data(), l.width, rows))
            return FailWith(reason, Problem(s, "the image data cannot be read"));
        const std::uint32_t top = flipped ? l.height - y0 - rows : y0;
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint32_t* p = band.data() + static_cast<std::size_t>(r) * l.width;
            std::uint8_t* row = out.Row(top + r);
            for (std::uint32_t x = 0; x < l.width; ++x) {
                row[x * 3] = static_cast<std::uint8_t>(TIFFGetB(p[x]));
                row[x * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(p[x]));
                row[x * 3 + 2] = static_cast<std::uint8_t>(TIFFGetR(p[x]));
            }
        }
    }
    return true;
}

void NoteCompression(TIFF* tif, Raster& out) {
    std::uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
        compression == COMPRESSION_DEFLATE)
        TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    out.details.format = FileFormat::Tiff;
    out.details.tiff = {compression, predictor};
}

bool Decode(TiffStream& s, std::uint64_t inputBytes, Raster& out, std::string* reason) {
    TiffHandle tif = Open(s, "rm");
    if (!tif) return FailWith(reason, Problem(s, "the header cannot be read"));
    Layout l;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &l.width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &l.height))
        return FailWith(reason, "TIFF: the width or height is missing");
    if (l.width == 0 || l.height == 0) return FailWith(reason, "the width or height is 0");
    if (l.width > static_cast<std::uint32_t>(kMaxDimension) || l.height > static_cast<std::uint32_t>(kMaxDimension))
        return FailWith(reason, "the width or height is larger than " + std::to_string(kMaxDimension));
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &l.spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_INKSET, &l.inkset);
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    l.tiled = TIFFIsTiled(tif.get()) != 0;
    if (l.tiled) {
        TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &l.tileWidth);
        TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &l.tileLength);
        if (l.tileWidth == 0 || l.tileLength == 0) return FailWith(reason, "TIFF: the tile size is 0");
    } else {
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &l.rowsPerStrip);
    }
    NoteCompression(tif.get(), out);

    const bool contig = (l.planar == PLANARCONFIG_CONTIG || l.spp == 1) && l.spp >= 1;
    const bool uint = l.format == SAMPLEFORMAT_UINT;
    const bool real = l.format == SAMPLEFORMAT_IEEEFP && (l.bits == 32 || l.bits == 64);
    const bool grayOrWhite = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    const bool cmyk16 = l.photometric == PHOTOMETRIC_SEPARATED && l.inkset == INKSET_CMYK && l.spp >= 4 &&
                        l.bits == 16 && uint;
    const bool direct =
        contig && ((uint && ((grayOrWhite && (l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8 || l.bits == 16)) ||
                             (l.photometric == PHOTOMETRIC_PALETTE && l.spp == 1 &&
                              (l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8)) ||
                             (l.photometric == PHOTOMETRIC_RGB && l.spp >= 3 && (l.bits == 8 || l.bits == 16)))) ||
                   (real && (grayOrWhite || (l.photometric == PHOTOMETRIC_RGB && l.spp >= 3))) || cmyk16);
    if (!direct) return ReadThroughRgba(tif.get(), s, l, inputBytes, out, reason);

    const bool white = l.photometric == PHOTOMETRIC_MINISWHITE;
    const bool palette = l.photometric == PHOTOMETRIC_PALETTE;
    SampleKind kind = SampleKind::Gray;
    unsigned held = 8;
    if (palette) {
        kind = SampleKind::Index;
        held = l.bits == 1 ? 1 : l.bits <= 4 ? 4 : 8;
    } else if (l.photometric == PHOTOMETRIC_RGB || cmyk16) {
        kind = SampleKind::Rgb;
        held = 24;
    } else if (l.bits == 1 && !real) {
        kind = SampleKind::Index;
        held = 1;
    }
    BandReader reader(tif.get(), l);
    const std::uint64_t rowBits = static_cast<std::uint64_t>(l.width) * l.spp * l.bits;
    const std::uint64_t working = reader.WorkingBytes();
    if (working == 0 || reader.Stride() < (rowBits + 7) / 8)
        return FailWith(reason, Problem(s, "the rows are shorter than the image"));
    const std::uint64_t samplesBytes = static_cast<std::uint64_t>(l.width) * 3;
    if (!FitsClaimLimit(l.width, l.height, held, working + samplesBytes, inputBytes, reason)) return false;
    if (!out.Start(l.width, l.height, kind, held, inputBytes, reason)) return false;
    if (palette) {
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif.get(), TIFFTAG_COLORMAP, &r, &g, &b)) return FailWith(reason, "TIFF: the colour map is missing");
        std::vector<std::array<std::uint8_t, 3>> colours(std::size_t{1} << l.bits);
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
    std::vector<std::uint8_t> samples;
    if (!reader.Allocate()) return FailWith(reason, "there is not enough memory for the image");
    try {
        samples.resize(out.RowSamples());
    } catch (const std::bad_alloc&) {
        return FailWith(reason, "there is not enough memory for the image");
    }
    const std::uint32_t bandRows = reader.BandRows();
    const std::uint64_t stride = reader.Stride();
    const unsigned colours = kind == SampleKind::Rgb ? 3 : 1;

    FloatRange range;
    if (real) {
        // A first pass finds the samples' range.
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (std::uint32_t y0 = 0; y0 < l.height; y0 += bandRows) {
            const std::uint32_t rows = std::min(bandRows, l.height - y0);
            const std::uint8_t* band = reader.Read(y0, rows);
            if (band == nullptr) return FailWith(reason, Problem(s, "the image data cannot be read"));
            for (std::uint32_t r = 0; r < rows; ++r)
                for (std::uint32_t x = 0; x < l.width; ++x)
                    for (unsigned c = 0; c < colours; ++c) {
                        const double v = FloatAt(band + r * stride, std::size_t{x} * l.spp + c, l.bits);
                        if (!std::isfinite(v)) continue;
                        low = std::min(low, v);
                        high = std::max(high, v);
                    }
        }
        if (low <= high && (low < 0 || high > 1)) {
            range = {low, high, true};
            out.details.note = "levels scaled from " + Figure(low) + " to " + Figure(high);
        }
    }

    const std::uint32_t maxValue = l.bits >= 32 ? 0 : (1u << l.bits) - 1;
    // Rows [y0, y0 + rows) of a band into the held image.
    auto convert = [&](const std::uint8_t* band, std::uint32_t y0, std::uint32_t rows, std::uint8_t* samples) {
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint8_t* line = band + r * stride;
            const std::uint32_t y = y0 + r;
            if (kind == SampleKind::Gray && l.bits == 8 && l.spp == 1 && !white) {
                std::memcpy(out.Row(y), line, l.width);
                continue;
            }
            for (std::uint32_t x = 0; x < l.width; ++x) {
                const std::size_t at = std::size_t{x} * l.spp;
                if (real) {
                    for (unsigned c = 0; c < colours; ++c) {
                        std::uint8_t v = FloatLevel(FloatAt(line, at + c, l.bits), range);
                        if (white) v = static_cast<std::uint8_t>(255 - v);
                        samples[x * colours + c] = v;
                    }
                    continue;
                }
                if (cmyk16) {
                    const unsigned k = ScaleSample(SampleAt(line, at + 3, 16), 65535);
                    for (unsigned c = 0; c < 3; ++c)
                        samples[x * 3 + c] = Unink(ScaleSample(SampleAt(line, at + c, 16), 65535), k);
                    continue;
                }
                if (kind == SampleKind::Rgb) {
                    for (unsigned c = 0; c < 3; ++c)
                        samples[x * 3 + c] = ScaleSample(SampleAt(line, at + c, l.bits), maxValue);
                    continue;
                }
                std::uint32_t v = SampleAt(line, at, l.bits);
                if (white) v = maxValue - v;
                samples[x] = (kind == SampleKind::Index && palette) || l.bits == 1 ? static_cast<std::uint8_t>(v)
                                                                                     : ScaleSample(v, maxValue);
            }
            out.PutRow(y, samples);
        }
    };
    const std::uint32_t bands = (l.height + bandRows - 1) / bandRows;
    // Bands are decoded across the threads, each thread through a handle of
    // its own (reading from a file in turn), where the bands are small and
    // their buffers fit; uncompressed ones too, whose pages of the image are
    // then first touched on many cores.
    int threads = real || bands < 2 || working > kMaxParallelBand
                      ? 1
                      : threads::For(static_cast<std::size_t>(l.width) * l.height, std::size_t{1} << 20,
                                     static_cast<int>(std::min<std::uint32_t>(bands, threads::kMaxThreads)));
    if (threads > 1) {
        const std::uint64_t most = std::max<std::uint64_t>(1, kParallelBuffers / (2 * working + samplesBytes + kReadAhead));
        threads = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(threads), most));
    }
    if (threads > 1) {
        const std::uint64_t each = working + samplesBytes;
        if (!FitsClaimLimit(l.width, l.height, held, each * static_cast<std::uint64_t>(threads), inputBytes, nullptr))
            threads = 1;
    }
    if (threads > 1) {
        struct Worker {
            TiffStream stream;
            TiffHandle tif;
            std::unique_ptr<BandReader> reader;
            std::vector<std::uint8_t> samples;
            bool failed = false;
        };
        std::vector<Worker> workers(static_cast<std::size_t>(threads));
        std::mutex lock;
        s.lock = &lock;
        bool ready = true;
        for (Worker& w : workers) {
            w.stream.data = s.data;
            w.stream.source = s.source;
            w.stream.size = s.size;
            w.stream.lock = &lock;
            w.tif = Open(w.stream, "rm");
            if (!w.tif) {
                ready = false;
                break;
            }
            w.reader = std::make_unique<BandReader>(w.tif.get(), l);
            if (w.reader->Stride() != stride || w.reader->BandRows() != bandRows || !w.reader->Allocate()) {
                ready = false;
                break;
            }
            try {
                w.samples.resize(out.RowSamples());
            } catch (const std::bad_alloc&) {
                ready = false;
                break;
            }
        }
        if (ready) {
            threads::Run(threads, threads, [&](int k) {
                Worker& w = workers[static_cast<std::size_t>(k)];
                // Each thread a run of bands in file order, so that its reads
                // follow each other.
                const std::uint32_t from = static_cast<std::uint32_t>(std::uint64_t{bands} * static_cast<std::uint64_t>(k) / static_cast<std::uint64_t>(threads));
                const std::uint32_t to = static_cast<std::uint32_t>(std::uint64_t{bands} * static_cast<std::uint64_t>(k + 1) / static_cast<std::uint64_t>(threads));
                for (std::uint32_t b = from; b < to && !w.failed; ++b) {
                    const std::uint32_t y0 = b * bandRows, rows = std::min(bandRows, l.height - y0);
                    const std::uint8_t* band = w.reader->Read(y0, rows);
                    if (band == nullptr) {
                        w.failed = true;
                        break;
                    }
                    convert(band, y0, rows, w.samples.data());
                }
            });
            for (const Worker& w : workers)
                if (w.failed) return FailWith(reason, Problem(w.stream, "the image data cannot be read"));
            return true;
        }
        workers.clear();
        s.lock = nullptr;
    }
    for (std::uint32_t y0 = 0; y0 < l.height; y0 += bandRows) {
        const std::uint32_t rows = std::min(bandRows, l.height - y0);
        const std::uint8_t* band = reader.Read(y0, rows);
        if (band == nullptr) return FailWith(reason, Problem(s, "the image data cannot be read"));
        convert(band, y0, rows, samples.data());
    }
    return true;
}

// ------------------------------------------------------------- Writing

// What the writer puts in the file for `image` with `options`.
struct WritePlan {
    bool rgb = false, gray = false;
    unsigned sampleBits = 8;
    std::uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
    std::uint16_t predictor = PREDICTOR_HORIZONTAL;
    std::size_t rowBytes = 0;
    std::uint32_t rowsPerStrip = 1;
};

WritePlan PlanFor(const DibImage& image, const TiffOptions& options) {
    WritePlan p;
    const unsigned bits = image.BitsPerPixel();
    p.rgb = bits == 24;
    p.gray = HasIdentityGrayRamp(image);
    p.sampleBits = p.rgb || p.gray ? 8 : bits;
    const std::size_t w = static_cast<std::size_t>(image.Width);
    p.rowBytes = (w * (p.rgb ? 24 : p.sampleBits) + 7) / 8;
    p.rowsPerStrip = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kStripBytes / std::max<std::size_t>(p.rowBytes, 1), 1, static_cast<std::size_t>(image.Height)));
    // The compression asked for, where it suits the image; else deflate.
    std::uint16_t c = options.compression;
    const bool bilevel = p.sampleBits == 1 && !p.rgb;
    const bool known = c == COMPRESSION_NONE || c == COMPRESSION_LZW || c == COMPRESSION_ADOBE_DEFLATE ||
                       c == COMPRESSION_DEFLATE || c == COMPRESSION_PACKBITS ||
                       (bilevel && (c == COMPRESSION_CCITTFAX3 || c == COMPRESSION_CCITTFAX4 || c == COMPRESSION_CCITTRLE));
    if (c == COMPRESSION_DEFLATE) c = COMPRESSION_ADOBE_DEFLATE;
    if (options.compression == 0 || !known || !TIFFIsCODECConfigured(c)) {
        p.compression = COMPRESSION_ADOBE_DEFLATE;
        p.predictor = PREDICTOR_HORIZONTAL;
    } else {
        p.compression = c;
        p.predictor = options.predictor == PREDICTOR_NONE ? PREDICTOR_NONE : PREDICTOR_HORIZONTAL;
        if (c != COMPRESSION_LZW && c != COMPRESSION_ADOBE_DEFLATE) p.predictor = PREDICTOR_NONE;
    }
    // Differences of neighbours mean something for levels and colours only.
    if (p.sampleBits != 8 || !(p.rgb || p.gray)) p.predictor = PREDICTOR_NONE;
    return p;
}

// The file's rows [y0, y0 + rows) into `out`, rowBytes each, differenced
// by the horizontal predictor when it is in use.
void FillStrip(const DibImage& image, const WritePlan& p, std::uint32_t y0, std::uint32_t rows, std::uint8_t* out,
               std::uint8_t* samples) {
    const std::size_t rowLength = image.RowLength();
    const std::size_t w = static_cast<std::size_t>(image.Width);
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::int32_t y = static_cast<std::int32_t>(y0 + r);
        std::uint8_t* line = out + r * p.rowBytes;
        const std::uint8_t* held = image.Pixels.data() + static_cast<std::size_t>(image.Height - 1 - y) * rowLength;
        if (p.rgb) {
            for (std::size_t x = 0; x < w; ++x) {
                line[x * 3] = held[x * 3 + 2];
                line[x * 3 + 1] = held[x * 3 + 1];
                line[x * 3 + 2] = held[x * 3];
            }
        } else if (p.sampleBits == 8) {
            std::memcpy(line, held, w);
        } else {
            GetRow(image, y, samples);
            std::fill(line, line + p.rowBytes, 0);
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t bit = x * p.sampleBits;
                line[bit / 8] = static_cast<std::uint8_t>(line[bit / 8] | (samples[x] << (8 - p.sampleBits - bit % 8)));
            }
        }
        if (p.predictor == PREDICTOR_HORIZONTAL) {
            const std::size_t step = p.rgb ? 3 : 1;
            for (std::size_t i = p.rowBytes; i-- > step;)
                line[i] = static_cast<std::uint8_t>(line[i] - line[i - step]);
        }
    }
}

bool Encode(const DibImage& image, TiffStream& s, const TiffOptions& options, std::string* reason) {
    const WritePlan p = PlanFor(image, options);
    const unsigned bits = image.BitsPerPixel();
    std::vector<std::uint16_t> map[3];
    if (!p.rgb && !p.gray) {
        const auto palette = PaletteForWriting(image);
        for (auto& m : map) m.assign(std::size_t{1} << bits, 0);
        for (std::size_t i = 0; i < palette.size(); ++i)
            for (int c = 0; c < 3; ++c) map[c][i] = static_cast<std::uint16_t>(palette[i][c] * 257);
    }
    TiffHandle tif = Open(s, "w");
    if (!tif) return FailWith(reason, Problem(s, "the file cannot be started"));
    TIFF* t = tif.get();
    const auto height = static_cast<std::uint32_t>(image.Height);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.Width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(p.sampleBits));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(p.rgb ? 3 : 1));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 static_cast<std::uint16_t>(p.rgb ? PHOTOMETRIC_RGB : p.gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(ORIENTATION_TOPLEFT));
    TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
    if (p.predictor == PREDICTOR_HORIZONTAL) TIFFSetField(t, TIFFTAG_PREDICTOR, p.predictor);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
    if (!p.rgb && !p.gray) TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());

    const std::uint32_t strips = (height + p.rowsPerStrip - 1) / p.rowsPerStrip;
    const std::size_t stripBytes = p.rowBytes * p.rowsPerStrip;
    const std::size_t w = static_cast<std::size_t>(image.Width);
    auto rowsOf = [&](std::uint32_t strip) { return std::min(p.rowsPerStrip, height - strip * p.rowsPerStrip); };
    // A batch of strips made across the threads, then written in order as
    // raw strips. Uncompressed and deflate strips are made here; the other
    // codes by libtiff, each strip through a one-strip file of its own in
    // memory, whose encoded bytes are then taken out.
    const bool deflate = p.compression == COMPRESSION_ADOBE_DEFLATE;
    const bool own = p.compression == COMPRESSION_NONE || deflate;
    const int threads = threads::For(static_cast<std::size_t>(image.Width) * height, std::size_t{1} << 20);
    const std::uint32_t batch = static_cast<std::uint32_t>(std::max(1, threads));
    struct Slot {
        std::vector<std::uint8_t> raw, made, samples, other;
        const std::uint8_t* bytes = nullptr;
        std::size_t length = 0;
        bool failed = false;
        libdeflate_compressor* compressor = nullptr;
        // libtiff's encoder: a file in memory of the image's strips, each
        // written over the one before, right after the header.
        TiffStream one;
        TiffHandle encoder;
        ~Slot() {
            if (compressor != nullptr) libdeflate_free_compressor(compressor);
        }
    };
    std::vector<Slot> slots(batch);
    for (Slot& slot : slots) {
        slot.raw.resize(stripBytes);
        slot.samples.resize(w * 3);
        if (deflate) {
            slot.compressor = libdeflate_alloc_compressor(kDeflateLevel);
            if (slot.compressor == nullptr) return FailWith(reason, "there is not enough memory to write the image");
        }
    }
    WritePlan plain = p;
    plain.predictor = PREDICTOR_NONE;
    auto make = [&](std::uint32_t i, Slot& slot) {
        const std::uint32_t rows = rowsOf(i);
        const std::size_t n = p.rowBytes * rows;
        FillStrip(image, own ? p : plain, i * p.rowsPerStrip, rows, slot.raw.data(), slot.samples.data());
        if (p.compression == COMPRESSION_NONE) {
            slot.bytes = slot.raw.data();
            slot.length = n;
            return true;
        }
        if (deflate) {
            // zlib's run-length matching; where that packs the strip
            // tightly, or matches at a distance pay, libdeflate at the
            // default level as well, the smaller kept.
            if (!ZlibRuns(slot.raw.data(), n, slot.made)) return false;
            slot.bytes = slot.made.data();
            slot.length = slot.made.size();
            if (slot.length < n / kRepetitive || MatchesAtADistancePay(slot.raw.data(), n)) {
                slot.other.resize(libdeflate_zlib_compress_bound(slot.compressor, stripBytes));
                const std::size_t length =
                    libdeflate_zlib_compress(slot.compressor, slot.raw.data(), n, slot.other.data(), slot.other.size());
                if (length == 0) return false;
                if (length < slot.length) {
                    slot.bytes = slot.other.data();
                    slot.length = length;
                }
            }
            return true;
        }
        if (!slot.encoder) {
            slot.one.out = &slot.made;
            slot.encoder = Open(slot.one, "w");
            if (!slot.encoder) return false;
            TIFF* u = slot.encoder.get();
            TIFFSetField(u, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.Width));
            TIFFSetField(u, TIFFTAG_IMAGELENGTH, height);
            TIFFSetField(u, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(p.sampleBits));
            TIFFSetField(u, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(p.rgb ? 3 : 1));
            TIFFSetField(u, TIFFTAG_PHOTOMETRIC,
                         static_cast<std::uint16_t>(p.rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
            TIFFSetField(u, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG));
            TIFFSetField(u, TIFFTAG_COMPRESSION, p.compression);
            if (p.predictor == PREDICTOR_HORIZONTAL) TIFFSetField(u, TIFFTAG_PREDICTOR, p.predictor);
            TIFFSetField(u, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
        }
        TIFF* u = slot.encoder.get();
        constexpr std::uint64_t kHeader = 8;
        if (slot.made.size() < kHeader) return false;
        slot.made.resize(kHeader);
        slot.one.pos = slot.one.size = kHeader;
        if (TIFFWriteEncodedStrip(u, i, slot.raw.data(), static_cast<tmsize_t>(n)) < 0 || !slot.one.message.empty())
            return false;
        const std::uint64_t offset = TIFFGetStrileOffset(u, i), length = TIFFGetStrileByteCount(u, i);
        if (offset > slot.made.size() || length > slot.made.size() - offset) return false;
        slot.bytes = slot.made.data() + offset;
        slot.length = static_cast<std::size_t>(length);
        return true;
    };
    for (std::uint32_t first = 0; first < strips; first += batch) {
        const std::uint32_t count = std::min(batch, strips - first);
        threads::Run(static_cast<int>(count), threads, [&](int k) {
            Slot& slot = slots[static_cast<std::size_t>(k)];
            try {
                slot.failed = !make(first + static_cast<std::uint32_t>(k), slot);
            } catch (const std::bad_alloc&) {
                slot.failed = true;
            }
        });
        for (std::uint32_t k = 0; k < count; ++k) {
            if (slots[k].failed) return FailWith(reason, "the image data cannot be compressed");
            if (TIFFWriteRawStrip(t, first + k, const_cast<std::uint8_t*>(slots[k].bytes),
                                  static_cast<tmsize_t>(slots[k].length)) < 0)
                return FailWith(reason, Problem(s, "the image data cannot be written"));
        }
    }
    if (!TIFFWriteDirectory(t)) return FailWith(reason, Problem(s, "the directory cannot be written"));
    tif.reset();
    if (s.writeError != 0) {
        errno = s.writeError;
        return FailWith(reason, std::string("cannot write the file: ") + std::strerror(s.writeError));
    }
    if (!s.message.empty()) return FailWith(reason, Problem(s, ""));
    return true;
}

}  // namespace

bool DecodeTiff(const std::uint8_t* data, std::size_t size, Raster& out, std::string* reason) {
    TiffStream s;
    s.data = data;
    s.size = size;
    return Decode(s, size, out, reason);
}

bool DecodeTiffSource(ByteSource& source, Raster& out, std::string* reason) {
    const std::optional<std::uint64_t> size = source.Remaining();
    if (!size || source.Position() != 0) return FailWith(reason, "TIFF: the file cannot be read at random");
    TiffStream s;
    s.source = &source;
    s.size = *size;
    if (Decode(s, *size, out, reason)) return true;
    if (!source.Error().empty()) return FailWith(reason, "cannot read the file: " + source.Error());
    return false;
}

bool EncodeTiff(const DibImage& image, std::vector<std::uint8_t>& out, std::string* reason, const TiffOptions& options) {
    out.clear();
    TiffStream s;
    s.out = &out;
    return Encode(image, s, options, reason);
}

bool WriteTiff(const DibImage& image, int fd, const TiffOptions& options, std::string* reason) {
    TiffStream s;
    s.fd = fd;
    if (!Encode(image, s, options, reason)) return false;
    if (::lseek(fd, static_cast<off_t>(s.size), SEEK_SET) < 0) return FailWith(reason, std::string("cannot write the file: ") + std::strerror(errno));
    return true;
}

}  // namespace tessoral
