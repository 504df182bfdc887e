// SPDX-License-Identifier: GPL-3.0-or-later
// The image formats beside BMP: reading by signature, writing by extension,
// what each kind of image lands as, the refusals, and which images hold gray
// levels.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "image/ImageFormats.h"
#include "image/Raster.h"
#include "parallel/Threads.h"
#include "support/BmpBuilder.h"

namespace tessoral::testing {
namespace {

bool LoadBytes(DibImage& image, const std::string& text, std::string* reason = nullptr) {
    return LoadImageMemory(image, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), reason);
}

bool LoadBytes(DibImage& image, const Bytes& bytes, std::string* reason = nullptr) {
    return LoadImageMemory(image, bytes.data(), bytes.size(), reason);
}

// The colour each pixel shows, top row first.
std::vector<std::uint32_t> Colours(const DibImage& image) {
    std::vector<std::uint32_t> out;
    for (int y = image.Height - 1; y >= 0; --y)
        for (int x = 0; x < image.Width; ++x) out.push_back(ColourOf(image, x, y));
    return out;
}

void FromBmp(DibImage& image, const BmpBuilder& builder) {
    const Bytes bytes = builder.Build();
    ASSERT_TRUE(image.LoadFromMemory(bytes.data(), bytes.size()));
}

bool NotLevels(const BmpBuilder& builder) {
    DibImage image;
    FromBmp(image, builder);
    return IndicesAreNotLevels(image);
}

// ------------------------------------------------------------ Round trips

struct Kind {
    const char* name;
    unsigned bits;
    bool ramp;  // the default gray ramp (identity for 8 bits), else bright colours
};

class RoundTrip : public ::testing::TestWithParam<Kind> {};

// Every kind of image through every writable format comes back with the
// colours it showed; gray-ramp images stay 8-bit gray, palette images keep
// their depth, colour stays 24 bits.
TEST_P(RoundTrip, EveryWritableFormatGivesBackTheColoursShown) {
    const Kind k = GetParam();
    BmpBuilder builder(13, 7, k.bits);
    builder.Pixels(Pattern(k.bits));
    if (!k.ramp) builder.Colours([](std::uint32_t i) { return (i * 0x3F1D27u) & 0xFFFFFFu; });
    DibImage original;
    FromBmp(original, builder);
    const bool grayRamp = HasIdentityGrayRamp(original);
    EXPECT_EQ(grayRamp, k.bits == 8 && k.ramp);
    for (WriteFormat format : {WriteFormat::Png, WriteFormat::Tiff, WriteFormat::Netpbm}) {
        SCOPED_TRACE(static_cast<int>(format));
        std::vector<std::uint8_t> bytes;
        std::string reason;
        ASSERT_TRUE(EncodeImage(original, format, bytes, &reason)) << reason;
        DibImage back;
        ASSERT_TRUE(LoadImageMemory(back, bytes.data(), bytes.size(), &reason)) << reason;
        EXPECT_EQ(back.Width, 13);
        EXPECT_EQ(back.Height, 7);
        EXPECT_EQ(Colours(back), Colours(original));
        const unsigned expectBits = format == WriteFormat::Netpbm ? (grayRamp ? 8 : 24) : k.bits;
        EXPECT_EQ(back.BitsPerPixel(), expectBits);
        if (grayRamp) {
            EXPECT_TRUE(HasIdentityGrayRamp(back));
            EXPECT_EQ(std::memcmp(back.Pixels.data(), original.Pixels.data(), original.Pixels.size()), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RoundTrip,
                         ::testing::Values(Kind{"Gray8", 8, true}, Kind{"Palette8", 8, false},
                                           Kind{"Palette4", 4, false}, Kind{"Bilevel", 1, true},
                                           Kind{"Colour24", 24, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Large enough for many bands of deflated rows: the PNG is the same at one
// thread and at many, reads back to the same colours, and the file written
// by extension (straight into the file's descriptor) holds exactly the
// bytes encoded in memory; the same for netpbm.
TEST(RoundTrip, LargeImagesAtAnyThreadCount) {
    TempDir dir;
    const Kind kinds[] = {{"Gray8", 8, true}, {"Colour24", 24, true}, {"Palette4", 4, false}, {"Bilevel", 1, true}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        BmpBuilder builder(1203, 701, k.bits);
        builder.Pixels(Pattern(k.bits));
        if (!k.ramp) builder.Colours([](std::uint32_t i) { return (i * 0x3F1D27u) & 0xFFFFFFu; });
        DibImage original;
        FromBmp(original, builder);
        for (WriteFormat format : {WriteFormat::Png, WriteFormat::Netpbm}) {
            SCOPED_TRACE(static_cast<int>(format));
            std::vector<std::uint8_t> many, one;
            threads::Override(8, true);
            ASSERT_TRUE(EncodeImage(original, format, many));
            threads::Override(1, false);
            ASSERT_TRUE(EncodeImage(original, format, one));
            threads::Override(0, false);
            EXPECT_TRUE(many == one);
            DibImage back;
            ASSERT_TRUE(LoadImageMemory(back, many.data(), many.size()));
            EXPECT_EQ(Colours(back), Colours(original));
            const std::string path = dir / (format == WriteFormat::Png ? "a.png" : "a.ppm");
            ASSERT_TRUE(WriteImageFile(original, path));
            EXPECT_TRUE(ReadBytes(path) == Bytes(many.begin(), many.end()));
        }
    }
}

// ------------------------------------------------------------------ Netpbm

TEST(Netpbm, PlainAndRawFormsLandAsTheProgramHoldsImages) {
    struct Case {
        const char* name;
        std::string file;
        unsigned bits;
        std::vector<std::uint32_t> colours;  // top row first
    };
    const std::string raw16 = std::string("P5\n3 1\n65535\n") + std::string("\x00\x00\x12\x34\xFF\xFF", 6);
    const std::string rawPpm = std::string("P6 2 1 255 ") + std::string("\x01\x02\x03\xFA\xFB\xFC", 6);
    const Case cases[] = {
        {"plain PBM, 1 is black, digits may touch", "P1\n# comment\n3 2\n1 0 1\n010", 1,
         {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF}},
        {"raw PBM", std::string("P4\n3 2\n") + std::string("\xA0\x40", 2), 1,
         {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF}},
        {"plain PGM scaled from 15", "P2\n2 2\n15\n0 7\n8 15\n", 8, {0x000000, 0x777777, 0x888888, 0xFFFFFF}},
        {"raw PGM of 16 bits, rounded", raw16, 8, {0x000000, 0x121212, 0xFFFFFF}},
        {"plain PPM", "P3 1 1 255 10 20 30", 24, {0x0A141E}},
        {"raw PPM", rawPpm, 24, {0x010203, 0xFAFBFC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibImage image;
        std::string reason;
        ASSERT_TRUE(LoadBytes(image, c.file, &reason)) << reason;
        EXPECT_EQ(image.BitsPerPixel(), c.bits);
        EXPECT_EQ(Colours(image), c.colours);
        if (c.bits == 8) {
            EXPECT_TRUE(HasIdentityGrayRamp(image));
        }
    }
}

// Comments may stand wherever netpbm allows white space: between the
// header's fields, right after the magic number and, in a raw image, right
// after the maximum value, where the end of the comment's line is the one
// white-space character before the samples.
TEST(Netpbm, CommentsWhereverNetpbmAllowsThem) {
    using namespace std::string_literals;
    const std::vector<std::uint32_t> levels = {0x101010, 0x202020};
    const std::tuple<const char*, std::string, std::vector<std::uint32_t>> cases[] = {
        {"after the maximum value", "P5 2 1 255#c\n\x10\x20"s, levels},
        {"after the maximum value, ended by a return", "P5 2 1 255# c\r\x10\x20"s, levels},
        {"between every field", "P5#a\n2#b\n#c\n1#d\n255\n\x10\x20"s, levels},
        {"a comment of only '#'", "P5 2 1 255#\n\x10\x20"s, levels},
        {"among the samples of a plain image", "P2 2 1 255 #x\n 16 # y\n32"s, levels},
        {"a space, then samples that begin with '#'", "P5 2 1 255 #\x20"s, {0x232323, 0x202020}},
    };
    for (const auto& [name, file, expected] : cases) {
        SCOPED_TRACE(name);
        DibImage image;
        std::string reason;
        ASSERT_TRUE(LoadBytes(image, file, &reason)) << reason;
        EXPECT_EQ(Colours(image), expected);
    }
}

// A 16-bit sample v becomes round(v * 255 / 65535) for every v.
TEST(Netpbm, SixteenBitSamplesRoundToTheNearestLevel) {
    std::string file = "P5\n256 256\n65535\n";
    for (std::uint32_t v = 0; v < 65536; ++v) {
        file += static_cast<char>(v >> 8);
        file += static_cast<char>(v & 0xFF);
    }
    DibImage image;
    ASSERT_TRUE(LoadBytes(image, file));
    for (std::uint32_t v = 0; v < 65536; ++v) {
        const int x = static_cast<int>(v % 256), y = 255 - static_cast<int>(v / 256);
        const std::uint32_t expected = (v * 255 + 32767) / 65535;
        ASSERT_EQ(PixelOf(image, x, y), expected) << v;
    }
}

// --------------------------------------------------------------- Refusals

TEST(Refusals, EveryReaderSaysWhyAndLeavesTheImageAsItWas) {
    Bytes png, tiff;
    {
        DibImage gray;
    FromBmp(gray, BmpBuilder(40, 30, 8).Pixels(Pattern(8)));
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(EncodeImage(gray, WriteFormat::Png, out));
        png.assign(out.begin(), out.end());
        ASSERT_TRUE(EncodeImage(gray, WriteFormat::Tiff, out));
        tiff.assign(out.begin(), out.end());
    }
    const Bytes shortPng(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    Bytes badCrc = png;
    badCrc[40] ^= 0x55;  // inside the image data
    const Bytes shortTiff(tiff.begin(), tiff.begin() + 12);
    const std::string jpegHeader = "\xFF\xD8\xFF\xE0";
    struct Case {
        const char* name;
        Bytes file;
        const char* reasonPart;
    };
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    const Case cases[] = {
        {"PNG cut in half", shortPng, "PNG"},
        {"PNG with damaged data", badCrc, "PNG"},
        {"TIFF without a directory", shortTiff, "TIFF"},
        {"JPEG with only a signature", text(jpegHeader), "JPEG"},
        {"PGM sample above the maximum", text("P2 2 1 100 50 101"), "larger than the maximum"},
        {"PGM maximum of 0", text("P5 1 1 0 x"), "maximum value"},
        {"PGM short pixel data", text("P5 4 4 255 abc"), "ends early"},
        {"PPM of width 0", text("P6 0 4 255 "), "0"},
        {"PPM wider than 32767", text("P6 32768 1 255 "), "32767"},
        {"PGM of width 2147483648", text("P5 2147483648 1 255 x"), "larger than 32767"},
        {"PGM of height 99999999999999999999", text("P5 1 99999999999999999999 255 x"), "larger than 32767"},
        {"raw PGM whose comment runs to the end", text("P5 1 1 255#no end of line"), "white space"},
        {"plain PBM with a letter", text("P1 2 1 0 x"), "character"},
        {"GIF with only a signature", text("GIF89a"), "GIF"},
        {"no known signature", text("RIFF, not a format read here"), "BM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibImage image;
        ASSERT_TRUE(LoadBytes(image, "P5 2 1 255 \x10\x20"));
        std::string reason;
        EXPECT_FALSE(LoadBytes(image, c.file, &reason));
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        EXPECT_EQ(image.Width, 2);
        EXPECT_EQ(image.Height, 1);
        EXPECT_EQ(Colours(image), (std::vector<std::uint32_t>{0x101010, 0x202020}));
    }
}

std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A valid PNG of `w` x `h` whose header claims another size: the image data
// is that of a 1 x 1 image.
Bytes PngClaiming(std::uint32_t w, std::uint32_t h) {
    DibImage tiny;
    EXPECT_TRUE(LoadBytes(tiny, "P5 1 1 255 \x80"));
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(EncodeImage(tiny, WriteFormat::Png, out));
    Bytes png(out.begin(), out.end());
    // IHDR: length at 8, type at 12, width at 16, height at 20, CRC at 29.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put(16, w);
    put(20, h);
    put(29, Crc32(png.data() + 12, 17));
    return png;
}

// Small files that claim huge images are refused before the image is
// allocated: the allocations a sanitizer run watches stay small.
TEST(Refusals, SmallFilesClaimingHugeImagesAreRefusedBeforeAllocating) {
    std::string jpeg = "\xFF\xD8\xFF\xC0";
    // A frame header of 30000 x 30000, three components, then nothing.
    const unsigned char sof[] = {0x00, 0x11, 0x08, 0x75, 0x30, 0x75, 0x30, 0x03, 0x01, 0x22,
                                 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
    jpeg.append(reinterpret_cast<const char*>(sof), sizeof sof);
    struct Case {
        const char* name;
        Bytes file;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"PNG of 30000 x 30000", PngClaiming(30000, 30000), "far too small"},
        {"PNG wider than 32767", PngClaiming(32768, 1), "32767"},
        {"JPEG of 30000 x 30000", Bytes(jpeg.begin(), jpeg.end()), "JPEG"},
        {"raw PGM of 32767 x 32767", [] {
             const std::string s = "P5 32767 32767 255 ";
             return Bytes(s.begin(), s.end());
         }(), "ends early"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibImage image;
        std::string reason;
        EXPECT_FALSE(LoadBytes(image, c.file, &reason));
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        EXPECT_FALSE(image.HasBitmap());
    }
}

// The largest claim a file may make grows with the file; a file big enough
// for its image is read.
TEST(Refusals, TheLimitOnClaimsFollowsTheFileSize) {
    EXPECT_GE(MaxHeldBytesFor(0), std::uint64_t{16} << 20);
    EXPECT_EQ(MaxHeldBytesFor(1000) - MaxHeldBytesFor(0), 2048000u);
    DibImage image;
    std::string reason;
    EXPECT_TRUE(LoadBytes(image, PngClaiming(1, 1), &reason)) << reason;
}

// ------------------------------------------------------- Names and files

TEST(Names, TheExtensionPicksTheWriterInAnyCase) {
    struct Case {
        const char* path;
        WriteFormat format;
        const char* withExtension;
    };
    const Case cases[] = {
        {"a.bmp", WriteFormat::Bmp, "a.bmp"},
        {"A.BMP", WriteFormat::Bmp, "A.BMP"},
        {"dir.v2/photo.PNG", WriteFormat::Png, "dir.v2/photo.PNG"},
        {"x.tif", WriteFormat::Tiff, "x.tif"},
        {"x.Tiff", WriteFormat::Tiff, "x.Tiff"},
        {"x.pgm", WriteFormat::Netpbm, "x.pgm"},
        {"x.ppm", WriteFormat::Netpbm, "x.ppm"},
        {"x.pnm", WriteFormat::Netpbm, "x.pnm"},
        {"x.jpg", WriteFormat::ReadOnly, "x.jpg"},
        {"x.JPEG", WriteFormat::ReadOnly, "x.JPEG"},
        {"x.pbm", WriteFormat::ReadOnly, "x.pbm"},
        {"photo", WriteFormat::Unknown, "photo.bmp"},
        {"photo.v2", WriteFormat::Unknown, "photo.v2.bmp"},
        {"dir.d/photo", WriteFormat::Unknown, "dir.d/photo.bmp"},
        {"dir/.png", WriteFormat::Unknown, "dir/.png.bmp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WriteFormatOfName(c.path), c.format) << c.path;
        EXPECT_EQ(WithKnownExtension(c.path), c.withExtension) << c.path;
    }
}

TEST(Files, WritingByExtensionAndReadingBySignature) {
    TempDir dir;
    DibImage gray;
    FromBmp(gray, BmpBuilder(9, 5, 8).Pixels(Pattern(8)));
    struct Case {
        const char* name;
        FileFormat format;
        const char* magic;
    };
    const Case cases[] = {
        {"a.png", FileFormat::Png, "\x89PNG"}, {"a.TIF", FileFormat::Tiff, "II*"},
        {"a.pgm", FileFormat::Netpbm, "P5\n"}, {"a.bmp", FileFormat::Bmp, "BM"},
        {"a.dat", FileFormat::Bmp, "BM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        std::string reason;
        ASSERT_TRUE(WriteImageFile(gray, path, &reason)) << reason;
        const Bytes bytes = ReadBytes(path);
        EXPECT_EQ(FormatOfSignature(bytes.data(), bytes.size()), c.format);
        EXPECT_EQ(std::memcmp(bytes.data(), c.magic, std::strlen(c.magic)), 0);
        DibImage back;
        ASSERT_TRUE(LoadImageFile(back, path, &reason)) << reason;
        EXPECT_EQ(Colours(back), Colours(gray));
    }
    // JPEG is read only, and a refused write leaves what was there.
    const std::string jpeg = dir / "keep.jpg";
    WriteBytes(jpeg, Bytes{1, 2, 3});
    std::string reason;
    EXPECT_FALSE(WriteImageFile(gray, jpeg, &reason));
    EXPECT_NE(reason.find("read only"), std::string::npos);
    EXPECT_EQ(ReadBytes(jpeg), (Bytes{1, 2, 3}));
}

// The BMP writer is the one Save has always used: a BMP file written by
// extension is byte for byte WriteToFile's.
TEST(Files, BmpIsWrittenExactlyAsBefore) {
    TempDir dir;
    DibImage image;
    FromBmp(image, BmpBuilder(11, 3, 4).Pixels(Pattern(4)).Gap(7));
    ASSERT_TRUE(WriteImageFile(image, dir / "a.bmp"));
    ASSERT_TRUE(image.WriteToFile(dir / "b.bmp"));
    EXPECT_EQ(ReadBytes(dir / "a.bmp"), ReadBytes(dir / "b.bmp"));
}

// ----------------------------------------------------------- Gray levels

TEST(GrayLevels, OnlyAnIdentityRampMakesIndicesLevels) {
    EXPECT_FALSE(NotLevels(BmpBuilder(4, 4, 8)));
    EXPECT_TRUE(NotLevels(BmpBuilder(4, 4, 8).Colours([](std::uint32_t i) { return (255 - i) * 0x010101u; })));
    // Not gray images at all: the operations are not offered, nothing to say.
    EXPECT_FALSE(NotLevels(BmpBuilder(4, 4, 24)));
    EXPECT_FALSE(NotLevels(BmpBuilder(4, 4, 8).ColoursUsed(16)));
}

}  // namespace
}  // namespace tessoral::testing
