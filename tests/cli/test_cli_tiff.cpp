// SPDX-License-Identifier: GPL-3.0-or-later
// tessoral-cli with TIFF and GIF files: apply keeps a TIFF's compression as
// the program's Save does, a new TIFF is deflate with the predictor, a
// reader's note goes to standard error, and GIF is read, never written.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/DibImage.h"
#include "image/ImageFormats.h"
#include "support/BmpBuilder.h"
#include "support/Process.h"

namespace tessoral {
namespace {

using namespace tessoral::testing;

const std::string kCli = TESSORAL_CLI;

RunResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), kCli);
    return RunProgram(args);
}

// The value of a SHORT tag in the first directory of a little-endian TIFF
// file, 0 when it is absent.
std::uint16_t ShortTag(const Bytes& tiff, std::uint16_t tag) {
    const std::uint32_t ifd = Get32(tiff, 4);
    const std::uint16_t count = Get16(tiff, ifd);
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t at = ifd + 2 + 12 * std::size_t{i};
        if (Get16(tiff, at) == tag) return Get16(tiff, at + 8);
    }
    return 0;
}

TEST(CliTiff, ApplyKeepsTheCompressionOfATiffInput) {
    TempDir dir;
    DibImage image;
    const Bytes bmp = BmpBuilder(64, 40, 8).Pixels(Pattern(8)).Build();
    ASSERT_TRUE(image.LoadFromMemory(bmp.data(), bmp.size()));
    WriteBytes(dir / "in.bmp", bmp);
    struct Case {
        std::uint16_t compression, predictor;
    };
    for (const Case c : {Case{1, 1}, Case{5, 1}, Case{5, 2}, Case{8, 2}, Case{32773, 1}}) {
        SCOPED_TRACE(c.compression);
        ASSERT_TRUE(WriteImageFile(image, dir / "in.tif", nullptr, {c.compression, c.predictor}));
        ASSERT_EQ(ShortTag(ReadBytes(dir / "in.tif"), 259), c.compression);
        const RunResult r = Cli({"apply", dir / "in.tif", dir / "out.tif", "negate"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes out = ReadBytes(dir / "out.tif");
        EXPECT_EQ(ShortTag(out, 259), c.compression);
        // The predictor tag is written for the horizontal predictor only.
        EXPECT_EQ(ShortTag(out, 317), c.predictor == 2 ? 2 : 0);
    }
    // From a file of another format: deflate with the horizontal predictor.
    const RunResult r = Cli({"apply", dir / "in.bmp", dir / "new.tif"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes fresh = ReadBytes(dir / "new.tif");
    EXPECT_EQ(ShortTag(fresh, 259), 8);
    EXPECT_EQ(ShortTag(fresh, 317), 2);
}

// A floating-point TIFF of three samples, -1, 0.5 and 3, in one strip.
Bytes FloatTiff() {
    Bytes b = {'I', 'I', 42, 0, 20, 0, 0, 0};
    for (float f : {-1.0f, 0.5f, 3.0f}) {
        std::uint8_t raw[4];
        std::memcpy(raw, &f, 4);
        b.insert(b.end(), raw, raw + 4);
    }
    const std::uint16_t entries[][3] = {{256, 4, 3}, {257, 4, 1}, {258, 3, 32}, {259, 3, 1}, {262, 3, 1},
                                        {273, 4, 8}, {277, 3, 1}, {278, 4, 1}, {279, 4, 12}, {339, 3, 3}};
    const std::size_t ifd = b.size();
    b.resize(ifd + 2 + 12 * 10 + 4, 0);
    Put16(b, ifd, 10);
    for (std::size_t i = 0; i < 10; ++i) {
        const std::size_t at = ifd + 2 + 12 * i;
        Put16(b, at, entries[i][0]);
        Put16(b, at + 2, entries[i][1]);
        Put32(b, at + 4, 1);
        if (entries[i][1] == 3) {
            Put16(b, at + 8, entries[i][2]);
        } else {
            Put32(b, at + 8, entries[i][2]);
        }
    }
    return b;
}

TEST(CliTiff, AScaledFloatFileIsNotedOnStandardError) {
    TempDir dir;
    WriteBytes(dir / "depth.tif", FloatTiff());
    const RunResult r = Cli({"stats", dir / "depth.tif"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Width:             3");
    EXPECT_EQ(r.err, "tessoral-cli: note: " + (dir / "depth.tif") + ": levels scaled from -1 to 3\n");
    const RunResult a = Cli({"apply", dir / "depth.tif", dir / "out.pgm"});
    EXPECT_EQ(a.status, 0);
    const Bytes pgm = ReadBytes(dir / "out.pgm");
    ASSERT_GE(pgm.size(), 3u);
    EXPECT_EQ(Bytes(pgm.end() - 3, pgm.end()), (Bytes{0, 96, 255}));
}

TEST(CliTiff, GifIsReadAndNeverWritten) {
    TempDir dir;
    // 2 x 1 pixels, a two-colour table (red, blue), LZW of the indices 0 1.
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 255, 0, 0, 0, 0, 255,
                       ',', 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x0A, 0, ';'};
    WriteBytes(dir / "in.gif", gif);
    const RunResult r = Cli({"apply", dir / "in.gif", dir / "out.ppm"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes ppm = ReadBytes(dir / "out.ppm");
    ASSERT_GE(ppm.size(), 6u);
    EXPECT_EQ(Bytes(ppm.end() - 6, ppm.end()), (Bytes{255, 0, 0, 0, 0, 255}));
    const RunResult w = Cli({"apply", dir / "in.gif", dir / "out.gif"});
    EXPECT_EQ(w.status, 1);
    EXPECT_NE(w.err.find("read only"), std::string::npos) << w.err;
    EXPECT_FALSE(Exists(dir / "out.gif"));
}

}  // namespace
}  // namespace tessoral
