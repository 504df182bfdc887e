// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF, JPEG and GIF: hostile files refused before they cost memory or
// time, the kinds of image read beside the plain ones (tiled gray, 16-bit
// CMYK and floating-point TIFF, CMYK and YCCK JPEG, GIF), and what a TIFF
// save keeps of the file it came from.
#include <fcntl.h>
#include <gif_lib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "document/Document.h"
#include "image/ImageFormats.h"
#include "image/Raster.h"
#include "parallel/Threads.h"
#include "support/BmpBuilder.h"

namespace tessoral::testing {
namespace {

// ------------------------------------------------------------ Helpers

bool Load(DibImage& image, const Bytes& bytes, std::string* reason = nullptr, FileDetails* details = nullptr) {
    return LoadImageMemory(image, bytes.data(), bytes.size(), reason, details);
}

// The colour each pixel shows, top row first.
std::vector<std::uint32_t> Colours(const DibImage& image) {
    std::vector<std::uint32_t> out;
    for (int y = image.Height - 1; y >= 0; --y)
        for (int x = 0; x < image.Width; ++x) out.push_back(ColourOf(image, x, y));
    return out;
}

// A little-endian TIFF file of one directory, its entries given as they
// are (any values, broken ones too); values longer than four bytes follow
// the directory. `tail` bytes of 0x5A make the file longer.
struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG
    std::vector<std::uint32_t> values;
};

Bytes BuildTiff(std::vector<TiffEntry> entries, std::size_t tail = 0) {
    std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const std::size_t ifd = 8, after = ifd + 2 + 12 * entries.size() + 4;
    b.resize(after);
    Put16(b, ifd, static_cast<std::uint16_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TiffEntry& e = entries[i];
        const std::size_t at = ifd + 2 + 12 * i;
        const std::size_t size = e.type == 3 ? 2 : 4;
        Put16(b, at, e.tag);
        Put16(b, at + 2, e.type);
        Put32(b, at + 4, static_cast<std::uint32_t>(e.values.size()));
        std::size_t where = at + 8;
        if (e.values.size() * size > 4) {
            Put32(b, at + 8, static_cast<std::uint32_t>(b.size()));
            where = b.size();
            b.resize(b.size() + e.values.size() * size);
        }
        for (std::size_t k = 0; k < e.values.size(); ++k) {
            if (size == 2) {
                Put16(b, where + 2 * k, static_cast<std::uint16_t>(e.values[k]));
            } else {
                Put32(b, where + 4 * k, e.values[k]);
            }
        }
    }
    b.resize(b.size() + tail, 0x5A);
    return b;
}

long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Runs `work` in a child process and returns how far its peak resident
// memory rose above what it held before, in MiB; -1 where the peak cannot
// be reset to measure it.
long PeakGrowthMiB(const std::function<void()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The pool's threads are not in the child: everything on this one.
        tessoral::threads::Override(1, false);
        const long before = StatusKiB("VmRSS:");
        const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
        const bool reset = fd >= 0 && ::write(fd, "5", 1) == 1;
        if (fd >= 0) ::close(fd);
        work();
        const long growth = reset && before >= 0 ? (StatusKiB("VmHWM:") - before) / 1024 : -1;
        (void)!::write(fds[1], &growth, sizeof growth);
        ::_exit(0);
    }
    ::close(fds[1]);
    long growth = -1;
    if (::read(fds[0], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) growth = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return growth;
}

// Loads `file` in a child: refused with `reasonPart`, and the child's peak
// memory rose by less than 100 MiB.
void ExpectRefusedCheaply(const Bytes& file, const char* reasonPart) {
    DibImage image;
    std::string reason;
    EXPECT_FALSE(Load(image, file, &reason));
    EXPECT_NE(reason.find(reasonPart), std::string::npos) << reason;
    EXPECT_FALSE(image.HasBitmap());
    const long growth = PeakGrowthMiB([&] {
        DibImage probe;
        (void)Load(probe, file);
    });
    if (growth >= 0) {
        EXPECT_LT(growth, 100) << "MiB touched before refusing";
    }
}

// A TIFF written by libtiff into memory: `setup` sets the fields, then
// `write` is handed the handle to put the image data.
struct MemoryTiff {
    TempDir dir;
    std::string path;
    MemoryTiff() : path(dir / "t.tif") {}
    Bytes Make(const std::function<void(TIFF*)>& setupAndWrite) {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        EXPECT_NE(t, nullptr);
        setupAndWrite(t);
        TIFFClose(t);
        return ReadBytes(path);
    }
};

void SetCommon(TIFF* t, std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t bits,
               std::uint16_t photometric, std::uint16_t format = SAMPLEFORMAT_UINT) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

// Writes rows of `rowBytes` from `data` as strips of 3 rows.
void WriteStrips(TIFF* t, const void* data, std::size_t rowBytes, std::uint32_t h) {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 3u);
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::uint32_t s = 0; s * 3 < h; ++s) {
        const std::uint32_t rows = std::min<std::uint32_t>(3, h - s * 3);
        TIFFWriteEncodedStrip(t, s, const_cast<std::uint8_t*>(p + s * 3 * rowBytes), static_cast<tmsize_t>(rows * rowBytes));
    }
}

// ------------------------------------------------------- Hostile files

// 134 bytes claiming 32767 x 1 pixels of 65535 samples each: a row of 2 GB
// (4 GB at 16 bits) is refused before it is allocated.
TEST(HostileFiles, TiffWithManySamplesPerPixelIsRefusedBeforeItsRowIsAllocated) {
    for (std::uint32_t bits : {8u, 16u}) {
        SCOPED_TRACE(bits);
        const Bytes file = BuildTiff({{256, 4, {32767}}, {257, 4, {1}}, {258, 3, {bits}}, {259, 3, {1}},
                                      {262, 3, {1}}, {273, 4, {8}}, {277, 3, {65535}}, {278, 4, {1}},
                                      {279, 4, {126}}, {284, 3, {1}}});
        EXPECT_EQ(file.size(), 134u);
        ExpectRefusedCheaply(file, "far too small");
    }
}

// A tiled file of separate colour planes goes through libtiff's RGBA
// reading: a band at a time, never a buffer of the whole image, and the
// first tile that cannot be decoded ends the read.
TEST(HostileFiles, TiledTiffThroughTheRgbaReaderTouchesOneBandAndStopsAtTheFirstBadTile) {
    const std::uint32_t w = 16384, h = 16000, tile = 256;
    const std::uint32_t tiles = ((w + tile - 1) / tile) * ((h + tile - 1) / tile) * 3;
    // Header, directory of 12 entries, the bits and formats (6 bytes each)
    // and the tile offsets and counts: every tile points just past them.
    const std::uint32_t junk = 8 + 2 + 12 * 12 + 4 + 6 + 6 + 8 * tiles;
    const Bytes file = BuildTiff({{256, 4, {w}}, {257, 4, {h}}, {258, 3, {8, 8, 8}}, {259, 3, {8}}, {262, 3, {2}},
                                  {277, 3, {3}}, {284, 3, {2}}, {322, 4, {tile}}, {323, 4, {tile}},
                                  {324, 4, std::vector<std::uint32_t>(tiles, junk)},
                                  {325, 4, std::vector<std::uint32_t>(tiles, 64)}, {339, 3, {1, 1, 1}}},
                                 433 * 1024 - junk);
    EXPECT_GE(file.size(), 400u * 1024);
    ExpectRefusedCheaply(file, "Decode");
}

// A JPEG encoder's progressive file of `w` x `h` gray pixels.
Bytes ProgressiveJpeg(int w, int h) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) row[static_cast<std::size_t>(x)] = static_cast<JSAMPLE>((x * 3 + y * 5) & 0xFF);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// The last scan of `jpeg` (its SOS segment and entropy data) repeated
// `times` more times before the end marker.
Bytes WithRepeatedLastScan(const Bytes& jpeg, int times) {
    std::size_t last = 0;
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last = i;
    const std::size_t end = jpeg.size() - 2;  // FF D9
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    for (int k = 0; k < times; ++k) out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(last), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// 3000 scans more than the encoder wrote: refused at the hundred-and-first
// scan instead of decoding every one over the whole image.
TEST(HostileFiles, ProgressiveJpegWithThousandsOfScansIsRefusedAtTheScanLimit) {
    const Bytes plain = ProgressiveJpeg(512, 512);
    DibImage image;
    std::string reason;
    ASSERT_TRUE(Load(image, plain, &reason)) << reason;
    EXPECT_EQ(image.Width, 512);
    // A few scans more decode as before.
    ASSERT_TRUE(Load(image, WithRepeatedLastScan(plain, 20), &reason)) << reason;
    ExpectRefusedCheaply(WithRepeatedLastScan(plain, 3000), "more than 100 scans");
}

// ---------------------------------------------------------- TIFF kinds

// Tiled 16-bit gray lands as 8-bit gray rounded like strips, not truncated
// and not as colour.
TEST(TiffKinds, TiledSixteenBitGrayIsGrayRoundedAsStrips) {
    const std::uint32_t w = 256, h = 256;
    std::vector<std::uint16_t> samples(w * h);
    for (std::uint32_t i = 0; i < w * h; ++i) samples[i] = static_cast<std::uint16_t>(i);
    MemoryTiff m;
    const Bytes tiled = m.Make([&](TIFF* t) {
        SetCommon(t, w, h, 1, 16, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 48u);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 32u);
        std::vector<std::uint16_t> tile(48 * 32);
        for (std::uint32_t ty = 0; ty < h; ty += 32)
            for (std::uint32_t tx = 0; tx < w; tx += 48) {
                for (std::uint32_t r = 0; r < 32; ++r)
                    for (std::uint32_t c = 0; c < 48; ++c)
                        tile[r * 48 + c] = tx + c < w && ty + r < h ? samples[(ty + r) * w + tx + c] : 0;
                TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
            }
    });
    DibImage image;
    std::string reason;
    ASSERT_TRUE(Load(image, tiled, &reason)) << reason;
    EXPECT_TRUE(HasIdentityGrayRamp(image));
    for (std::uint32_t v = 0; v < w * h; ++v) {
        const int x = static_cast<int>(v % w), y = static_cast<int>(h - 1 - v / w);
        ASSERT_EQ(PixelOf(image, x, y), (v * 255 + 32767) / 65535) << v;
    }
}

// Compressed strips and tiles decoded across the threads, each thread with
// its handle of its own, give the image one thread gives, from memory and
// from a file; the file cut short is refused.
TEST(TiffKinds, BandsDecodedAcrossThreadsGiveTheSameImage) {
    TempDir dir;
    const std::uint32_t w = 301, h = 97;
    struct Case {
        const char* name;
        std::uint16_t spp, bits, photometric, compression;
        bool tiled;
    };
    const Case cases[] = {
        {"gray LZW", 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, false},
        {"RGB 16-bit deflate", 3, 16, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, false},
        {"gray 4-bit PackBits", 1, 4, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, false},
        {"tiled gray 16-bit deflate", 1, 16, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "bands.tif";
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        SetCommon(t, w, h, c.spp, c.bits, c.photometric);
        TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
        const std::size_t rowBytes = (std::size_t{w} * c.spp * c.bits + 7) / 8;
        std::vector<std::uint8_t> image(rowBytes * h);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
        if (c.tiled) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 32u);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
            std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(t)));
            const std::size_t tileRow = 32 * c.spp * c.bits / 8;
            for (std::uint32_t ty = 0; ty < h; ty += 16)
                for (std::uint32_t tx = 0; tx < w; tx += 32) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (std::uint32_t r = 0; r < 16 && ty + r < h; ++r) {
                        const std::size_t from = (ty + r) * rowBytes + tx * c.spp * c.bits / 8;
                        std::memcpy(tile.data() + r * tileRow, image.data() + from, std::min(tileRow, rowBytes - tx * c.spp * c.bits / 8));
                    }
                    TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
                }
        } else {
            WriteStrips(t, image.data(), rowBytes, h);
        }
        TIFFClose(t);
        const Bytes file = ReadBytes(path);
        std::vector<std::vector<std::uint32_t>> seen;
        for (int threads : {1, 7}) {
            tessoral::threads::Override(threads, true);
            DibImage fromMemory, fromFile;
            std::string reason;
            EXPECT_TRUE(Load(fromMemory, file, &reason)) << reason;
            EXPECT_TRUE(LoadImageFile(fromFile, path, &reason)) << reason;
            seen.push_back(Colours(fromMemory));
            seen.push_back(Colours(fromFile));
            // The same file cut short is refused, the image left as it was.
            const std::string cut = dir / "cut.tif";
            WriteBytes(cut, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 2 / 3)));
            EXPECT_FALSE(LoadImageFile(fromFile, cut, &reason));
            EXPECT_NE(reason.find("TIFF"), std::string::npos) << reason;
            EXPECT_EQ(Colours(fromFile), seen.back());
        }
        tessoral::threads::Override(0, false);
        for (const auto& colours : seen) EXPECT_EQ(colours, seen[0]);
        EXPECT_EQ(seen[0].size(), std::size_t{w} * h);
    }
}

TEST(TiffKinds, SixteenBitCmykIsColourRoundedThenUninked) {
    const std::uint16_t inks[][4] = {{0, 0, 0, 0},           {65535, 0, 0, 0}, {0, 65535, 65535, 0},
                                     {0, 0, 0, 65535},       {32896, 0, 0, 0}, {0x1234, 0x5678, 0x9ABC, 0x4321},
                                     {65535, 65535, 65535, 65535}};
    const std::uint32_t w = sizeof inks / sizeof inks[0];
    MemoryTiff m;
    const Bytes file = m.Make([&](TIFF* t) {
        SetCommon(t, w, 1, 4, 16, PHOTOMETRIC_SEPARATED);
        TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
        WriteStrips(t, inks, w * 8, 1);
    });
    DibImage image;
    std::string reason;
    ASSERT_TRUE(Load(image, file, &reason)) << reason;
    EXPECT_EQ(image.BitsPerPixel(), 24);
    auto unink = [](unsigned c, unsigned k) {
        const unsigned nk = 255 - k, t = c * nk + 128;
        return nk - (((t >> 8) + t) >> 8);
    };
    const std::vector<std::uint32_t> got = Colours(image);
    for (std::uint32_t x = 0; x < w; ++x) {
        unsigned s[4];
        for (int i = 0; i < 4; ++i) s[i] = (inks[x][i] * 255u + 32767) / 65535;
        const std::uint32_t expected = unink(s[0], s[3]) << 16 | unink(s[1], s[3]) << 8 | unink(s[2], s[3]);
        EXPECT_EQ(got[x], expected) << x;
    }
    EXPECT_EQ(got[0], 0xFFFFFFu);
    EXPECT_EQ(got[2], 0xFF0000u);
    EXPECT_EQ(got[3], 0x000000u);
}

// Floating-point samples: [0, 1] is black to white; a file with samples
// outside is scaled from its least to its greatest, and the reader says so.
TEST(TiffKinds, FloatSamplesAreScaledFromTheUnitRangeOrTheirOwn) {
    struct Case {
        const char* name;
        std::vector<double> values;
        std::vector<std::uint32_t> levels;
        const char* note;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"unit range", {0, 1, 0.5, 0.25, 1.0 / 255, 0.998}, {0, 255, 128, 64, 1, 254}, ""},
        {"outside it", {-2, 6, 2, 0, 1, -1}, {0, 255, 128, 64, 96, 32}, "levels scaled from -2 to 6"},
        {"not numbers", {nan, 0.5, inf, -inf, 0, 1}, {0, 128, 255, 0, 0, 255}, ""},
    };
    for (std::uint16_t bits : {32, 64}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(bits));
            const std::uint32_t w = static_cast<std::uint32_t>(c.values.size());
            std::vector<std::uint8_t> row(w * bits / 8);
            for (std::uint32_t x = 0; x < w; ++x) {
                if (bits == 32) {
                    const float f = static_cast<float>(c.values[x]);
                    std::memcpy(row.data() + 4 * x, &f, 4);
                } else {
                    std::memcpy(row.data() + 8 * x, &c.values[x], 8);
                }
            }
            MemoryTiff m;
            const Bytes file = m.Make([&](TIFF* t) {
                SetCommon(t, w, 1, 1, bits, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP);
                WriteStrips(t, row.data(), row.size(), 1);
            });
            DibImage image;
            std::string reason;
            FileDetails details;
            ASSERT_TRUE(Load(image, file, &reason, &details)) << reason;
            EXPECT_TRUE(HasIdentityGrayRamp(image));
            std::vector<std::uint32_t> levels;
            for (std::uint32_t x = 0; x < w; ++x) levels.push_back(PixelOf(image, static_cast<int>(x), 0));
            EXPECT_EQ(levels, c.levels);
            EXPECT_EQ(details.note, c.note);
        }
    }
}

// The note reaches the window title, and a save (after which the file holds
// the levels shown) takes it away.
TEST(TiffKinds, TheReadersNoteIsInTheTitleUntilTheImageIsSaved) {
    TempDir dir;
    const std::string path = dir / "depth.tif";
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    const float row[3] = {-1.5f, 0.f, 3.f};
    SetCommon(t, 3, 1, 1, 32, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP);
    WriteStrips(t, row, sizeof row, 1);
    TIFFClose(t);
    Document doc;
    std::string reason;
    ASSERT_TRUE(doc.Open(path, false, &reason)) << reason;
    EXPECT_EQ(doc.DocumentTitle(), "Tessoral - depth.tif (levels scaled from -1.5 to 3)");
    EXPECT_EQ(doc.Save(&reason), SaveOutcome::Written) << reason;
    EXPECT_EQ(doc.DocumentTitle(), "Tessoral - depth.tif");
    ASSERT_TRUE(doc.Open(path, false, &reason)) << reason;
    EXPECT_EQ(doc.DocumentTitle(), "Tessoral - depth.tif");
    EXPECT_EQ(Colours(doc.DibImage), (std::vector<std::uint32_t>{0, 0x555555, 0xFFFFFF}));
}

// ------------------------------------------------------------ Writing

std::uint16_t TagOf(const std::string& path, ttag_t tag) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) return 0;
    std::uint16_t v = 0;
    TIFFGetFieldDefaulted(t, tag, &v);
    TIFFClose(t);
    return v;
}

// A save keeps the compression (and predictor) of the file the image came
// from; an image from elsewhere gets deflate with the horizontal predictor.
TEST(TiffWriting, ASaveKeepsTheFilesCompressionAndANewFileGetsDeflate) {
    TempDir dir;
    DibImage source;
    {
        const Bytes bmp = BmpBuilder(300, 41, 24).Pixels(Pattern(24)).Build();
        ASSERT_TRUE(source.LoadFromMemory(bmp.data(), bmp.size()));
    }
    // (A file without LZW or deflate has no predictor tag: 0.)
    struct Case {
        std::uint16_t compression, predictor;
        std::uint16_t writtenCompression, writtenPredictor;
    };
    const Case cases[] = {
        {COMPRESSION_NONE, PREDICTOR_NONE, COMPRESSION_NONE, 0},
        {COMPRESSION_LZW, PREDICTOR_NONE, COMPRESSION_LZW, PREDICTOR_NONE},
        {COMPRESSION_LZW, PREDICTOR_HORIZONTAL, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
        {COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE},
        {COMPRESSION_PACKBITS, PREDICTOR_NONE, COMPRESSION_PACKBITS, 0},
        // A lossy one is not kept.
        {COMPRESSION_JPEG, PREDICTOR_NONE, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compression * 10 + c.predictor);
        const std::string in = dir / "in.tif", out = dir / "out.tif";
        ASSERT_TRUE(WriteImageFile(source, in, nullptr, {c.compression, c.predictor}));
        DibImage image;
        FileDetails details;
        std::string reason;
        ASSERT_TRUE(LoadImageFile(image, in, &reason, &details)) << reason;
        EXPECT_EQ(details.format, FileFormat::Tiff);
        ASSERT_TRUE(WriteImageFile(image, out, &reason, details.tiff)) << reason;
        EXPECT_EQ(TagOf(out, TIFFTAG_COMPRESSION), c.writtenCompression);
        EXPECT_EQ(TagOf(out, TIFFTAG_PREDICTOR), c.writtenPredictor);
        DibImage back;
        ASSERT_TRUE(LoadImageFile(back, out, &reason)) << reason;
        if (c.compression != COMPRESSION_JPEG) {
            EXPECT_EQ(Colours(back), Colours(source));
        }
    }
    const std::string fresh = dir / "fresh.tif";
    ASSERT_TRUE(WriteImageFile(source, fresh));
    EXPECT_EQ(TagOf(fresh, TIFFTAG_COMPRESSION), COMPRESSION_ADOBE_DEFLATE);
    EXPECT_EQ(TagOf(fresh, TIFFTAG_PREDICTOR), PREDICTOR_HORIZONTAL);
}

// The strips made across threads are the strips one thread makes, written
// in order; each kind of image reads back with its colours.
TEST(TiffWriting, StripsMadeAcrossThreadsGiveTheSameFile) {
    TempDir dir;
    for (unsigned bits : {1u, 4u, 8u, 24u}) {
        SCOPED_TRACE(bits);
        DibImage image;
        const Bytes bmp = BmpBuilder(1031, 700, bits).Pixels(Pattern(bits)).Build();
        ASSERT_TRUE(image.LoadFromMemory(bmp.data(), bmp.size()));
        std::vector<Bytes> files;
        for (int threads : {1, 2, 7}) {
            tessoral::threads::Override(threads, true);
            for (std::uint16_t compression : {std::uint16_t{0}, std::uint16_t{COMPRESSION_NONE}}) {
                const std::string path = dir / ("t" + std::to_string(threads) + "_" + std::to_string(compression) + ".tif");
                std::string reason;
                ASSERT_TRUE(WriteImageFile(image, path, &reason, {compression, 0})) << reason;
                files.push_back(ReadBytes(path));
                DibImage back;
                ASSERT_TRUE(LoadImageFile(back, path, &reason)) << reason;
                EXPECT_EQ(Colours(back), Colours(image));
                std::vector<std::uint8_t> memory;
                ASSERT_TRUE(EncodeImage(image, WriteFormat::Tiff, memory, &reason));
                if (compression == 0) {
                    EXPECT_EQ(Bytes(memory.begin(), memory.end()), files.back());
                }
            }
        }
        tessoral::threads::Override(0, false);
        for (std::size_t i = 2; i < files.size(); ++i) EXPECT_EQ(files[i], files[i % 2]) << i;
    }
}

// New deflate strips are coded by zlib's run-length matching unless matches at a
// distance pay: each kind of content reads back as it was, and a texture
// that repeats every few pixels (no runs for the run-length matching to
// find) or a blank image packs as tightly as libdeflate makes it.
TEST(TiffWriting, DeflateStripsPackEveryKindOfContent) {
    constexpr int kW = 1500, kH = 900;
    std::uint32_t seed = 1;
    auto noise = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    std::vector<std::uint8_t> period(7);
    for (auto& v : period) v = static_cast<std::uint8_t>(noise());
    const struct Case {
        const char* name;
        std::function<std::uint32_t(int, int)> pixel;
        double most;  // of the pixels' bytes
    } cases[] = {
        {"noise", [&](int, int) { return noise() & 0xFF; }, 1.01},
        {"blank", [](int, int) { return 77u; }, 0.01},
        {"ramp with noise", [&](int x, int y) { return ((x + y) / 8 + (noise() & 7)) & 0xFF; }, 0.5},
        {"texture of period 7", [&](int x, int y) { return std::uint32_t{period[static_cast<std::size_t>(x + 3 * y) % 7]}; },
         0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibImage image;
        const Bytes bmp = BmpBuilder(kW, kH, 8).Pixels(c.pixel).Build();
        ASSERT_TRUE(image.LoadFromMemory(bmp.data(), bmp.size()));
        std::vector<std::uint8_t> tiff;
        std::string reason;
        ASSERT_TRUE(EncodeImage(image, WriteFormat::Tiff, tiff, &reason)) << reason;
        EXPECT_LE(static_cast<double>(tiff.size()), c.most * kW * kH);
        DibImage back;
        ASSERT_TRUE(LoadImageMemory(back, tiff.data(), tiff.size(), &reason)) << reason;
        EXPECT_EQ(Colours(back), Colours(image));
    }
}

// A TIFF write that the file system stops half way (the file-size limit)
// fails with a reason and leaves the file as it was.
TEST(TiffWriting, AFailedWriteLeavesTheFileAsItWas) {
    TempDir dir;
    const std::string path = dir / "keep.tif";
    WriteBytes(path, Bytes{1, 2, 3});
    DibImage image;
    const Bytes bmp = BmpBuilder(700, 500, 24).Pixels(Pattern(24)).Build();
    ASSERT_TRUE(image.LoadFromMemory(bmp.data(), bmp.size()));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        tessoral::threads::Override(1, false);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        std::string reason;
        const bool ok = WriteImageFile(image, path, &reason, {COMPRESSION_NONE, 0});
        ::_exit(!ok && !reason.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3}));
}

// ---------------------------------------------------------------- JPEG

// A JPEG 8 pixels high of flat ink, one colour per 8 x 8 block, stored as
// CMYK or YCCK the way Adobe's writers store it: inverted; with or without
// Adobe's marker.
Bytes InkJpeg(const std::vector<std::array<std::uint8_t, 4>>& inks, J_COLOR_SPACE stored, bool adobe) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(inks.size() * 8);
    c.image_height = 8;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, stored);
    jpeg_set_quality(&c, 100, TRUE);
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(inks.size() * 8 * 4);
    for (std::size_t x = 0; x < inks.size() * 8; ++x)
        for (int k = 0; k < 4; ++k) row[x * 4 + static_cast<std::size_t>(k)] = static_cast<JSAMPLE>(255 - inks[x / 8][static_cast<std::size_t>(k)]);
    for (int y = 0; y < 8; ++y) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Inverted ink whatever the markers say, as Pillow and ImageMagick read it.
TEST(JpegKinds, CmykAndYcckAreColourWithAdobesInversionUndone) {
    const std::vector<std::array<std::uint8_t, 4>> inks = {
        {0, 0, 0, 0}, {0, 255, 255, 0}, {255, 0, 255, 0}, {0, 0, 0, 255}, {0, 0, 0, 128}, {255, 255, 0, 0}};
    const std::vector<std::uint32_t> shown = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x000000, 0x7F7F7F, 0x0000FF};
    struct Case {
        const char* name;
        J_COLOR_SPACE stored;
        bool adobe;
    };
    for (const Case& c : {Case{"CMYK", JCS_CMYK, false}, Case{"Adobe CMYK", JCS_CMYK, true}, Case{"YCCK", JCS_YCCK, true}}) {
        SCOPED_TRACE(c.name);
        DibImage image;
        std::string reason;
        ASSERT_TRUE(Load(image, InkJpeg(inks, c.stored, c.adobe), &reason)) << reason;
        EXPECT_EQ(image.BitsPerPixel(), 24);
        const std::vector<std::uint32_t> got = Colours(image);
        for (std::size_t b = 0; b < inks.size(); ++b) {
            const std::uint32_t g = got[b * 8 + 3];
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(static_cast<int>((g >> shift) & 0xFF), static_cast<int>((shown[b] >> shift) & 0xFF), 3)
                    << b << " " << std::hex << g;
        }
    }
}

// ----------------------------------------------------------------- GIF

struct GifWriter {
    Bytes bytes;
    static int Put(GifFileType* gif, const GifByteType* data, int n) {
        auto* self = static_cast<GifWriter*>(gif->UserData);
        self->bytes.insert(self->bytes.end(), data, data + n);
        return n;
    }
};

// A GIF of a `w` x `h` screen with a `colours`-entry palette (entry i is
// (i, 2i, 3i) mod 256) and frames given as (left, top, width, height,
// interlaced, pixel function).
struct GifFrame {
    int left, top, width, height;
    bool interlace;
    std::function<int(int x, int y)> pixel;
};

Bytes BuildGif(int w, int h, int colours, int background, const std::vector<GifFrame>& frames) {
    GifWriter writer;
    int error = 0;
    GifFileType* gif = EGifOpen(&writer, GifWriter::Put, &error);
    EXPECT_NE(gif, nullptr);
    int bits = 1;
    while ((1 << bits) < colours) ++bits;
    std::vector<GifColorType> entries(static_cast<std::size_t>(1 << bits));
    for (int i = 0; i < (1 << bits); ++i)
        entries[static_cast<std::size_t>(i)] = {static_cast<GifByteType>(i), static_cast<GifByteType>(2 * i), static_cast<GifByteType>(3 * i)};
    ColorMapObject* map = GifMakeMapObject(1 << bits, entries.data());
    EGifPutScreenDesc(gif, w, h, bits, background, map);
    for (const GifFrame& f : frames) {
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, nullptr);
        std::vector<GifPixelType> line(static_cast<std::size_t>(f.width));
        std::vector<int> order;
        if (f.interlace) {
            for (int start : {0, 4, 2, 1})
                for (int y = start; y < f.height; y += start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2) order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y) order.push_back(y);
        }
        for (int y : order) {
            for (int x = 0; x < f.width; ++x) line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(f.pixel(x, y));
            EGifPutLine(gif, line.data(), f.width);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return writer.bytes;
}

TEST(GifKinds, TheFirstFrameLandsWithItsPalette) {
    auto colourOf = [](int i) { return static_cast<std::uint32_t>((i & 0xFF) << 16 | ((2 * i) & 0xFF) << 8 | ((3 * i) & 0xFF)); };
    struct Case {
        const char* name;
        int colours;
        unsigned bits;
        bool interlace;
    };
    for (const Case& c : {Case{"two colours", 2, 1, false}, Case{"sixteen", 16, 4, true}, Case{"a hundred", 100, 8, false},
                          Case{"interlaced 256", 256, 8, true}}) {
        SCOPED_TRACE(c.name);
        const int w = 23, h = 19;
        auto pixel = [&](int x, int y) { return (x * 7 + y * 3) % c.colours; };
        // A second frame of other pixels is not shown.
        const Bytes file = BuildGif(w, h, c.colours, 1,
                                    {{0, 0, w, h, c.interlace, pixel}, {0, 0, w, h, false, [](int, int) { return 0; }}});
        DibImage image;
        std::string reason;
        FileDetails details;
        ASSERT_TRUE(Load(image, file, &reason, &details)) << reason;
        EXPECT_EQ(details.format, FileFormat::Gif);
        EXPECT_EQ(image.BitsPerPixel(), c.bits);
        std::vector<std::uint32_t> expected;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) expected.push_back(colourOf(pixel(x, y)));
        EXPECT_EQ(Colours(image), expected);
    }
    // A frame smaller than the screen: the rest shows colour 0 (not the
    // screen's background colour, 2 here), as Pillow shows it.
    const Bytes file = BuildGif(5, 4, 4, 2, {{1, 2, 3, 1, false, [](int x, int) { return x == 1 ? 3 : 1; }}});
    DibImage image;
    std::string reason;
    ASSERT_TRUE(Load(image, file, &reason)) << reason;
    const std::uint32_t b = colourOf(0), one = colourOf(1), three = colourOf(3);
    EXPECT_EQ(Colours(image), (std::vector<std::uint32_t>{b, b, b, b, b, b, b, b, b, b, b, one, three, one, b, b, b, b, b, b}));
}

TEST(GifKinds, BrokenFilesAreRefusedWithAReason) {
    const int w = 40, h = 30;
    const Bytes good = BuildGif(w, h, 16, 0, {{0, 0, w, h, false, [](int x, int y) { return (x ^ y) & 15; }}});
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    Bytes huge = good;
    Put16(huge, 6, 32767);  // the screen's width and height
    Put16(huge, 8, 32767);
    const Bytes noImage = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    struct Case {
        const char* name;
        Bytes file;
        const char* reasonPart;
    };
    for (const Case& c : {Case{"cut short", cut, "GIF"}, Case{"claims a huge screen", huge, "far too small"},
                          Case{"no image", noImage, "GIF"}}) {
        SCOPED_TRACE(c.name);
        DibImage image;
        std::string reason;
        EXPECT_FALSE(Load(image, c.file, &reason));
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        EXPECT_FALSE(image.HasBitmap());
    }
}

}  // namespace
}  // namespace tessoral::testing
