// SPDX-License-Identifier: GPL-3.0-or-later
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
