// SPDX-License-Identifier: GPL-3.0-or-later
// tessoral-cli as a user meets it: stats, apply without operations, help,
// version, exit codes and messages; and BMP files exchanged with two real
// clients, ImageMagick and Pillow, in both directions.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "image/DibImage.h"
#include "support/BmpBuilder.h"
#include "support/BmpVariants.h"
#include "support/Process.h"

namespace tessoral {
namespace {

using namespace tessoral::testing;

// Runs the command-line program as a separate process and checks its exit status, its output
// streams and the files it leaves. The expected results come from fixed texts, from the image code
// called directly, and from ImageMagick and Pillow, whose tests are skipped where those are not
// installed. Files a test writes go to a temporary folder of its own. For the exchange with other
// programs, each reading is turned into a Picture, top row first, so that pixels compare directly
// whatever the file's bit count or row order.
const std::string kCli = TESSORAL_CLI;
const std::string kSamples = std::string(TESSORAL_SOURCE_DIR) + "/samples";
// Only the fixed part of the message: the path stands before it and the reason after it.
const std::string kUnusable = "The image file is not usable by this program.";

// Takes the arguments by value, since the program's path is put in front of them.
RunResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), kCli);
    return RunProgram(args);
}

// ------------------------------------------------------------------ stats

TEST(CliStats, Gray256x256PrintsTheFiveLines) {
    TempDir dir;
    WriteBytes(dir / "g.bmp", BmpBuilder(256, 256, 8).Build());
    const RunResult r = Cli({"stats", dir / "g.bmp"});
    EXPECT_EQ(r.status, 0);
    // Compared whole, so the padding of the columns and the final newline count too.
    EXPECT_EQ(r.out,
              "Width:           256\n"
              "Height:          256\n"
              "Colors:           256\n"
              "Bits per pixel:  8\n"
              "Planes:           1\n");
    EXPECT_EQ(r.err, "");
}

TEST(CliStats, SameTextAsTheCore) {
    for (const ValidVariant& v : ValidVariants()) {
        SCOPED_TRACE(v.name);
        TempDir dir;
        WriteBytes(dir / "in.bmp", v.file);
        DibImage image;
        // Reads from memory the same bytes that the program reads from disk.
        ASSERT_TRUE(image.LoadFromMemory(v.file.data(), v.file.size()));
        const RunResult r = Cli({"stats", dir / "in.bmp"});
        EXPECT_EQ(r.status, 0);
        // StatisticsText ends without a newline, and the program adds one.
        EXPECT_EQ(r.out, StatisticsText(image) + "\n");
    }
}

// ------------------------------------------------------------------ apply

TEST(CliApply, NoOperationWritesWhatSaveWrites) {
    for (const ValidVariant& v : ValidVariants()) {
        SCOPED_TRACE(v.name);
        TempDir dir;
        WriteBytes(dir / "in.bmp", v.file);
        DibImage image;
        ASSERT_TRUE(image.LoadFromFile(dir / "in.bmp"));
        // The reference is the core's own save, not the input, so the test does not ask that the
        // input's layout survive loading and saving.
        ASSERT_TRUE(image.WriteToFile(dir / "saved.bmp"));
        const RunResult r = Cli({"apply", dir / "in.bmp", dir / "out.bmp"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadBytes(dir / "out.bmp"), ReadBytes(dir / "saved.bmp"));
    }
}

TEST(CliApply, OutputMayBeTheInput) {
    TempDir dir;
    const Bytes file = BmpBuilder(10, 4, 8).Gap(30).Build();
    WriteBytes(dir / "in.bmp", file);
    // The reference comes from the bytes in memory and so does not depend on in.bmp, which the
    // program overwrites.
    DibImage image;
    ASSERT_TRUE(image.LoadFromMemory(file.data(), file.size()));
    ASSERT_TRUE(image.WriteToFile(dir / "saved.bmp"));
    EXPECT_EQ(Cli({"apply", dir / "in.bmp", dir / "in.bmp"}).status, 0);
    EXPECT_EQ(ReadBytes(dir / "in.bmp"), ReadBytes(dir / "saved.bmp"));
}

// --------------------------------------------------- help, version, usage

TEST(CliUsage, HelpAndVersion) {
    const RunResult help = Cli({"--help"});
    EXPECT_EQ(help.status, 0);
    // Help is searched for its usage lines, so the words around them may change; the version line
    // below must match exactly.
    EXPECT_NE(help.out.find("tessoral-cli stats IMAGE"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("tessoral-cli apply INPUT OUTPUT [OPERATION ...]"), std::string::npos);
    EXPECT_NE(help.out.find("tessoral-cli --help | --version"), std::string::npos);
    EXPECT_EQ(help.err, "");

    const RunResult version = Cli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("tessoral-cli ") + TESSORAL_VERSION + "\n");
    EXPECT_EQ(version.err, "");
}

// One version everywhere: the About box's "Tessoral 2.0" (a text that never
// changes), --version (above) and every manual page's header name one
// version.
TEST(CliUsage, OneVersionEverywhere) {
    const std::string version = TESSORAL_VERSION;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for a prefix. The same form is used for the messages further down.
    EXPECT_EQ(version.rfind("2.0.", 0), 0u) << "the About box says Tessoral 2.0; the version is " << version;
    const std::string data = std::string(TESSORAL_SOURCE_DIR) + "/data";
    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        if (entry.path().extension() != ".1") continue;
        ++pages;
        std::ifstream in(entry.path());
        std::string header;
        // Only the first line is read, so a page must open with its .TH line.
        std::getline(in, header);
        EXPECT_EQ(header.rfind(".TH ", 0), 0u) << entry.path();
        EXPECT_NE(header.find("\"Tessoral " + version + "\""), std::string::npos)
            << entry.path() << ": " << header;
    }
    // Without this, a folder holding no pages would pass with nothing checked.
    EXPECT_GE(pages, 1);
}

TEST(CliUsage, UsageErrorsExit2AndWriteNothing) {
    TempDir dir;
    WriteBytes(dir / "in.bmp", BmpBuilder(256, 256, 8).Build());
    // No command, unknown commands, surplus and missing arguments, and an unknown or empty
    // operation. The input file named is a good one, so status 2 comes from the arguments and not
    // from a failed load.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"--frobnicate"},
        {"--version", "extra"},
        {"--help", "extra"},
        {"stats"},
        {"stats", dir / "in.bmp", dir / "in.bmp"},
        {"apply"},
        {"apply", dir / "in.bmp"},
        {"apply", dir / "in.bmp", dir / "out.bmp", "no-such-operation"},
        {"apply", dir / "in.bmp", dir / "out.bmp", ""},
    };
    for (const auto& args : cases) {
        std::string shown;
        // The quotes keep an empty argument visible in a failure's trace.
        for (const auto& a : args) shown += "'" + a + "' ";
        SCOPED_TRACE(shown);
        const RunResult r = Cli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("tessoral-cli: ", 0), 0u) << r.err;
        EXPECT_FALSE(Exists(dir / "out.bmp"));
    }
}

// ------------------------------------------------------- unusable input

TEST(CliUnusable, Exit1WithTheMessageAndTheReason) {
    TempDir dir;
    ::mkdir((dir / "folder.bmp").c_str(), 0755);
    // Each of these files is spoiled in one way, so that each must give its own reason.
    WriteBytes(dir / "short.bmp", BmpBuilder(5, 3, 8).Truncate(1).Build());
    WriteBytes(dir / "sig.bmp", BmpBuilder(5, 3, 8).Signature('P', 'K').Build());
    // A run-length pair is a count and an index: nine pixels do not fit a row of four.
    WriteBytes(dir / "rle.bmp", BmpBuilder(4, 2, 8).Compression(1).RawData({0x09, 0x01}).Build());
    // 65792 is 65536 + 256, so a reader that kept only the low 16 bits would see a width of 256,
    // which fits the pixel data, and would accept the file.
    WriteBytes(dir / "wide.bmp", BmpBuilder(256, 1, 8).WidthField(65792).Build());
    const std::pair<std::string, std::string> cases[] = {
        {dir / "short.bmp", "pixel data ends early"},
        {dir / "sig.bmp", "the signature is not BM"},
        {dir / "rle.bmp", "the run-length data writes outside the image"},
        {dir / "wide.bmp", "larger than 32767"},
        {dir / "missing.bmp", "cannot open the file"},
        {dir / "folder.bmp", "it is a folder"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        // Both commands have to load the image first, so they must fail with the same message.
        for (const std::string command : {"stats", "apply"}) {
            SCOPED_TRACE(command);
            const RunResult r = command == "stats" ? Cli({"stats", path}) : Cli({"apply", path, dir / "out.bmp"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            const std::string head = "tessoral-cli: " + path + ": " + kUnusable;
            EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
            // The search begins after the head, so words in the path or the fixed text cannot
            // stand in for the reason.
            EXPECT_NE(r.err.find(reason, head.size()), std::string::npos) << r.err;
            EXPECT_EQ(r.err.back(), '\n');
            // Together with the check above, this makes the message exactly one line, ended by its
            // newline.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
            EXPECT_FALSE(Exists(dir / "out.bmp"));
        }
    }
}

TEST(CliUnusable, ExistingOutputIsLeftAsItWas) {
    TempDir dir;
    // A valid file of another size and depth than the bad input, so any write to it would show in
    // the comparison.
    const Bytes before = BmpBuilder(3, 3, 24).Build();
    WriteBytes(dir / "out.bmp", before);
    WriteBytes(dir / "bad.bmp", BmpBuilder(5, 3, 8).Truncate(1).Build());
    EXPECT_EQ(Cli({"apply", dir / "bad.bmp", dir / "out.bmp"}).status, 1);
    EXPECT_EQ(ReadBytes(dir / "out.bmp"), before);
    // Just out.bmp and bad.bmp: a failed run leaves no temporary file behind either.
    EXPECT_EQ(ListFolder(dir.path()).size(), 2u);
}

TEST(CliUnwritable, Exit1AndNoOutput) {
    TempDir dir;
    WriteBytes(dir / "in.bmp", BmpBuilder(8, 8, 8).Build());
    ::mkdir((dir / "folder.bmp").c_str(), 0755);
    // One path lies in a folder that does not exist, the other is itself a folder. The input is
    // good in both cases, so the failure comes from writing.
    for (const std::string& out : {dir / "missing/out.bmp", dir / "folder.bmp"}) {
        SCOPED_TRACE(out);
        const RunResult r = Cli({"apply", dir / "in.bmp", out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("tessoral-cli: " + out + ": An error occured while writing the file to disk.", 0), 0u)
            << r.err;
    }
    auto names = ListFolder(dir.path());
    // Sorted because the comparison needs a fixed order of names.
    std::sort(names.begin(), names.end());
    // Neither an output, nor a leftover, nor the missing folder may have been made.
    EXPECT_EQ(names, (std::vector<std::string>{"folder.bmp", "in.bmp"}));
}

// --------------------------------------------------------------- samples

// The committed samples are what the generator writes, and they are what
// the README's examples say they are.
TEST(Samples, AreWhatTheGeneratorWrites) {
    // The generator is looked for beside the program: /build/tessoral-cli leads to
    // /build/tools/make-samples.
    const std::string generator = kCli.substr(0, kCli.rfind('/')) + "/tools/make-samples";
    if (!Exists(generator)) GTEST_SKIP() << "make-samples is not built";
    TempDir dir;
    const RunResult r = RunProgram({generator, dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto names = ListFolder(dir.path());
    std::sort(names.begin(), names.end());
    // The list is exact, so a sample added to the generator has to be added here as well.
    EXPECT_EQ(names, (std::vector<std::string>{"bars.bmp", "checkerboard.bmp", "colour64x48.bmp", "gradient.bmp",
                                               "gray320x240.bmp", "zoneplate.bmp"}));
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        // Ends the test at a missing sample, before its bytes are read.
        ASSERT_TRUE(Exists(kSamples + "/" + n));
        // Compared inside EXPECT_TRUE so that a mismatch prints this message and not the bytes of
        // two files.
        EXPECT_TRUE(ReadBytes(dir / n) == ReadBytes(kSamples + "/" + n)) << "samples/ is out of date";
    }
}

TEST(Samples, Figures) {
    // Only the first three lines are fixed here. The colour sample's 16777216 is 2 to the power
    // 24, one for each value of a 24-bit pixel.
    const std::pair<std::string, std::string> cases[] = {
        {"gradient.bmp", "Width:           256\nHeight:          256\nColors:           256\n"},
        {"gray320x240.bmp", "Width:           320\nHeight:          240\nColors:           256\n"},
        {"colour64x48.bmp", "Width:            64\nHeight:           48\nColors:      16777216\n"},
    };
    for (const auto& [name, head] : cases) {
        SCOPED_TRACE(name);
        const RunResult r = Cli({"stats", kSamples + "/" + name});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    }
}

// ------------------------------------------------------------ interop

// The pixels of a picture as rows of 0xRRGGBB, top row first.
using Picture = std::vector<std::uint32_t>;

Picture PictureOf(const DibImage& image) {
    Picture p;
    // Row 0 of a DibImage is the bottom one, so counting down puts the top row first, the order in
    // which the other programs' pixels arrive.
    for (int y = image.Height - 1; y >= 0; --y)
        for (int x = 0; x < image.Width; ++x) p.push_back(ColourOf(image, x, y));
    return p;
}

// Each byte passes through an unsigned type first, since a signed char of 0xFF would spread into
// the higher bits. An incomplete pixel at the end is dropped, so output cut short gives a shorter
// Picture, which then fails the comparison.
Picture FromRgbBytes(const std::string& rgb) {
    Picture p;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        p.push_back(static_cast<std::uint32_t>(static_cast<std::uint8_t>(rgb[i])) << 16 |
                    static_cast<std::uint32_t>(static_cast<std::uint8_t>(rgb[i + 1])) << 8 |
                    static_cast<std::uint8_t>(rgb[i + 2]));
    return p;
}

// A Python 3 that has Pillow, or empty.
std::string PillowPython() {
    // The second path helps where the python3 found first lacks Pillow. A bare name is looked up
    // before it is run, an absolute path is run at once, and importing the module is the real
    // test.
    for (const std::string python : {"python3", "/usr/bin/python3"}) {
        if ((python[0] == '/' || HaveProgram(python)) && RunProgram({python, "-c", "import PIL.Image"}).status == 0)
            return python;
    }
    // Callers take an empty string as the sign to skip.
    return {};
}

// What ImageMagick reads from a file, as RGB rows top first.
Picture MagickPixels(const std::string& path) {
    // Asks for bare pixels on standard output, three bytes each and without a header, as
    // FromRgbBytes expects.
    const RunResult r = RunProgram({"convert", path, "-depth", "8", "rgb:-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return FromRgbBytes(r.out);
}

// Converting to RGB resolves palettes and grays in Pillow itself, so its own view of the colour
// table is compared too. The path goes in as an argument and needs no quoting within the script.
Picture PillowPixels(const std::string& python, const std::string& path) {
    const RunResult r = RunProgram({python, "-c",
                             "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                             "sys.stdout.buffer.write(im.convert('RGB').tobytes())\n",
                             path});
    EXPECT_EQ(r.status, 0) << r.err;
    return FromRgbBytes(r.out);
}

// A binary PGM or PPM of a test picture, 37 x 23 (odd, so rows are padded).
constexpr int kW = 37, kH = 23;
// Steps of 7 and 11 make neighbours differ in both directions, so a shifted or flipped row shows.
// Pixel (36, 22) gives 494, which wraps to 238.
std::uint32_t Gray(int x, int y) { return static_cast<std::uint32_t>((x * 7 + y * 11) % 256); }
// Each channel has its own formula, so swapped channels show: pixel (1, 0) is 0x050001. The script
// in the Pillow test repeats both formulas and must change along with them.
std::uint32_t Rgb(int x, int y) {
    return static_cast<std::uint32_t>((x * 5) % 256) << 16 | static_cast<std::uint32_t>((y * 9) % 256) << 8 |
           static_cast<std::uint32_t>((x + y * 3) % 256);
}
// The multiplication copies a gray into all three channels: 0x12 becomes 0x121212.
Picture Expected(bool colour) {
    Picture p;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) p.push_back(colour ? Rgb(x, y) : Gray(x, y) * 0x010101u);
    return p;
}
// The pixels follow the text header with no padding between rows, whereas a BMP pads these rows
// from 37 to 40 bytes in 8 bits and from 111 to 112 in 24 bits.
Bytes Netpbm(bool colour) {
    const std::string head = std::string(colour ? "P6" : "P5") + "\n" + std::to_string(kW) + " " +
                             std::to_string(kH) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (colour) {
                const std::uint32_t v = Rgb(x, y);
                b.push_back(static_cast<std::uint8_t>(v >> 16));
                b.push_back(static_cast<std::uint8_t>(v >> 8));
                b.push_back(static_cast<std::uint8_t>(v));
            } else {
                b.push_back(static_cast<std::uint8_t>(Gray(x, y)));
            }
        }
    return b;
}

TEST(InteropMagick, FilesItWritesLoadWithTheRightPixels) {
    if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir dir;
    WriteBytes(dir / "gray.pgm", Netpbm(false));
    WriteBytes(dir / "colour.ppm", Netpbm(true));
    struct Case {
        const char* name;
        // An entry that ends in a colon is no option but a format prefix for the output name.
        std::vector<std::string> options;
        bool colour;        // from the colour source
        // Where this is false, ImageMagick's own reading of the file is the only reference for the
        // pixels.
        bool exact;         // the source's pixels come through unchanged
        unsigned bits;      // as held
        // The BMP header's own size tells its kind: 12 for the core header, 40 for the info
        // header, 108 and 124 for versions 4 and 5. Checking it shows that the options really
        // produced the kind of file the case is meant to cover.
        std::uint32_t headerSize;
    };
    const Case cases[] = {
        // Its palette reduction moves some of the 256 grays, so only its own
        // reading of these files is the reference.
        {"8-bit palette, BMP3, uncompressed", {"-type", "Palette", "-compress", "None", "BMP3:"}, false, false, 8, 40},
        {"8-bit palette, BMP3, default (RLE8)", {"-type", "Palette", "BMP3:"}, false, false, 8, 40},
        {"8-bit palette, default format", {"-type", "Palette"}, false, false, 8, 124},
        {"8-bit palette, default format, uncompressed", {"-type", "Palette", "-compress", "None"}, false, false, 8,
         124},
        {"8-bit palette, core header", {"-type", "Palette", "BMP2:"}, false, false, 8, 12},
        {"gray default", {}, false, true, 24, 108},
        {"24-bit, BMP3", {"-type", "TrueColor", "BMP3:"}, true, true, 24, 40},
        {"24-bit, default format", {}, true, true, 24, 124},
        {"24-bit, core header", {"BMP2:"}, true, true, 24, 12},
        {"16 colours, 4 bits", {"-colors", "16", "-type", "Palette", "-compress", "None", "BMP3:"}, false, false, 4,
         40},
        {"bilevel, 1 bit", {"-type", "Bilevel", "BMP3:"}, false, false, 1, 40},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output format prefix, when given, goes on the file name.
        std::vector<std::string> args = {"convert", c.colour ? dir / "colour.ppm" : dir / "gray.pgm"};
        std::string prefix;
        for (const auto& o : c.options) {
            // ImageMagick takes a prefix on the file name over the extension, so "BMP3:" is joined
            // to the path rather than passed as an argument of its own.
            if (!o.empty() && o.back() == ':') {
                prefix = o;
            } else {
                args.push_back(o);
            }
        }
        // Numbered, so that no case can load the file of an earlier one.
        const std::string out = dir / ("im" + std::to_string(n++) + ".bmp");
        args.push_back(prefix + out);
        const RunResult made = RunProgram(args);
        ASSERT_EQ(made.status, 0) << made.err;
        DibImage image;
        std::string reason;
        // Stops at a file that does not load, with the loader's reason, since the checks below
        // need its pixels.
        ASSERT_TRUE(image.LoadFromFile(out, &reason)) << reason;
        EXPECT_EQ(image.BitsPerPixel(), c.bits);
        EXPECT_EQ(image.HeaderSize(), c.headerSize);
        EXPECT_EQ(image.Width, kW);
        EXPECT_EQ(image.Height, kH);
        const Picture ours = PictureOf(image);
        // Two independent readings of one file must agree, even where the conversion changed the
        // source's colours.
        EXPECT_EQ(ours, MagickPixels(out));
        if (c.exact) {
            EXPECT_EQ(ours, Expected(c.colour));
        }
    }
}

TEST(InteropPillow, FilesItWritesLoadWithTheRightPixels) {
    const std::string python = PillowPython();
    if (python.empty()) GTEST_SKIP() << "no Python 3 with Pillow";
    TempDir dir;
    // The size is put in from kW and kH, while the formulas are written out again and have to
    // match Gray, Rgb and the palette built below.
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "w, h = " + std::to_string(kW) + ", " + std::to_string(kH) + "\n"
        "gray = lambda x, y: (x * 7 + y * 11) % 256\n"
        "rgb = lambda x, y: ((x * 5) % 256, (y * 9) % 256, (x + y * 3) % 256)\n"
        "L = Image.new('L', (w, h)); P = Image.new('P', (w, h)); C = Image.new('RGB', (w, h))\n"
        "P.putpalette([c for i in range(256) for c in (i, 255 - i, (i * 3) % 256)])\n"
        "for y in range(h):\n"
        "    for x in range(w):\n"
        "        L.putpixel((x, y), gray(x, y)); P.putpixel((x, y), gray(x, y)); C.putpixel((x, y), rgb(x, y))\n"
        "d = sys.argv[1]\n"
        "L.save(d + '/L.bmp'); P.save(d + '/P.bmp'); C.save(d + '/RGB.bmp')\n";
    const RunResult made = RunProgram({python, "-c", script, dir.path()});
    ASSERT_EQ(made.status, 0) << made.err;
    // What the P file should show: each index seen through the palette the script sets. Index 100
    // becomes red 100, green 155 and blue 44, as 300 wraps at 256.
    Picture palette;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::uint32_t i = Gray(x, y);
            palette.push_back(i << 16 | (255 - i) << 8 | (i * 3) % 256);
        }
    struct Case {
        const char* mode;
        unsigned bits;
        // Whether Classify must call the image gray. Both L and P have 8 bits, so the colours in
        // the table make the difference, not the depth.
        bool gray;
        Picture expected;
    };
    const Case cases[] = {
        {"L", 8, true, Expected(false)},
        {"P", 8, true, palette},
        {"RGB", 24, false, Expected(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string path = dir / (std::string(c.mode) + ".bmp");
        DibImage image;
        std::string reason;
        ASSERT_TRUE(image.LoadFromFile(path, &reason)) << reason;
        EXPECT_EQ(image.BitsPerPixel(), c.bits);
        EXPECT_EQ(Classify(image).GrayImage, c.gray);
        const Picture ours = PictureOf(image);
        EXPECT_EQ(ours, c.expected);
        EXPECT_EQ(ours, PillowPixels(python, path));
        // Equal colours do not prove equal indices, so files with a colour table are checked for
        // those too; 24-bit pixels have none.
        if (c.bits == 8) {
            // The indices are the values Pillow was given.
            int wrong = 0;
            // Here y counts from the top as in the script, hence the turned row. Mismatches are
            // summed, so a bad file gives one failure instead of up to 851.
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) wrong += PixelOf(image, x, kH - 1 - y) != Gray(x, y);
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Files we write, of every kind we hold, read back in both clients with the
// same pixels.
std::vector<std::pair<std::string, Bytes>> FilesWeWrite() {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const ValidVariant& v : ValidVariants()) {
        DibImage image;
        // Variants that do not load are passed over here; the stats test above asserts that each
        // of them loads.
        if (!image.LoadFromMemory(v.file.data(), v.file.size())) continue;
        // A colour table shorter than the indices used shows colours nobody
        // agrees on, and a longer one than the bit count can index is
        // refused by ImageMagick.
        if (image.BitsPerPixel() != 24 && image.ColourCount != (1 << image.BitsPerPixel())) continue;
        // The list holds the variants' original bytes; the tests below load and save them, and
        // give the saved file to the other program.
        files.emplace_back(v.name, v.file);
    }
    return files;
}

TEST(InteropMagick, ReadsTheFilesWeWrite) {
    if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    for (const auto& [name, file] : FilesWeWrite()) {
        SCOPED_TRACE(name);
        TempDir dir;
        DibImage image;
        ASSERT_TRUE(image.LoadFromMemory(file.data(), file.size()));
        ASSERT_TRUE(image.WriteToFile(dir / "ours.bmp"));
        // The file must show the pixels that were in memory when it was saved, so a fault in the
        // writer cannot hide behind our own reader.
        EXPECT_EQ(MagickPixels(dir / "ours.bmp"), PictureOf(image));
    }
}

TEST(InteropPillow, ReadsTheFilesWeWrite) {
    const std::string python = PillowPython();
    if (python.empty()) GTEST_SKIP() << "no Python 3 with Pillow";
    for (const auto& [name, file] : FilesWeWrite()) {
        SCOPED_TRACE(name);
        TempDir dir;
        DibImage image;
        ASSERT_TRUE(image.LoadFromMemory(file.data(), file.size()));
        ASSERT_TRUE(image.WriteToFile(dir / "ours.bmp"));
        EXPECT_EQ(PillowPixels(python, dir / "ours.bmp"), PictureOf(image));
    }
}

TEST(InteropBoth, ReadTheSamples) {
    const std::string python = PillowPython();
    const bool magick = HaveProgram("convert");
    // One of the two programs is enough to run the test, and each is then used only if present.
    if (python.empty() && !magick) GTEST_SKIP() << "neither ImageMagick nor Pillow is installed";
    const std::vector<std::string> names = ListFolder(kSamples);
    int seen = 0;
    for (const std::string& n : names) {
        // The length is tested first, because for a shorter name the subtraction would wrap round
        // and substr would throw.
        if (n.size() < 4 || n.substr(n.size() - 4) != ".bmp") continue;
        SCOPED_TRACE(n);
        ++seen;
        DibImage image;
        ASSERT_TRUE(image.LoadFromFile(kSamples + "/" + n));
        const Picture ours = PictureOf(image);
        if (magick) {
            EXPECT_EQ(MagickPixels(kSamples + "/" + n), ours);
        }
        if (!python.empty()) {
            EXPECT_EQ(PillowPixels(python, kSamples + "/" + n), ours);
        }
    }
    // Keeps an empty samples folder from passing with nothing compared.
    EXPECT_GE(seen, 4) << "the samples are missing";
}

}  // namespace
}  // namespace tessoral
