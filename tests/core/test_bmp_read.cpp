// Reading BMP files: the accepted variants and what they are held as, the
// refused files and their reasons, and that a refusal leaves the image
// opened before exactly as it was.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "image/ByteSource.h"
#include "image/DibImage.h"
#include "parallel/Threads.h"
#include "support/BmpBuilder.h"
#include "support/BmpVariants.h"
#include "support/Sanitizers.h"

namespace tessoral {
namespace {

using namespace tessoral::testing;

// The header as the reader must hold it: the file's, with the rewritten
// fields of a 40-byte (or longer) header.
Bytes ExpectedHeader(const ValidVariant& c) {
    Bytes h(c.file.begin() + 14, c.file.begin() + 14 + c.headerSize);
    if (c.headerSize != 12) {
        Put32(h, 8, static_cast<std::uint32_t>(c.height));
        Put32(h, 16, 0);
        Put32(h, 20, static_cast<std::uint32_t>(RowLengthFor(c.width, c.bits) * c.height));
        Put32(h, 32, c.coloursUsed);
    }
    return h;
}

void ExpectHeld(const DibImage& image, const ValidVariant& c) {
    ASSERT_TRUE(image.HasBitmap());
    EXPECT_EQ(image.HeaderSize(), c.headerSize);
    EXPECT_EQ(image.Header, ExpectedHeader(c));
    EXPECT_EQ(image.Width, c.width);
    EXPECT_EQ(image.Height, c.height);
    EXPECT_EQ(image.HeaderWidth(), c.width);
    EXPECT_EQ(image.HeaderHeight(), c.height);
    EXPECT_EQ(image.BitsPerPixel(), c.bits);
    EXPECT_EQ(image.Planes(), 1);
    EXPECT_EQ(image.Compression(), 0u);
    EXPECT_EQ(image.ColoursUsed(), c.coloursUsed);
    EXPECT_EQ(image.ColourCount, c.colourCount);
    const std::size_t entry = c.headerSize == 12 ? 3 : 4;
    ASSERT_EQ(image.ColourTable.size(), static_cast<std::size_t>(c.colourCount) * entry);
    const std::size_t tableAt = 14 + c.headerSize;
    EXPECT_TRUE(std::equal(image.ColourTable.begin(), image.ColourTable.end(), c.file.begin() + tableAt));
    const std::size_t rowLength = RowLengthFor(c.width, c.bits);
    EXPECT_EQ(image.RowLength(), rowLength);
    ASSERT_EQ(image.Pixels.size(), rowLength * c.height);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            if (PixelOf(image, x, y) != c.pixel(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << PixelOf(image, x, y) << ", expected "
                              << c.pixel(x, y);
        }
    }
    EXPECT_EQ(wrong, 0);
    // The fill at the end of each row stays 0 (the files here have zero fill).
    const std::size_t used = (static_cast<std::size_t>(c.width) * c.bits + 7) / 8;
    std::size_t fill = 0;
    for (int y = 0; y < c.height; ++y)
        for (std::size_t i = used; i < rowLength; ++i) fill += image.Pixels.data()[y * rowLength + i] != 0;
    EXPECT_EQ(fill, 0u) << "fill bytes were written";
}

class ReadValid : public ::testing::TestWithParam<ValidVariant> {};

TEST_P(ReadValid, Holds) {
    const ValidVariant& c = GetParam();
    TempDir dir;
    WriteBytes(dir / "in.bmp", c.file);
    DibImage image;
    std::string reason;
    ASSERT_TRUE(image.LoadFromFile(dir / "in.bmp", &reason)) << reason;
    ExpectHeld(image, c);

    // Reading the same bytes from memory holds the same image.
    DibImage fromMemory;
    ASSERT_TRUE(fromMemory.LoadFromMemory(c.file.data(), c.file.size(), &reason)) << reason;
    EXPECT_TRUE(ImageSnapshot::Of(fromMemory) == ImageSnapshot::Of(image));
}

TEST_P(ReadValid, IsClassified) {
    const ValidVariant& c = GetParam();
    DibImage image;
    ASSERT_TRUE(image.LoadFromMemory(c.file.data(), c.file.size()));
    const ImageClass k = Classify(image);
    EXPECT_EQ(k.ImageWidth, c.width);
    EXPECT_EQ(k.ImageHeight, c.height);
    EXPECT_EQ(k.MaxLevel, c.maxLevel);
    EXPECT_EQ(k.PixelCount, c.width * c.height);
    EXPECT_EQ(k.GrayImage, c.gray);
    EXPECT_EQ(k.Square256, c.square);
}

TEST_P(ReadValid, ReplacesAnImageReadBefore) {
    const ValidVariant& c = GetParam();
    DibImage image;
    const Bytes other = BmpBuilder(3, 7, 24).Build();
    ASSERT_TRUE(image.LoadFromMemory(other.data(), other.size()));
    ASSERT_TRUE(image.LoadFromMemory(c.file.data(), c.file.size()));
    ExpectHeld(image, c);
}

INSTANTIATE_TEST_SUITE_P(Variants, ReadValid, ::testing::ValuesIn(ValidVariants()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- refusals

struct RefusedCase {
    std::string name;
    Bytes file;
    std::string reason;  // a part of the reason given
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

Bytes Rle8(int w, int h, Bytes stream) { return BmpBuilder(w, h, 8).Compression(1).RawData(std::move(stream)).Build(); }
Bytes Rle4(int w, int h, Bytes stream) { return BmpBuilder(w, h, 4).Compression(2).RawData(std::move(stream)).Build(); }

std::vector<RefusedCase> RefusedCases() {
    const char* outside = "the run-length data writes outside the image";
    const char* inside = "the run-length data ends inside a code";
    Bytes infoShort = BmpBuilder(4, 4, 8).Build();
    infoShort.resize(14 + 30);
    Bytes sizeShort = BmpBuilder(4, 4, 8).Build();
    sizeShort.resize(14 + 2);
    Bytes claimsHuge8 = BmpBuilder(1, 1, 8).ColoursUsed(2).WidthField(32767).HeightField(32767).Build();
    claimsHuge8.resize(200);
    Bytes claimsHuge24 = BmpBuilder(1, 1, 24).WidthField(32767).HeightField(32767).Build();
    claimsHuge24.resize(200);
    return {
        {"EmptyFile", {}, "the file header is short"},
        {"FileHeaderShort", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, "the file header is short"},
        {"BadSignature", BmpBuilder(4, 4, 8).Signature('B', 'A').Build(), "the signature is not BM"},
        {"SignatureLowercase", BmpBuilder(4, 4, 8).Signature('b', 'm').Build(), "the signature is not BM"},
        {"HeaderSizeFieldShort", sizeShort, "the information header is short"},
        {"InfoHeaderShort", infoShort, "the information header is short"},
        {"HeaderSize20", BmpBuilder(4, 4, 8).HeaderSize(20).Build(), "header size 20 is not supported"},
        {"HeaderSize64", BmpBuilder(4, 4, 8).HeaderSize(64).Build(), "header size 64 is not supported"},
        {"HeaderSize0", BmpBuilder(4, 4, 8).HeaderSize(0).Build(), "header size 0 is not supported"},
        {"Planes2", BmpBuilder(4, 4, 8).Planes(2).Build(), "planes is 2, not 1"},
        {"Planes0_Core", BmpBuilder(4, 4, 8).HeaderSize(12).Planes(0).Build(), "planes is 0, not 1"},
        {"ShortColourTable", BmpBuilder(4, 4, 8).TableEntries(100).RawData({}).Build(), "the colour table is short"},
        {"ShortColourTable_Core", BmpBuilder(4, 4, 8).HeaderSize(12).TableEntries(255).RawData({}).Build(),
         "the colour table is short"},
        {"HugeColoursUsed", BmpBuilder(4, 4, 8).ColoursUsed(0x40000000).TableEntries(256).Build(),
         "the colour table is short"},
        {"ColourTable257_8bit", BmpBuilder(4, 4, 8).ColoursUsed(257).TableEntries(257).Build(),
         "the colour table has 257 entries; at most 256 are supported"},
        {"ColourTable257_4bit", BmpBuilder(4, 4, 4).ColoursUsed(257).TableEntries(257).Build(),
         "the colour table has 257 entries; at most 256 are supported"},
        {"ColourTable512_1bit", BmpBuilder(4, 4, 1).ColoursUsed(512).TableEntries(512).Build(),
         "the colour table has 512 entries; at most 256 are supported"},
        {"ColoursUsedMax", BmpBuilder(4, 4, 24).ColoursUsed(0xFFFFFFFF).TableEntries(0).Build(),
         "the colour table is short"},
        {"PixelDataOneByteShort", BmpBuilder(5, 3, 8).Truncate(1).Build(), "pixel data ends early"},
        {"PixelDataOneByteShort_Core", BmpBuilder(5, 3, 24).HeaderSize(12).Truncate(1).Build(),
         "pixel data ends early"},
        {"PixelDataOneByteShort_TopDown", BmpBuilder(5, 3, 8).TopDown().Truncate(1).Build(), "pixel data ends early"},
        {"PixelDataOneByteShort_AfterGap", BmpBuilder(5, 3, 8).Gap(40).Truncate(1).Build(), "pixel data ends early"},
        {"OffsetPastEnd", BmpBuilder(4, 4, 8).DataOffset(100000).Build(), "pixel data ends early"},
        {"Width0", BmpBuilder(4, 4, 8).WidthField(0).Build(), "the width or height is 0 or negative"},
        {"Height0", BmpBuilder(4, 4, 8).HeightField(0).Build(), "the width or height is 0 or negative"},
        {"Width0_Core", BmpBuilder(4, 4, 8).HeaderSize(12).WidthField(0).Build(),
         "the width or height is 0 or negative"},
        {"NegativeWidth", BmpBuilder(4, 4, 8).WidthField(-4).Build(), "the width or height is 0 or negative"},
        {"Width65792", BmpBuilder(256, 1, 8).WidthField(65792).Build(), "larger than 32767"},
        {"Width32768", BmpBuilder(4, 1, 8).WidthField(32768).Build(), "larger than 32767"},
        {"Height40000", BmpBuilder(4, 4, 8).HeightField(40000).Build(), "larger than 32767"},
        {"TopDownHeight40000", BmpBuilder(4, 4, 8).HeightField(-40000).Build(), "larger than 32767"},
        {"TopDownHeightMin", BmpBuilder(4, 4, 8).HeightField(INT32_MIN).Build(), "larger than 32767"},
        {"Width40000_Core", BmpBuilder(4, 4, 8).HeaderSize(12).WidthField(40000).Build(), "larger than 32767"},
        {"Compression3_BitFields", BmpBuilder(4, 4, 8).Compression(3).Build(), "compression 3 is not supported"},
        {"Compression4_Jpeg", BmpBuilder(4, 4, 24).Compression(4).Build(), "compression 4 is not supported"},
        {"Compression5_Png", BmpBuilder(4, 4, 24).Compression(5).Build(), "compression 5 is not supported"},
        {"Bits16", BmpBuilder(4, 4, 8).BitsField(16).Build(), "16 bits per pixel are not supported"},
        {"Bits16_ColoursUsed", BmpBuilder(4, 4, 8).BitsField(16).ColoursUsed(4).Build(),
         "16 bits per pixel are not supported"},
        {"Bits32", BmpBuilder(4, 4, 24).BitsField(32).Build(), "32 bits per pixel are not supported"},
        {"Bits32_ColoursUsed", BmpBuilder(4, 4, 24).BitsField(32).ColoursUsed(2).Build(),
         "32 bits per pixel are not supported"},
        {"Bits2_Core", BmpBuilder(4, 4, 1).HeaderSize(12).BitsField(2).Build(), "2 bits per pixel are not supported"},
        {"Bits0", BmpBuilder(4, 4, 8).BitsField(0).Build(), "0 bits per pixel are not supported"},
        {"Rle8With4Bits", BmpBuilder(4, 4, 4).Compression(1).RawData({0x00, 0x01}).Build(),
         "8-bit run-length compression needs 8 bits per pixel"},
        {"Rle4With8Bits", BmpBuilder(4, 4, 8).Compression(2).RawData({0x00, 0x01}).Build(),
         "4-bit run-length compression needs 4 bits per pixel"},
        {"Rle8With24Bits", BmpBuilder(4, 4, 24).Compression(1).RawData({0x00, 0x01}).Build(),
         "8-bit run-length compression needs 8 bits per pixel"},
        {"Rle8TopDown", BmpBuilder(4, 4, 8).Compression(1).HeightField(-4).RawData({0x00, 0x01}).Build(),
         "cannot be stored top-down"},
        {"Rle8_RunPastRowEnd", Rle8(8, 2, {0x09, 0x01}), outside},
        {"Rle8_SecondRunPastRowEnd", Rle8(8, 2, {0x05, 0x01, 0x04, 0x02}), outside},
        {"Rle8_AbsolutePastRowEnd", Rle8(4, 2, {0x00, 0x05, 1, 2, 3, 4, 5, 0}), outside},
        {"Rle8_RunAfterLastRow", Rle8(4, 2, {0x04, 1, 0, 0, 0x04, 2, 0, 0, 0x01, 3}), outside},
        {"Rle8_DeltaPastTopThenRun", Rle8(4, 2, {0x00, 0x02, 0x00, 0x05, 0x01, 0x01}), outside},
        {"Rle8_DeltaPastRowEndThenRun", Rle8(4, 2, {0x00, 0x02, 0x04, 0x00, 0x01, 0x01}), outside},
        {"Rle4_RunPastRowEnd", Rle4(7, 2, {0x09, 0x12}), outside},
        {"Rle4_AbsolutePastRowEnd", Rle4(3, 2, {0x00, 0x09, 0x12, 0x34, 0x56, 0x78, 0x90, 0x00}), outside},
        {"Rle8_RunPastRowFill", Rle8(5, 2, {0x09, 0x01}), outside},
        {"Rle8_OneByteStream", Rle8(4, 2, {0x03}), inside},
        {"Rle8_AbsoluteCut", Rle8(4, 2, {0x00, 0x04, 1, 2}), inside},
        {"Rle8_AbsoluteWithoutPad", Rle8(4, 2, {0x00, 0x03, 1, 2, 3}), inside},
        {"Rle8_DeltaCut", Rle8(4, 2, {0x00, 0x02, 0x01}), inside},
        {"Rle8_EscapeCut", Rle8(4, 2, {0x02, 0x01, 0x00}), inside},
        {"Rle4_AbsoluteWithoutPad", Rle4(5, 2, {0x00, 0x05, 0x12, 0x34, 0x50}), inside},
        {"Rle8_StreamCutBySizeField",
         BmpBuilder(4, 2, 8).Compression(1).ImageSizeField(3).RawData({0x00, 0x03, 1, 2, 3, 0}).Build(), inside},
        {"ClaimsHuge_8bit", claimsHuge8, "pixel data ends early"},
        {"ClaimsHuge_24bit", claimsHuge24, "pixel data ends early"},
    };
}

class ReadRefused : public ::testing::TestWithParam<RefusedCase> {};

// A refused file leaves everything of the image read before as it was.
TEST_P(ReadRefused, KeepsPreviousImage) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    WriteBytes(dir / "bad.bmp", c.file);
    const Bytes good = BmpBuilder(10, 6, 8).ColoursUsed(200).Build();
    for (const bool fromMemory : {false, true}) {
        SCOPED_TRACE(fromMemory ? "from memory" : "from a file");
        DibImage image;
        ASSERT_TRUE(image.LoadFromMemory(good.data(), good.size()));
        image.Pixels.data()[7] = 0x5A;  // changed since it was read
        const ImageSnapshot before = ImageSnapshot::Of(image);
        std::string reason;
        const bool ok = fromMemory ? image.LoadFromMemory(c.file.data(), c.file.size(), &reason)
                                   : image.LoadFromFile(dir / "bad.bmp", &reason);
        EXPECT_FALSE(ok);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << "reason: " << reason;
        EXPECT_TRUE(ImageSnapshot::Of(image) == before);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ReadRefused, ::testing::ValuesIn(RefusedCases()),
                         [](const auto& info) { return info.param.name; });

TEST(ReadRefusedPath, MissingFileAndFolder) {
    TempDir dir;
    ::mkdir((dir / "folder.bmp").c_str(), 0755);
    const Bytes good = BmpBuilder(4, 4, 8).Build();
    const std::pair<std::string, std::string> cases[] = {
        {dir / "missing.bmp", "cannot open the file"},
        {dir / "no-such-folder/x.bmp", "cannot open the file"},
        {dir / "folder.bmp", "it is a folder"},
        {"", "cannot open the file"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        DibImage image;
        ASSERT_TRUE(image.LoadFromMemory(good.data(), good.size()));
        const ImageSnapshot before = ImageSnapshot::Of(image);
        std::string reason;
        EXPECT_FALSE(image.LoadFromFile(path, &reason));
        EXPECT_NE(reason.find(expected), std::string::npos) << reason;
        EXPECT_TRUE(ImageSnapshot::Of(image) == before);
    }
}

TEST(ReadRefusedPath, RefusalOnAnEmptyImageKeepsItEmpty) {
    DibImage image;
    const Bytes bad = BmpBuilder(4, 4, 8).Truncate(1).Build();
    EXPECT_FALSE(image.LoadFromMemory(bad.data(), bad.size()));
    EXPECT_FALSE(image.HasBitmap());
    EXPECT_TRUE(image.Pixels.empty());
    EXPECT_EQ(image.Width, 0);
    EXPECT_EQ(image.Height, 0);
    EXPECT_EQ(image.ColourCount, 0);
}

// A small file that claims 32767 x 32767 pixels is refused before the pixel
// buffer is allocated: under an address-space limit far below the claimed
// size the reason is still the short data, not a failed allocation.
TEST(ReadRefusedPath, HugeClaimIsRefusedWithoutAllocating) {
#ifdef TESSORAL_UNDER_ASAN
    GTEST_SKIP() << "an address-space limit cannot be set under the address sanitizer";
#else
    for (const unsigned bits : {8u, 24u, 1u}) {
        SCOPED_TRACE(bits);
        Bytes file = BmpBuilder(1, 1, bits).ColoursUsed(bits == 8 ? 2 : 0).WidthField(32767).HeightField(32767).Build();
        ASSERT_LE(file.size(), 200u);
        file.resize(200, 0);
        TempDir dir;
        WriteBytes(dir / "huge.bmp", file);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const rlimit limit{std::size_t{256} << 20, std::size_t{256} << 20};
            rlimit old{};
            ::getrlimit(RLIMIT_AS, &old);
            // The limit must be effective, or the check proves nothing.
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
            void* probe = std::calloc(std::size_t{1} << 30, 1);
            if (probe != nullptr) ::_exit(4);
            DibImage image;
            std::string reason;
            const bool ok = image.LoadFromFile(dir / "huge.bmp", &reason);
            ::_exit(!ok && reason == "pixel data ends early" ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "3: limit not set, 4: limit not effective, 1: wrong outcome";
    }
#endif
}

// Colour tables as large as the file is: what the image can use is read,
// anything larger is refused before it is allocated. A 1 x 1 file made
// large by a hole (it takes almost nothing on disk) is checked under an
// address-space limit far below its size. What loads, the writer takes.
TEST(ReadRefusedPath, ColourTableClaimsAsLargeAsTheFile) {
#ifdef TESSORAL_UNDER_ASAN
    GTEST_SKIP() << "an address-space limit cannot be set under the address sanitizer";
#else
    struct Claim {
        const char* name;
        unsigned bits;
        std::uint32_t colours;
        const char* reason;  // empty: loads
    };
    const Claim claims[] = {
        {"Bits8_2147483647", 8, 0x7FFFFFFF, "the colour table has 2147483647 entries; at most 256 are supported"},
        {"Bits24_2147483647", 24, 0x7FFFFFFF,
         "the colour table has 2147483647 entries; at most 16777216 are supported"},
        {"Bits24_16777217", 24, (1u << 24) + 1,
         "the colour table has 16777217 entries; at most 16777216 are supported"},
        {"Bits24_16777216", 24, 1u << 24, ""},
        {"Bits8_256", 8, 256, ""},
    };
    for (const Claim& c : claims) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "claim.bmp";
        // The header and a 1 x 1 pixel row around a hole that stands for the
        // table (zero bytes, as a hole reads).
        const Bytes file = BmpBuilder(1, 1, c.bits).ColoursUsed(c.colours).TableEntries(0).Build();
        const std::size_t tableAt = 14 + 40;
        const std::uint64_t tableBytes = std::uint64_t{c.colours} * 4;
        {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, file.data(), tableAt, 0), static_cast<ssize_t>(tableAt));
            const Bytes pixels(file.begin() + tableAt, file.end());
            ASSERT_EQ(::pwrite(fd, pixels.data(), pixels.size(), static_cast<off_t>(tableAt + tableBytes)),
                      static_cast<ssize_t>(pixels.size()));
            ::close(fd);
        }
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::alarm(60);
            const rlimit limit{std::size_t{256} << 20, std::size_t{256} << 20};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
            DibImage image;
            std::string reason;
            const bool ok = image.LoadFromFile(path, &reason);
            if (*c.reason != '\0') ::_exit(!ok && reason == c.reason ? 0 : 1);
            if (!ok) ::_exit(2);
            if (image.ColourCount != static_cast<std::int32_t>(c.colours) || image.ColoursUsed() != c.colours ||
                image.ColourTable.size() != tableBytes)
                ::_exit(5);
            if (!image.WriteToFile(dir / "saved.bmp", &reason)) ::_exit(6);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "3: limit not set, 1: wrong refusal, 2: refused, 5: wrong table, 6: not written";
    }
#endif
}

// A short run-length stream may describe a large image: what it leaves out
// is index 0.
TEST(ReadRle, ShortStreamForALargeImage) {
    const Bytes file = BmpBuilder(3000, 2000, 8).Compression(1).RawData({0x02, 0x09, 0x00, 0x01}).Build();
    DibImage image;
    std::string reason;
    ASSERT_TRUE(image.LoadFromMemory(file.data(), file.size(), &reason)) << reason;
    ASSERT_EQ(image.Pixels.size(), 3000u * 2000u);
    EXPECT_EQ(PixelOf(image, 0, 0), 9u);
    EXPECT_EQ(PixelOf(image, 1, 0), 9u);
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < image.Pixels.size(); ++i) nonzero += image.Pixels.data()[i] != 0;
    EXPECT_EQ(nonzero, 2u);
}

// ------------------------------------------------------ byte sources

// Anything but a regular file is refused by path at once: a named pipe with
// no writer (opening it normally waits for one), a device that never ends,
// a folder. The image read before stays as it was.
TEST(ReadSource, OnlyRegularFilesByPath) {
    TempDir dir;
    const std::string fifo = dir / "pipe.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::mkdir((dir / "folder.bmp").c_str(), 0755);
    const std::pair<std::string, std::string> cases[] = {
        {fifo, "it is a named pipe, not a regular file"},
        {"/dev/zero", "it is a device, not a regular file"},
        {"/dev/null", "it is a device, not a regular file"},
        {dir / "folder.bmp", "it is a folder"},
    };
    const Bytes good = BmpBuilder(4, 4, 8).Build();
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        // Run in a child, so that a read that blocks fails the test instead
        // of hanging it.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::alarm(20);
            DibImage image;
            if (!image.LoadFromMemory(good.data(), good.size())) ::_exit(3);
            const ImageSnapshot before = ImageSnapshot::Of(image);
            std::string reason;
            const bool ok = image.LoadFromFile(path, &reason);
            ::_exit(!ok && reason == expected && ImageSnapshot::Of(image) == before ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status) << " (14: it blocked)";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// Feeds `data` into a pipe from a child process, optionally followed by zero
// bytes for ever, and returns the read end. The child ends when the read
// end is closed.
struct PipeFeed {
    int readEnd = -1;
    pid_t child = -1;

    PipeFeed(const Bytes& data, bool endlessZeros) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            auto writeAll = [&](const std::uint8_t* p, std::size_t n) {
                while (n > 0) {
                    const ssize_t w = ::write(fds[1], p, n);
                    if (w <= 0) ::_exit(0);
                    p += w;
                    n -= static_cast<std::size_t>(w);
                }
            };
            writeAll(data.data(), data.size());
            const Bytes zeros(1 << 16, 0);
            while (endlessZeros) writeAll(zeros.data(), zeros.size());
            ::_exit(0);
        }
        ::close(fds[1]);
        readEnd = fds[0];
    }
    ~PipeFeed() {
        if (readEnd >= 0) ::close(readEnd);
        if (child > 0) ::waitpid(child, nullptr, 0);
    }
};

bool LoadFromPipe(DibImage& image, const Bytes& data, bool endlessZeros, std::string* reason) {
    PipeFeed feed(data, endlessZeros);
    if (feed.readEnd < 0) return false;
    const std::unique_ptr<ByteSource> source = DescriptorSource(feed.readEnd);
    return image.LoadFromSource(*source, reason);
}

// A pipe is read in order and only as far as the headers ask: the same
// image as from memory, also when endless data follows it.
TEST(ReadSource, PipeHoldsWhatMemoryHolds) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const ValidVariant& v : ValidVariants()) files.emplace_back(v.name, v.file);
    files.emplace_back("Gap5", BmpBuilder(300, 200, 8).Gap(5).Build());
    files.emplace_back("Rle8", BmpBuilder(4, 2, 8)
                                   .Compression(1)
                                   .RawData({0x04, 0x07, 0x00, 0x00, 0x02, 0x09, 0x00, 0x01})
                                   .Build());
    files.emplace_back("Rle8_NoEnd",
                       BmpBuilder(4, 2, 8).Compression(1).ImageSizeField(0).RawData({0x04, 0x07}).Build());
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        DibImage reference;
        std::string reason;
        ASSERT_TRUE(reference.LoadFromMemory(file.data(), file.size(), &reason)) << reason;
        for (const bool endless : {false, true}) {
            SCOPED_TRACE(endless ? "followed by endless zeros" : "then the end");
            // Endless zeros after a stream without an end code read as end
            // of line codes: the image is the same, the stream read only as
            // far as such an image can need.
            DibImage image;
            ASSERT_TRUE(LoadFromPipe(image, file, endless, &reason)) << reason;
            EXPECT_TRUE(ImageSnapshot::Of(image) == ImageSnapshot::Of(reference));
        }
    }
}

TEST(ReadSource, PipeRefusesWhatMemoryRefuses) {
    for (const RefusedCase& c : RefusedCases()) {
        SCOPED_TRACE(c.name);
        DibImage image;
        std::string reason;
        EXPECT_FALSE(LoadFromPipe(image, c.file, false, &reason));
        // A stream has no size to show the table short before the claim
        // itself is refused.
        const std::string expected = c.name == "HugeColoursUsed" ? "at most 256 are supported" : c.reason;
        EXPECT_NE(reason.find(expected), std::string::npos) << "reason: " << reason;
        EXPECT_FALSE(image.HasBitmap());
    }
}

// A device read as a stream (standard input may be one) is refused by its
// first bytes.
TEST(ReadSource, DevZeroAsAStream) {
    const int fd = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::unique_ptr<ByteSource> source = DescriptorSource(fd);
    DibImage image;
    std::string reason;
    EXPECT_FALSE(image.LoadFromSource(*source, &reason));
    EXPECT_EQ(reason, "the signature is not BM");
    EXPECT_EQ(source->Position(), 14u);
    ::close(fd);
}

// Standard input may be a regular file opened part-way: it is read from
// where it stands, with the size that is left.
TEST(ReadSource, DescriptorOfARegularFileFromItsPosition) {
    TempDir dir;
    Bytes data = {'x', 'y', 'z'};
    const Bytes file = BmpBuilder(6, 3, 8).Build();
    data.insert(data.end(), file.begin(), file.end());
    WriteBytes(dir / "in", data);
    const int fd = ::open((dir / "in").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
    const std::unique_ptr<ByteSource> source = DescriptorSource(fd);
    ASSERT_TRUE(source->Remaining().has_value());
    EXPECT_EQ(*source->Remaining(), file.size());
    DibImage image, reference;
    std::string reason;
    ASSERT_TRUE(image.LoadFromSource(*source, &reason)) << reason;
    ASSERT_TRUE(reference.LoadFromMemory(file.data(), file.size()));
    EXPECT_TRUE(ImageSnapshot::Of(image) == ImageSnapshot::Of(reference));
    ::close(fd);
}

// Reads from a file are split into parts read side by side (here at every
// size): at each thread count the bytes, the position and a read that the
// file's end cuts short come out as from one read.
class SpreadRead : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { threads::Override(GetParam(), true); }
    void TearDown() override { threads::Override(0, false); }
};

TEST_P(SpreadRead, AsOneRead) {
    TempDir dir;
    Bytes data(100003);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    WriteBytes(dir / "in", data);
    std::string reason;
    const std::unique_ptr<ByteSource> source = OpenRegularFile(dir / "in", reason);
    ASSERT_TRUE(source) << reason;
    Bytes got(data.size() + 1000, 0);
    ASSERT_EQ(source->Peek(got.data(), 5), 5u);  // the read starts with peeked bytes
    ASSERT_EQ(source->Read(got.data(), 70001), 70001u);
    EXPECT_EQ(source->Position(), 70001u);
    ASSERT_TRUE(source->Skip(2));
    ASSERT_EQ(source->Read(got.data() + 70003, 31000), data.size() - 70003);  // the file ends first
    EXPECT_EQ(source->Error(), "");
    EXPECT_EQ(source->Position(), data.size());
    got[70001] = data[70001];
    got[70002] = data[70002];
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    EXPECT_EQ(source->Read(got.data(), 1), 0u);
    // Back to the start: everything again in one read.
    ASSERT_TRUE(source->SeekTo(0));
    Bytes again(data.size());
    ASSERT_EQ(source->Read(again.data(), again.size()), data.size());
    EXPECT_EQ(again, data);
}

// Every variant, a top-down file of many rows (flipped by bands of rows)
// and a file cut short, read by path as from memory on one thread.
TEST_P(SpreadRead, FilesAsFromMemory) {
    TempDir dir;
    std::vector<std::pair<std::string, Bytes>> files;
    for (const ValidVariant& v : ValidVariants()) files.emplace_back(v.name, v.file);
    files.emplace_back("TopDownTall", BmpBuilder(301, 97, 8).TopDown().Build());
    Bytes cut = BmpBuilder(301, 97, 8).Build();
    cut.resize(cut.size() - 1000);
    files.emplace_back("Cut", cut);
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        WriteBytes(dir / "in.bmp", file);
        DibImage fromFile, fromMemory;
        std::string fileReason, memoryReason;
        const bool read = fromFile.LoadFromFile(dir / "in.bmp", &fileReason);
        threads::Override(1, false);
        const bool readFromMemory = fromMemory.LoadFromMemory(file.data(), file.size(), &memoryReason);
        threads::Override(GetParam(), true);
        EXPECT_EQ(read, readFromMemory);
        EXPECT_EQ(fileReason, memoryReason);
        EXPECT_TRUE(ImageSnapshot::Of(fromFile) == ImageSnapshot::Of(fromMemory));
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, SpreadRead, ::testing::Values(1, 2, 7));

// Peeked bytes are read again; skipping and seeking count them.
TEST(ReadSource, PeekSkipAndSeek) {
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    PipeFeed feed(data, false);
    ASSERT_GE(feed.readEnd, 0);
    MemorySource memory(data.data(), data.size());
    const std::unique_ptr<ByteSource> stream = DescriptorSource(feed.readEnd);
    for (ByteSource* source : {static_cast<ByteSource*>(&memory), stream.get()}) {
        std::uint8_t b[16] = {};
        ASSERT_EQ(source->Peek(b, 3), 3u);
        EXPECT_EQ(b[2], 3);
        ASSERT_EQ(source->Peek(b, 4), 4u);
        EXPECT_EQ(source->Position(), 0u);
        ASSERT_EQ(source->Read(b, 2), 2u);
        EXPECT_EQ(b[1], 2);
        EXPECT_TRUE(source->Skip(3));
        EXPECT_EQ(source->Position(), 5u);
        ASSERT_EQ(source->Read(b, 1), 1u);
        EXPECT_EQ(b[0], 6);
        EXPECT_FALSE(source->Skip(4));
        EXPECT_EQ(source->Read(b, 1), 0u);
        EXPECT_EQ(source->Error(), "");
    }
    EXPECT_TRUE(memory.SeekTo(1));
    std::uint8_t b = 0;
    ASSERT_EQ(memory.Read(&b, 1), 1u);
    EXPECT_EQ(b, 2);
    EXPECT_FALSE(memory.SeekTo(10));
    EXPECT_FALSE(stream->SeekTo(0));
}

// Headers that claim far more than a stream holds cost memory only for
// what arrives: under an address-space limit far below the claims, the
// reason is the short data, not a failed allocation.
TEST(ReadSource, StreamClaimsAreNotAllocatedAhead) {
#ifdef TESSORAL_UNDER_ASAN
    GTEST_SKIP() << "an address-space limit cannot be set under the address sanitizer";
#else
    struct Claim {
        const char* name;
        Bytes file;
        const char* reason;
    };
    Bytes pixels = BmpBuilder(1, 1, 24).WidthField(32767).HeightField(32767).Build();
    Bytes gap = BmpBuilder(4, 4, 8).DataOffset(0xFFFFFFF0u).Build();
    const Claim claims[] = {
        {"Pixels32767x32767", pixels, "pixel data ends early"},
        {"GapOf4GiB", gap, "pixel data ends early"},
        {"ColourTableOf64MiB", BmpBuilder(4, 4, 24).ColoursUsed(1 << 24).TableEntries(0).Build(),
         "the colour table is short"},
    };
    for (const Claim& c : claims) {
        SCOPED_TRACE(c.name);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::alarm(60);
            const rlimit limit{std::size_t{256} << 20, std::size_t{256} << 20};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
            DibImage image;
            std::string reason;
            const bool ok = LoadFromPipe(image, c.file, false, &reason);
            ::_exit(!ok && reason == c.reason ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "3: limit not set, 1: wrong outcome";
    }
#endif
}

// A 124-byte header pointing at a colour profile (embedded after the pixels,
// or linked by name) is held as plain sRGB without one, so a saved file never
// points at bytes it does not contain; the pixels are unaffected.
TEST(ReadHeader124, ColourProfileReferenceIsDropped) {
    constexpr std::size_t kCsType = 14 + 56, kProfileData = 14 + 112, kProfileSize = 14 + 116;
    for (const std::uint32_t csType : {0x4D424544u /* MBED */, 0x4C494E4Bu /* LINK */}) {
        SCOPED_TRACE(csType);
        Bytes file = BmpBuilder(6, 4, 8).HeaderSize(124).Build();
        const std::uint32_t profileAt = static_cast<std::uint32_t>(file.size() - 14);
        const Bytes profile = {'p', 'r', 'o', 'f', 'i', 'l', 'e', '!'};
        file.insert(file.end(), profile.begin(), profile.end());
        Put32(file, 2, static_cast<std::uint32_t>(file.size()));
        Put32(file, kCsType, csType);
        Put32(file, kProfileData, profileAt);
        Put32(file, kProfileSize, static_cast<std::uint32_t>(profile.size()));

        DibImage image, plain;
        std::string reason;
        ASSERT_TRUE(image.LoadFromMemory(file.data(), file.size(), &reason)) << reason;
        const Bytes reference = BmpBuilder(6, 4, 8).HeaderSize(124).Build();
        ASSERT_TRUE(plain.LoadFromMemory(reference.data(), reference.size()));
        EXPECT_EQ(Get32(Bytes(image.Header.begin(), image.Header.end()), 56), 0x73524742u);
        EXPECT_EQ(Get32(Bytes(image.Header.begin(), image.Header.end()), 112), 0u);
        EXPECT_EQ(Get32(Bytes(image.Header.begin(), image.Header.end()), 116), 0u);
        ASSERT_EQ(image.Pixels.size(), plain.Pixels.size());
        EXPECT_TRUE(std::equal(image.Pixels.data(), image.Pixels.data() + image.Pixels.size(), plain.Pixels.data()));
    }
}

}  // namespace
}  // namespace tessoral
