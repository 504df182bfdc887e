// SPDX-License-Identifier: GPL-3.0-or-later
// tessoral-cli with input that is not a regular file: named pipes, devices
// and folders given by name are refused at once; `-` reads standard input
// (a pipe, a redirected file, a device) only as far as the headers ask and
// writes standard output; an output that cannot be written is a failure.
// Every run has a time limit, so a hang fails the test instead of stalling
// the suite.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "image/DibImage.h"
#include "image/ImageFormats.h"
#include "support/BmpBuilder.h"
#include "support/BmpVariants.h"
#include "support/FormatFiles.h"
#include "support/Process.h"
#include "support/Sanitizers.h"

namespace tessoral {
namespace {

using namespace tessoral::testing;

const std::string kCli = TESSORAL_CLI;
const std::string kUnusable = "The image file is not usable by this program.";
constexpr int kTimeLimit = 60;

// Runs a shell command line, with the tool's path in $CLI.
RunResult Shell(const std::string& line, const std::string& stdoutPath = {}) {
    const std::string script = "CLI='" + kCli + "'; export CLI; " + line;
    return RunProgramWithin({"/bin/sh", "-c", script}, "/dev/null", stdoutPath, kTimeLimit);
}

RunResult Cli(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null",
              const std::string& stdoutPath = {}) {
    std::vector<std::string> argv = {kCli};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgramWithin(argv, stdinPath, stdoutPath, kTimeLimit);
}

void ExpectUnusable(const RunResult& r, const std::string& shown, const std::string& reason) {
    ASSERT_NE(r.status, -2) << "the tool did not finish";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tessoral-cli: " + shown + ": " + kUnusable + " (" + reason + ")\n");
}

// ------------------------------------------------------------ by name

TEST(CliNotRegular, RefusedAtOnceByName) {
    TempDir dir;
    const std::string fifo = dir / "f.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::mkdir((dir / "folder.bmp").c_str(), 0755);
    const std::pair<std::string, std::string> cases[] = {
        {fifo, "it is a named pipe, not a regular file"},
        {"/dev/zero", "it is a device, not a regular file"},
        {"/dev/urandom", "it is a device, not a regular file"},
        {dir / "folder.bmp", "it is a folder"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        ExpectUnusable(Cli({"stats", path}), path, reason);
        ExpectUnusable(Cli({"apply", path, dir / "out.bmp"}), path, reason);
        EXPECT_FALSE(Exists(dir / "out.bmp"));
    }
}

// ----------------------------------------------------- standard input

// Standard input as a pipe, as a redirected file and after a valid image
// with endless data behind it: the same text and the same output as the
// file given by name.
TEST(CliStandardInput, ReadsWhatTheFileHolds) {
    TempDir dir;
    std::vector<std::pair<std::string, Bytes>> files;
    for (const ValidVariant& v : ValidVariants()) files.emplace_back(v.name, v.file);
    files.emplace_back("Gap", BmpBuilder(30, 20, 8).Gap(77).Build());
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        const std::string in = dir / "in.bmp";
        WriteBytes(in, file);
        const RunResult byName = Cli({"stats", in});
        ASSERT_EQ(byName.status, 0) << byName.err;
        const std::string lines[] = {
            "cat " + in + " | \"$CLI\" stats -",
            "\"$CLI\" stats - < " + in,
            "(cat " + in + "; cat /dev/zero) | \"$CLI\" stats -",
        };
        for (const std::string& line : lines) {
            SCOPED_TRACE(line);
            const RunResult r = Shell(line);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, byName.out);
            EXPECT_EQ(r.err, "");
        }
        ASSERT_EQ(Cli({"apply", in, dir / "by-name.bmp"}).status, 0);
        const RunResult piped = Shell("cat " + in + " | \"$CLI\" apply - " + dir / "piped.bmp");
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(ReadBytes(dir / "piped.bmp"), ReadBytes(dir / "by-name.bmp"));
    }
}

// Every format, not BMP alone: a netpbm, PNG, TIFF or JPEG file (or a 16-
// or 32-bit BMP) on standard input with endless data behind it is read as
// far as its headers ask and described as the file is.
TEST(CliStandardInput, EveryFormatReadOnlyAsFarAsItsHeadersAsk) {
    TempDir dir;
    WriteBytes(dir / "one.pgm", Bytes{'P', '5', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 0x80});
    WriteBytes(dir / "plain.ppm", Bytes{'P', '3', ' ', '1', ' ', '1', ' ', '9', ' ', '1', ' ', '2', ' ', '3', '\n'});
    DibImage gray;
    const Bytes bmp = BmpBuilder(37, 11, 8).Pixels(Pattern(8)).Build();
    ASSERT_TRUE(gray.LoadFromMemory(bmp.data(), bmp.size()));
    ASSERT_TRUE(WriteImageFile(gray, dir / "gray.png"));
    ASSERT_TRUE(WriteImageFile(gray, dir / "gray.pgm"));
    DeepBmp deep;
    deep.bits = 32;
    deep.width = 2;
    deep.pixels = {0x00102030, 0xFF405060};
    WriteBytes(dir / "deep.bmp", deep.Build());
    ASSERT_TRUE(WriteImageFile(gray, dir / "gray.tif"));
    const std::string seeds = std::string(TESSORAL_SOURCE_DIR) + "/fuzz/corpus-formats/";
    for (const char* name : {"one.pgm", "plain.ppm", "gray.png", "gray.pgm", "deep.bmp", "gray.tif", "rgb.jpg",
                             "progressive.jpg", "tiled_lzw.tif"}) {
        SCOPED_TRACE(name);
        const std::string in = Exists(dir / name) ? dir / name : seeds + name;
        const RunResult byName = Cli({"stats", in});
        ASSERT_EQ(byName.status, 0) << byName.err;
        for (const std::string& line : {"(cat " + in + "; cat /dev/zero) | \"$CLI\" stats -",
                                        "\"$CLI\" stats - < " + in}) {
            SCOPED_TRACE(line);
            const RunResult r = Shell(line);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, byName.out);
        }
        ASSERT_EQ(Cli({"apply", in, dir / "by-name.bmp"}).status, 0);
        const RunResult piped = Shell("(cat " + in + "; cat /dev/zero) | \"$CLI\" apply - " + dir / "piped.bmp");
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(ReadBytes(dir / "piped.bmp"), ReadBytes(dir / "by-name.bmp"));
    }
}

TEST(CliStandardInput, Refusals) {
    TempDir dir;
    WriteBytes(dir / "short.bmp", BmpBuilder(5, 3, 8).Truncate(1).Build());
    WriteBytes(dir / "table.bmp", BmpBuilder(4, 4, 8).ColoursUsed(300).TableEntries(300).Build());
    const std::pair<std::string, std::string> cases[] = {
        {"\"$CLI\" stats - < /dev/zero", "the signature is not BM"},
        {"cat /dev/zero | \"$CLI\" stats -", "the signature is not BM"},
        {"\"$CLI\" stats - < /dev/null", "the file header is short"},
        {"cat " + dir / "short.bmp" + " | \"$CLI\" stats -", "pixel data ends early"},
        {"cat " + dir / "table.bmp" + " | \"$CLI\" apply - " + dir / "out.bmp",
         "the colour table has 300 entries; at most 256 are supported"},
    };
    for (const auto& [line, reason] : cases) {
        SCOPED_TRACE(line);
        ExpectUnusable(Shell(line), "standard input", reason);
    }
    EXPECT_FALSE(Exists(dir / "out.bmp"));
}

// Claims far beyond what arrives, and a colour table as large as a file
// made of a hole, under an address-space limit far below the claims: the
// refusal is the short or oversized data, not a failed allocation.
TEST(CliStandardInput, ClaimsCostOnlyWhatArrives) {
#ifdef TESSORAL_UNDER_ASAN
    GTEST_SKIP() << "an address-space limit cannot be set under the address sanitizer";
#else
    TempDir dir;
    WriteBytes(dir / "huge.bmp", BmpBuilder(1, 1, 24).WidthField(32767).HeightField(32767).Build());
    WriteBytes(dir / "gap.bmp", BmpBuilder(4, 4, 8).DataOffset(0xFFFFFFF0u).Build());
    WriteBytes(dir / "huge.pgm", Bytes{'P', '5', ' ', '3', '2', '7', '6', '7', ' ', '3', '2', '7', '6', '7', ' ', '9', '\n', 1});
    WriteBytes(dir / "huge.ppm", Bytes{'P', '6', ' ', '3', '2', '7', '6', '7', ' ', '3', '2', '7', '6', '7', ' ', '9', '\n', 1});
    {
        DeepBmp deep;
        deep.bits = 32;
        deep.pixels = {0};
        Bytes b = deep.Build();
        Put32(b, 18, 32767);
        Put32(b, 22, 32767);
        WriteBytes(dir / "huge32.bmp", b);
        WriteBytes(dir / "huge.png", PngClaim(32767, 32767, 8, 2, 0, 0));
        WriteBytes(dir / "bomb.png", PngBomb(32767, 32767));
        WriteBytes(dir / "interlaced.png", PngClaim(12000, 12000, 16, 2, 1, 400000));
    }
    {
        // 1 x 1 pixel after a hole of 8 GiB that stands for 2147483647 colours.
        const Bytes file = BmpBuilder(1, 1, 8).ColoursUsed(0x7FFFFFFF).TableEntries(0).Build();
        const int fd = ::open((dir / "sparse.bmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, file.data(), 54, 0), 54);
        ASSERT_EQ(::pwrite(fd, file.data() + 54, file.size() - 54, 54 + std::int64_t{0x7FFFFFFF} * 4),
                  static_cast<ssize_t>(file.size() - 54));
        ::close(fd);
    }
    const std::string limit = "ulimit -v 200000 || exit 99; ";
    struct Case {
        std::string line;
        std::string shown;
        std::string reason;
    };
    const Case cases[] = {
        {limit + "cat " + dir / "huge.bmp" + " | \"$CLI\" stats -", "standard input", "pixel data ends early"},
        {limit + "cat " + dir / "gap.bmp" + " | \"$CLI\" stats -", "standard input", "pixel data ends early"},
        {limit + "cat " + dir / "huge.pgm" + " | \"$CLI\" stats -", "standard input", "pixel data ends early"},
        {limit + "cat " + dir / "huge.ppm" + " | \"$CLI\" stats -", "standard input", "pixel data ends early"},
        {limit + "cat " + dir / "huge32.bmp" + " | \"$CLI\" stats -", "standard input", "pixel data ends early"},
        {limit + "cat " + dir / "huge.png" + " | \"$CLI\" stats -", "standard input", "PNG: Not enough image data"},
        {limit + "\"$CLI\" stats " + dir / "bomb.png", dir / "bomb.png",
         "the file is far too small for the 32767 x 32767 image it claims"},
        {limit + "\"$CLI\" stats " + dir / "interlaced.png", dir / "interlaced.png",
         "the file is far too small for the 12000 x 12000 image it claims"},
        {limit + "\"$CLI\" stats " + dir / "sparse.bmp", dir / "sparse.bmp",
         "the colour table has 2147483647 entries; at most 256 are supported"},
        {limit + "\"$CLI\" stats - < " + dir / "sparse.bmp", "standard input",
         "the colour table has 2147483647 entries; at most 256 are supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ExpectUnusable(Shell(c.line), c.shown, c.reason);
    }
#endif
}

// ---------------------------------------------------- standard output

TEST(CliStandardOutput, WritesWhatAFileWouldHold) {
    TempDir dir;
    const std::string in = dir / "in.bmp";
    WriteBytes(in, BmpBuilder(256, 256, 8).Gap(10).Build());
    ASSERT_EQ(Cli({"apply", in, dir / "by-name.bmp", "negate"}).status, 0);
    const Bytes expected = ReadBytes(dir / "by-name.bmp");
    const std::string lines[] = {
        "\"$CLI\" apply " + in + " - negate",
        "\"$CLI\" apply - - negate < " + in,
        "cat " + in + " | \"$CLI\" apply - - | \"$CLI\" apply - - negate | cat",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const RunResult r = Shell(line, dir / "out.bmp");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadBytes(dir / "out.bmp"), expected);
    }
}

// A full device on standard output is a failure with a message, never a
// silent success.
TEST(CliStandardOutput, UnwritableIsAFailure) {
    TempDir dir;
    const std::string in = dir / "in.bmp";
    WriteBytes(in, BmpBuilder(8, 8, 8).Build());
    const std::string noSpace = "No space left on device";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"stats", in}, "tessoral-cli: cannot write standard output: " + noSpace + "\n"},
        {{"--help"}, "tessoral-cli: cannot write standard output: " + noSpace + "\n"},
        {{"--version"}, "tessoral-cli: cannot write standard output: " + noSpace + "\n"},
        {{"apply", in, "-"},
         "tessoral-cli: standard output: An error occured while writing the file to disk. (cannot write the file: " +
             noSpace + ")\n"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.front());
        const RunResult r = Cli(args, "/dev/null", "/dev/full");
        ASSERT_NE(r.status, -2);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message);
    }
}

// Image data is never taken from or written to a terminal: `script` gives
// the tool one for both.
TEST(CliTerminal, RefusedForImageData) {
    if (!HaveProgram("script")) GTEST_SKIP() << "script (util-linux) is not installed";
    TempDir dir;
    const std::string in = dir / "in.bmp";
    WriteBytes(in, BmpBuilder(8, 8, 8).Build());
    const std::pair<std::string, std::string> cases[] = {
        {"\"$CLI\" stats -",
         "tessoral-cli: standard input: " + kUnusable + " (standard input is a terminal)"},
        {"\"$CLI\" apply " + in + " -",
         "tessoral-cli: standard output: An error occured while writing the file to disk. (standard output is a "
         "terminal)"},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        const RunResult r = Shell("script -qec '" + line + "' /dev/null");
        ASSERT_NE(r.status, -2);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace tessoral
