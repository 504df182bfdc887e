// SPDX-License-Identifier: GPL-3.0-or-later
// The byte sources the readers read from: by path only regular files, a
// pipe or a device read in order and only as far as the headers ask, a
// file's descriptor from where it stands, reads split over threads as one,
// peeking, skipping and seeking, and stream claims never allocated ahead.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "image/ByteSource.h"
#include "image/DibImage.h"
#include "image/ImageFormats.h"
#include "parallel/Threads.h"
#include "support/BmpBuilder.h"
#include "support/BmpVariants.h"
#include "support/FormatFiles.h"
#include "support/Sanitizers.h"

namespace tessoral {
namespace {

using namespace tessoral::testing;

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

bool LoadAnyFromPipe(DibImage& image, const Bytes& data, bool endlessZeros, std::string* reason) {
    PipeFeed feed(data, endlessZeros);
    if (feed.readEnd < 0) return false;
    const std::unique_ptr<ByteSource> source = DescriptorSource(feed.readEnd);
    return LoadImageSource(image, *source, reason);
}

// Every seed of the format fuzzer, from a pipe and with
// endless zeros behind it: the same image or the same refusal as from
// memory, the stream read only as far as the file's headers ask.
TEST(ReadSource, EveryFormatFromAPipeReadsOnlyWhatItsHeadersAsk) {
    const std::string folder = std::string(TESSORAL_SOURCE_DIR) + "/fuzz/corpus-formats/";
    std::vector<std::pair<std::string, Bytes>> files;
    for (const char* name :
         {"bilevel.png", "gray.png", "gray16.png", "gray_alpha.png", "gray_interlaced.png", "palette4.png", "rgb.png",
          "rgba.png", "rgb_interlaced.png", "palette2_interlaced.png", "interlaced_claim_small.png", "bilevel_raw.pbm",
          "plain.pbm", "plain.pgm", "plain.ppm", "gray_raw.pgm", "raw16.pgm", "rgb_raw.ppm",
          "comment_after_maxval.pgm", "width_overflow.pgm", "bmp16_565.bmp", "bmp16_555.bmp",
          "bmp32_rgba_pillow.bmp", "bmp32_v5_alpha.bmp", "gray.bmp", "palette.bmp", "gray.jpg", "rgb.jpg",
          "progressive.jpg", "gray.tif", "gray16.tif", "palette.tif", "rgb_lzw.tif", "rgba_deflate.tif",
          "tiled_lzw.tif", "bilevel_g4.tif"})
        files.emplace_back(name, ReadBytes(folder + name));
    files.emplace_back("1 x 1 PGM", Bytes{'P', '5', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 0x80});
    // Blank pages, a thousand to one: read from a stream they are judged by
    // the bytes read so far, which always allow what deflate can expand.
    files.emplace_back("blank interlaced 8192 x 8192 PNG", PngBomb(8192, 8192, true));
    files.emplace_back("PGM of 301 x 3, padded rows", [] {
        std::string s = "P5 301 3 200\n";
        for (int i = 0; i < 903; ++i) s += static_cast<char>(i % 201);
        return Bytes(s.begin(), s.end());
    }());
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(file.empty());
        DibImage reference;
        std::string expected;
        const bool opens = LoadImageMemory(reference, file.data(), file.size(), &expected);
        for (const bool endless : {false, true}) {
            SCOPED_TRACE(endless ? "followed by endless zeros" : "then the end");
            DibImage image;
            std::string reason;
            EXPECT_EQ(LoadAnyFromPipe(image, file, endless, &reason), opens) << reason;
            if (opens) {
                EXPECT_TRUE(ImageSnapshot::Of(image) == ImageSnapshot::Of(reference));
            } else if (name == "interlaced_claim_small.png") {
                // A stream has no size to refuse the claim by: its image
                // data ends first.
                EXPECT_NE(reason.find("PNG"), std::string::npos) << reason;
            } else {
                EXPECT_EQ(reason, expected);
            }
        }
    }
}

// A stream of a netpbm header whose comment never ends, and claims larger
// than what arrives: refused by what the stream holds.
TEST(ReadSource, NetpbmAndPngClaimsFromAPipe) {
    const std::string huge = "P5 32767 32767 255\n";
    const Bytes png = [] {
        DibImage tiny;
        const Bytes bmp = BmpBuilder(1, 1, 8).Build();
        EXPECT_TRUE(tiny.LoadFromMemory(bmp.data(), bmp.size()));
        std::vector<std::uint8_t> out;
        EXPECT_TRUE(EncodeImage(tiny, WriteFormat::Png, out));
        return Bytes(out.begin(), out.end());
    }();
    struct Case {
        const char* name;
        Bytes file;
        bool endless;
        const char* reason;
    };
    const Case cases[] = {
        {"a comment that never ends", Bytes{'P', '5', ' ', '#'}, true, "the header is too long"},
        {"a 32767 x 32767 claim, then the end", Bytes(huge.begin(), huge.end()), false, "pixel data ends early"},
        {"a PNG cut after its header", Bytes(png.begin(), png.begin() + 33), false, "PNG"},
        {"a PNG whose image data is followed by zeros", Bytes(png.begin(), png.end() - 12), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibImage image;
        std::string reason;
        const bool loaded = LoadAnyFromPipe(image, c.file, c.endless, &reason);
        if (std::string(c.reason).empty()) {
            EXPECT_TRUE(loaded) << reason;  // the rows were all there; what follows is not read
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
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
    const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    Bytes deep = [] {
        DeepBmp b;
        b.bits = 32;
        b.pixels = {0};
        return b.Build();
    }();
    Put32(deep, 18, 32767);
    Put32(deep, 22, 32767);
    std::string jpeg = "\xFF\xD8\xFF\xC0";
    const unsigned char sof[] = {0x00, 0x11, 0x08, 0x75, 0x30, 0x75, 0x30, 0x03, 0x01, 0x22,
                                 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
    jpeg.append(reinterpret_cast<const char*>(sof), sizeof sof);
    const Claim claims[] = {
        {"Pixels32767x32767", pixels, "pixel data ends early"},
        {"GapOf4GiB", gap, "pixel data ends early"},
        {"ColourTableOf64MiB", BmpBuilder(4, 4, 24).ColoursUsed(1 << 24).TableEntries(0).Build(),
         "the colour table is short"},
        // The other formats, through the format dispatcher.
        {"PGM32767x32767", text("P5 32767 32767 255\n\x01"), "pixel data ends early"},
        {"PPM32767x32767", text("P6 32767 32767 65535\n\x01"), "pixel data ends early"},
        {"PNG32767x32767", PngClaim(32767, 32767, 8, 2, 0, 0), "PNG"},
        {"Bmp32Bits32767x32767", deep, "pixel data ends early"},
        {"TiffDirectoryAt4GiB", text(std::string("II*\0\xF0\xFF\xFF\xFF", 8)), "TIFF"},
        {"Jpeg30000x30000", text(jpeg), "JPEG"},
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
            const bool ok = LoadAnyFromPipe(image, c.file, false, &reason);
            ::_exit(!ok && reason.find(c.reason) != std::string::npos && reason.find("memory") == std::string::npos
                        ? 0
                        : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "3: limit not set, 1: wrong outcome";
    }
#endif
}

}  // namespace
}  // namespace tessoral
