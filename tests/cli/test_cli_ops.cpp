// SPDX-License-Identifier: GPL-3.0-or-later
// tessoral-cli apply with the pixel operations: the tool's output file is
// byte for byte what the core operation and the program's Save make of the
// input; wrong parameters are usage errors; images the program would not
// offer the commands for are refused and leave no output behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "image/DibImage.h"
#include "ops/Clahe.h"
#include "ops/Convolve3x3.h"
#include "ops/Histogram.h"
#include "ops/Intensity.h"
#include "ops/Kernels.h"
#include "ops/LevelMap.h"
#include "ops/PointOps.h"
#include "ops/SliceFields.h"
#include "ops/TextbookFilter.h"
#include "support/HeldImage.h"

namespace tessoral {
namespace {

namespace fs = std::filesystem;

// An 8-bit image of seeded random pixels with `colours` table entries (or a
// 24-bit one when colours is 0).
void MakeImage(DibImage& image, int width, int height, int colours, unsigned seed) {
    const int bits = colours == 0 ? 24 : 8;
    // A failed ASSERT leaves only this function; the caller goes on unless it checks for that
    // itself.
    ASSERT_TRUE(testing::HoldImage(image, width, height, bits, {.colours = colours}));
    // The stride between rows, which can exceed the pixel bytes: 37 pixels of 8 bits fill 37 bytes
    // of a 40-byte row. The loop writes pixel bytes only and leaves the fill as it was.
    const std::size_t rl = image.RowLength();
    // The standard fixes the sequence of mt19937, so a seed gives the same picture on every
    // platform. The remainder keeps 8-bit pixels inside the colour table: with 16 colours they run
    // from 0 to 15.
    std::mt19937 rng(seed);
    for (int r = 0; r < height; ++r)
        for (std::size_t c = 0; c < static_cast<std::size_t>(width) * bits / 8; ++c)
            image.Pixels.data()[r * rl + c] = static_cast<std::uint8_t>(rng() % (colours == 0 ? 256 : colours));
}

// Reads in binary mode, so the bytes compared are those on disk. A file that cannot be opened
// reads as an empty string, and a missing output then shows up as a difference in the comparison.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes one shell word of any text: inside single quotes only the quote itself is special, so it
// is written by closing, escaping and reopening, and it's becomes 'it'\''s'. The operations need
// this, as a kernel such as 1,2;3,4 holds a semicolon that would otherwise end the command.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What one run left behind: the exit code, or -1 if the command did not end by exiting, and all it
// wrote to standard error.
struct Outcome {
    int status;
    std::string err;
};

// Gives each test its own directory holding gray.bmp. Apply runs the tool there through the shell,
// while Expected runs a core operation on the same file and saves the result beside it, so a test
// compares two files that came from one input.
class CliOps : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's files. The removal that follows clears what an earlier process with the same id
        // may have left.
        dir_ = fs::temp_directory_path() / ("tessoral-cli-ops-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        MakeImage(gray_, 37, 23, 256, 1);
        ASSERT_TRUE(gray_.WriteToFile(Path("gray.bmp")));
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // `environment`: assignments put before the command, as a shell reads them.
    Outcome Apply(const std::string& input, const std::string& output, const std::vector<std::string>& ops,
                  const std::string& environment = "") {
        // The environment is left unquoted on purpose: quoted, the shell would take
        // TESSORAL_THREADS=1 for the name of a command and not for an assignment.
        std::string cmd = environment + " " + std::string(TESSORAL_CLI) + " apply " + Quote(input) + " " + Quote(output);
        for (const auto& op : ops) cmd += " " + Quote(op);
        // Each run overwrites the same stderr.txt, so it has to be read before the next one
        // starts; Apply returns its text for that reason.
        cmd += " >/dev/null 2>" + Quote(Path("stderr.txt"));
        const int rc = std::system(cmd.c_str());
        // std::system returns a wait status here and not the exit code, which can be taken out
        // only when WIFEXITED holds.
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(Path("stderr.txt"))};
    }

    // The file the program's Save would write after running `op` on gray.bmp.
    std::string Expected(const std::function<void(DibImage&)>& op) {
        DibImage image;
        // Starts from the file and not from gray_, so that loading and saving have the same part
        // in this result as in the tool's.
        EXPECT_TRUE(image.LoadFromFile(Path("gray.bmp")));
        op(image);
        EXPECT_TRUE(image.WriteToFile(Path("expected.bmp")));
        return ReadFile(Path("expected.bmp"));
    }

    fs::path dir_;
    DibImage gray_;
};

// The kernel is captured by value, so the returned function stays usable whatever becomes of the
// argument.
std::function<void(DibImage&)> FilterWith(const Kernel3x3& k) {
    return [k](DibImage& im) {
        Convolve3x3(im, k);
    };
}
// The counterpart of FilterWith for the textbook form: the same kernels, run through the other
// core function.
std::function<void(DibImage&)> TextbookWith(const Kernel3x3& k) {
    return [k](DibImage& im) {
        ConvolveTextbook(im, k);
    };
}
std::function<void(DibImage&)> Mask(std::uint16_t m) {
    return [m](DibImage& im) {
        MaskBitplane(im, m);
    };
}
// Takes its values in the order of the slice syntax: start, end, inside, outside. The cases pass
// NoChangeLevel for `out` where the text gives no OUTSIDE.
std::function<void(DibImage&)> SliceOp(std::int16_t s, std::int16_t e, std::int16_t in, std::int16_t out) {
    return [=](DibImage& im) { SliceGrayLevels(im, s, e, in, out); };
}

TEST_F(CliOps, OutputEqualsTheCoreOperation) {
    struct Case {
        std::vector<std::string> ops;
        std::function<void(DibImage&)> op;
    };
    // Several spellings must mean the same: a fourth slice value that is empty or blank counts as
    // not given, and a START of "abc" reads as 0. The short forms pin the defaults, 4 bits for
    // quantize and 8 tiles with clip 40 for clahe.
    const Case cases[] = {
        {{"negate"}, [](DibImage& im) { Negate(im); }},
        {{"bitplane:128"}, Mask(128)},
        {{"bitplane:1"}, Mask(1)},
        {{"bitplane:36"}, Mask(36)},
        {{"bitplane:0"}, Mask(0)},
        {{"bitplane:255"}, [](DibImage&) {}},
        {{"slice:100,150,255"}, SliceOp(100, 150, 255, NoChangeLevel)},
        {{"slice:100,150,255,"}, SliceOp(100, 150, 255, NoChangeLevel)},
        {{"slice:100,150,255,   "}, SliceOp(100, 150, 255, NoChangeLevel)},
        {{"slice:100,150,255,0"}, SliceOp(100, 150, 255, 0)},
        {{"slice:77,77,3,200"}, SliceOp(77, 77, 3, 200)},
        {{"slice:abc,10,1"}, SliceOp(0, 10, 1, NoChangeLevel)},
        {{"lowpass"}, FilterWith(kLowpass)},
        {{"highpass"}, FilterWith(kHighpass)},
        {{"highboost"}, FilterWith(kHighBoost)},
        {{"vertical"}, FilterWith(kVertical)},
        {{"horizontal"}, FilterWith(kHorizontal)},
        {{"slope-up"}, FilterWith(kSlopeUp)},
        {{"slope-down"}, FilterWith(kSlopeDown)},
        {{"lowpass:textbook"}, TextbookWith(kLowpass)},
        {{"highpass:textbook"}, TextbookWith(kHighpass)},
        {{"highboost:textbook"}, TextbookWith(kHighBoost)},
        {{"vertical:textbook"}, TextbookWith(kVertical)},
        {{"horizontal:textbook"}, TextbookWith(kHorizontal)},
        {{"slope-up:textbook"}, TextbookWith(kSlopeUp)},
        {{"slope-down:textbook"}, TextbookWith(kSlopeDown)},
        // The same parameters written with their names.
        {{"lowpass:form=textbook"}, TextbookWith(kLowpass)},
        {{"vertical:form=classic"}, FilterWith(kVertical)},
        {{"slope-up:classic"}, FilterWith(kSlopeUp)},
        {{"bitplane:mask=16"}, Mask(16)},
        {{"quantize:bits=2"}, [](DibImage& im) { MapLevels(im, QuantizeLevels(2)); }},
        {{"quantize:1"}, [](DibImage& im) { MapLevels(im, QuantizeLevels(1)); }},
        {{"quantize"}, [](DibImage& im) { MapLevels(im, QuantizeLevels(4)); }},
        {{"clahe"}, [](DibImage& im) { Clahe(im, 8, 40); }},
        {{"clahe:tiles=3,clip=2.5"}, [](DibImage& im) { Clahe(im, 3, 2.5); }},
        {{"clahe:clip=0,tiles=1"}, [](DibImage& im) { Clahe(im, 1, 0); }},
        {{"lowpass:textbook", "lowpass"},
         [](DibImage& im) {
             // The steps run from left to right, each on the result of the one before, so the
             // expected side has to keep the order of the command line.
             TextbookWith(kLowpass)(im);
             FilterWith(kLowpass)(im);
         }},
        {{"negate", "lowpass", "bitplane:64"},
         [](DibImage& im) {
             // The mask comes last and so picks its bit from the filtered levels, not from those
             // of the input.
             Negate(im);
             FilterWith(kLowpass)(im);
             Mask(64)(im);
         }},
    };
    const std::string input = ReadFile(Path("gray.bmp"));
    for (const auto& cs : cases) {
        std::string name;
        for (const auto& op : cs.ops) name += op + " ";
        // Without this, a run that wrote nothing could be judged by the file of the case before
        // it.
        fs::remove(Path("out.bmp"));
        const Outcome out = Apply(Path("gray.bmp"), Path("out.bmp"), cs.ops);
        EXPECT_EQ(out.status, 0) << name << out.err;
        EXPECT_EQ(out.err, "") << name;
        const std::string got = ReadFile(Path("out.bmp"));
        // The whole files are compared, so headers, colour table and fill bytes have to agree as
        // well as the pixels.
        EXPECT_EQ(got, Expected(cs.op)) << name;
        // Mask 255 keeps all eight bits, so its output is rightly the input. Every other case must
        // change the picture; otherwise a tool and a core that both did nothing would agree and
        // pass.
        if (cs.ops[0] != "bitplane:255") {
            EXPECT_NE(got, input) << name << "changed nothing";
        }
    }
}

// The image is large enough for the operations to split their work (and
// wide enough for the filters' bands to overlap, with fill bytes at the end
// of each row); one thread (TESSORAL_THREADS=1), a few, and the default give
// the same file.
TEST_F(CliOps, EveryThreadCountWritesTheSameBytes) {
    DibImage large;
    // A row of 3101 pixels is padded to 3104 bytes, which gives the three fill bytes per row.
    MakeImage(large, 3101, 401, 256, 5);
    ASSERT_TRUE(large.WriteToFile(Path("large.bmp")));
    // The steps are chained, so a byte that goes wrong in an early one is carried into the later
    // ones.
    const std::vector<std::string> ops = {"lowpass", "negate", "highpass", "slice:10,200,255", "slope-up"};
    // The empty setting adds no assignment, so the tool sees the variable as the test's own
    // environment has it. A value that is not a number must still let the run succeed with the
    // same bytes.
    const std::string settings[] = {"TESSORAL_THREADS=1", "TESSORAL_THREADS=3", "", "TESSORAL_THREADS=junk"};
    std::string first;
    for (const auto& env : settings) {
        const Outcome o = Apply(Path("large.bmp"), Path("out.bmp"), ops, env);
        ASSERT_EQ(o.status, 0) << env << ": " << o.err;
        const std::string bytes = ReadFile(Path("out.bmp"));
        // Only the first pass, with one thread, finds `first` empty; its file becomes the measure
        // for the others, once it is known to differ from the input.
        if (first.empty()) {
            first = bytes;
            ASSERT_NE(first, ReadFile(Path("large.bmp")));
        } else {
            // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both strings on a failure,
            // and each holds more than 3104 x 401 = 1244704 bytes.
            EXPECT_TRUE(bytes == first) << "with " << (env.empty() ? "the default" : env);
        }
    }
}

TEST_F(CliOps, WrongParametersAreUsageErrors) {
    struct Case {
        std::string op;
        std::string message;  // what follows "tessoral-cli: "
    };
    // Some values probe the number reading. 65636 is 65536 + 100, so cut to 16 bits it would pass
    // for a valid 100, and the twenty nines do not fit in 64 bits. In "slice:10,5,999" both order
    // and range are wrong, and the range is what gets reported. Commas separate kernel values as
    // well as parameters, so a bare 1 after divisor=2 is read as a parameter that lacks its name.
    const Case cases[] = {
        {"slice:10,5,1", kSliceOrderText},
        {"slice:10,5,1,0", kSliceOrderText},
        {"slice:1,300,1", kSliceRangeText},
        {"slice:-1,5,1", kSliceRangeText},
        {"slice:1,5,1,-1", kSliceRangeText},
        {"slice:1,5,1,256", kSliceRangeText},
        {"slice:,5,1", kSliceRangeText},
        {"slice:1,5,", kSliceRangeText},
        {"slice:10,5,999", kSliceRangeText},
        {"slice:1,99999999999999999999,1", kSliceRangeText},
        {"slice:1,65636,1", kSliceRangeText},
        {"slice:1,2", "slice takes START,END,INSIDE[,OUTSIDE]"},
        {"slice:1,2,3,4,5", "slice takes START,END,INSIDE[,OUTSIDE]"},
        {"slice", "slice takes START,END,INSIDE[,OUTSIDE]"},
        {"bitplane:256", "bitplane takes a MASK from 0 to 255"},
        {"bitplane:-1", "bitplane takes a MASK from 0 to 255"},
        {"bitplane:x", "bitplane takes a MASK from 0 to 255"},
        {"bitplane:1000", "bitplane takes a MASK from 0 to 255"},
        {"bitplane", "bitplane takes a MASK from 0 to 255"},
        {"negate:1", "negate takes no argument"},
        {"lowpass:", "lowpass takes no argument"},
        {"slope-up:3", "slope-up takes no argument but 'textbook'"},
        {"highpass:Textbook", "highpass takes no argument but 'textbook'"},
        {"vertical:textbook:textbook", "vertical takes no argument but 'textbook'"},
        {"quantize:bits=8", "quantize: bits takes a whole number from 1 to 7, not '8'"},
        {"quantize:bits=0", "quantize: bits takes a whole number from 1 to 7, not '0'"},
        {"quantize:bits=2.5", "quantize: bits takes a whole number from 1 to 7, not '2.5'"},
        {"quantize:levels=2", "quantize has no parameter 'levels' (quantize:bits=K)"},
        {"clahe:tiles=0", "clahe: tiles takes a whole number from 1 to 64, not '0'"},
        {"clahe:tiles=65", "clahe: tiles takes a whole number from 1 to 64, not '65'"},
        {"clahe:clip=-1", "clahe: clip takes a number from 0 to 1000, not '-1'"},
        {"clahe:clip=nan", "clahe: clip takes a number from 0 to 1000, not 'nan'"},
        {"clahe:grid=8", "clahe has no parameter 'grid' (clahe:tiles=N,clip=C)"},
        {"median:size=4", "median: size must be odd, not 4"},
        {"mean:size=101", "mean: size takes a whole number from 3 to 99, not '101'"},
        {"gaussian:sigma=2,size=8", "gaussian: size must be odd, not 8"},
        {"gaussian:sigma=0", "gaussian: sigma takes a number from 0.1 to 16, not '0'"},
        {"min:size=3,border=wrap", "min: border is replicate, reflect or keep, not 'wrap'"},
        {"sobel:part=z", "sobel: part is magnitude, x or y, not 'z'"},
        {"laplacian:neighbours=6", "laplacian: neighbours is 4 or 8, not '6'"},
        {"convolve:kernel=1,2;3,4", "convolve: the kernel needs an odd number of rows and columns"},
        {"convolve:kernel=1,2,3;4,5,6;7,8,9,divisor=0", "convolve: the divisor must not be 0"},
        {"convolve:kernel=1,a,1", "convolve: 'a' is not part of a number"},
        {"convolve:divisor=2,1,2,1", "convolve: '1' needs a name, as in convolve:kernel=ROWS,divisor=D,offset=O,"
                                     "border=replicate|reflect|keep"},
        {"noise:type=speckle", "noise: type is gaussian, saltpepper or uniform, not 'speckle'"},
        {"noise:density=1.5", "noise: density takes a number from 0 to 1, not '1.5'"},
    };
    for (const auto& cs : cases) {
        // The faulty step follows a valid one, so the missing output shows that nothing is saved
        // for the steps in front of it.
        const Outcome out = Apply(Path("gray.bmp"), Path("out.bmp"), {"negate", cs.op});
        EXPECT_EQ(out.status, 2) << cs.op;
        // The line break belongs to the match: the message has to fill the first line exactly,
        // while more text may follow it.
        EXPECT_EQ(out.err.rfind("tessoral-cli: " + cs.message + "\n", 0), 0u) << cs.op << ": " << out.err;
        EXPECT_FALSE(fs::exists(Path("out.bmp"))) << cs.op;
    }
}

TEST_F(CliOps, RefusedForImagesThatAreNotGray) {
    DibImage sixteen, trueColour;
    // Two ways of not being gray: 8 bits per pixel as in gray.bmp but with a table of 16 colours,
    // and 24 bits with no table at all.
    MakeImage(sixteen, 20, 10, 16, 2);
    MakeImage(trueColour, 20, 10, 0, 3);
    ASSERT_TRUE(sixteen.WriteToFile(Path("sixteen.bmp")));
    ASSERT_TRUE(trueColour.WriteToFile(Path("true.bmp")));
    const char* ops[] = {"negate",   "bitplane:128", "slice:1,2,3", "lowpass",  "highpass",
                         "highboost", "vertical",    "horizontal",  "slope-up", "slope-down"};
    for (const char* input : {"sixteen.bmp", "true.bmp"}) {
        for (const char* op : ops) {
            const Outcome out = Apply(Path(input), Path("out.bmp"), {op});
            EXPECT_EQ(out.status, 1) << input << " " << op;
            // The refusal names the operation without its argument, so "bitplane:128" is cut to
            // "bitplane"; a name without a colon stays whole.
            const std::string name = std::string(op).substr(0, std::string(op).find(':'));
            EXPECT_NE(out.err.find("tessoral-cli: " + name + ": not offered"), std::string::npos)
                << input << " " << op << ": " << out.err;
            EXPECT_FALSE(fs::exists(Path("out.bmp"))) << input << " " << op;
        }
    }
}

TEST_F(CliOps, AFailureLeavesAnExistingOutputAsItWas) {
    DibImage sixteen;
    MakeImage(sixteen, 20, 10, 16, 2);
    ASSERT_TRUE(sixteen.WriteToFile(Path("sixteen.bmp")));
    {
        // The stream is a temporary that ends with the statement, so the text is written out and
        // the file closed before the tool starts.
        std::ofstream(Path("out.bmp"), std::ios::binary) << "earlier contents";
    }
    // Both kinds of failure are tried on the same file: a refusal because of the image, then a
    // usage error, as START 9 lies above END 1. The contents are read once, after both.
    EXPECT_EQ(Apply(Path("sixteen.bmp"), Path("out.bmp"), {"lowpass"}).status, 1);
    EXPECT_EQ(Apply(Path("gray.bmp"), Path("out.bmp"), {"slice:9,1,1"}).status, 2);
    EXPECT_EQ(ReadFile(Path("out.bmp")), "earlier contents");
}

TEST_F(CliOps, HelpListsTheOperations) {
    const std::string cmd = std::string(TESSORAL_CLI) + " --help >" + Quote(Path("help.txt"));
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string help = ReadFile(Path("help.txt"));
    // The two spaces in front and the note behind enclose the syntax, so "lowpass" is not
    // satisfied by the word turning up elsewhere in the help.
    for (const char* syntax : {"negate", "bitplane:MASK", "slice:START,END,INSIDE[,OUTSIDE]", "lowpass", "highpass",
                               "highboost", "vertical", "horizontal", "slope-up", "slope-down"})
        EXPECT_NE(help.find(std::string("  ") + syntax + "  (gray images)"), std::string::npos) << syntax;
    EXPECT_NE(help.find("NAME:textbook"), std::string::npos);
    EXPECT_NE(help.find("tessoral-cli histogram IMAGE [CHANNEL]"), std::string::npos);
}

// The intensity operations: the output is the core's table applied to the
// input, with the image's own histogram where the table needs it.
TEST_F(CliOps, IntensityOperationsApplyTheirTables) {
    DibImage colour;
    MakeImage(colour, 19, 11, 0, 5);
    ASSERT_TRUE(colour.WriteToFile(Path("reference.bmp")));
    ImageHistograms reference;
    // The reference is a 24-bit image, so the match case below takes the luma counts from these
    // histograms.
    ASSERT_TRUE(ComputeHistograms(colour, reference));
    // Width and row length are passed separately, so the three fill bytes of each 40-byte row of
    // gray.bmp stay out of the counts.
    const auto counts = [](const DibImage& im) {
        return CountBytes(im.Pixels.data(), static_cast<std::size_t>(im.Width), static_cast<std::size_t>(im.Height),
                          im.RowLength());
    };
    // Turns a way of making a table into an operation on an image. The table is complete before
    // MapLevels starts to change pixels, so a histogram it rests on is that of the untouched
    // image.
    const auto with = [](std::function<LevelTable(const DibImage&)> table) {
        return [table](DibImage& im) { MapLevels(im, table(im)); };
    };
    struct Case {
        std::string op;
        std::function<void(DibImage&)> expected;
    };
    // Operations without parameters pin the defaults: log takes DefaultLogScale and threshold the
    // Otsu method. Where AutoThreshold finds no level, -1 is passed on, a number outside the
    // levels 0 to 255. The lambdas hold `counts` and `reference` by reference, so both must
    // outlive the loop below.
    const Case cases[] = {
        {"stretch:low=20,high=200", with([](const DibImage&) { return StretchLevels(20, 200); })},
        {"stretch:saturate=10", with([&](const DibImage& im) {
             int low = 0, high = 0;
             // Sets low and high from the image's counts and the 10 of saturate=10; the stretch
             // between them is then the same as with limits given by hand.
             SaturatedRange(counts(im), 10, low, high);
             return StretchLevels(low, high);
         })},
        {"log", with([](const DibImage&) { return LogLevels(DefaultLogScale()); })},
        {"log:c=20", with([](const DibImage&) { return LogLevels(20); })},
        {"gamma:gamma=0.45,c=0.9", with([](const DibImage&) { return GammaLevels(0.45, 0.9); })},
        {"piecewise:r1=50,s1=10,r2=150,s2=240", with([](const DibImage&) { return PiecewiseLevels(50, 10, 150, 240); })},
        {"threshold:level=130", with([](const DibImage&) { return ThresholdLevels(130); })},
        {"threshold:method=li", with([&](const DibImage& im) {
             return ThresholdLevels(AutoThreshold(counts(im), ThresholdMethod::Li).value_or(-1));
         })},
        {"threshold", with([&](const DibImage& im) {
             return ThresholdLevels(AutoThreshold(counts(im), ThresholdMethod::Otsu).value_or(-1));
         })},
        {"equalize", with([&](const DibImage& im) { return EqualizeLevels(counts(im)); })},
        {"equalize:form=stretch", with([&](const DibImage& im) { return EqualizeStretchLevels(counts(im)); })},
        {"match:reference=" + Path("reference.bmp"),
         with([&](const DibImage& im) { return MatchLevels(counts(im), reference.Luma); })},
    };
    const std::string input = ReadFile(Path("gray.bmp"));
    for (const Case& cs : cases) {
        fs::remove(Path("out.bmp"));
        const Outcome out = Apply(Path("gray.bmp"), Path("out.bmp"), {cs.op});
        EXPECT_EQ(out.status, 0) << cs.op << out.err;
        const std::string got = ReadFile(Path("out.bmp"));
        EXPECT_EQ(got, Expected(cs.expected)) << cs.op;
        // Guards against a tool and a table that agree only because neither does anything.
        EXPECT_NE(got, input) << cs.op << " changed nothing";
    }
}

// Values that conflict are usage errors; an operation with no result for
// the image, or a reference that cannot be read, fails and writes nothing.
TEST_F(CliOps, IntensityOperationsRefuse) {
    struct Case {
        const char* op;
        int status;
        std::string message;
    };
    DibImage flat;
    ASSERT_TRUE(testing::HoldImage(flat, 8, 4, 8, {.colours = 256}));
    // A single level, 90, leaves the histogram with one peak, which is what makes the methods
    // needing two peaks or several levels fail below.
    for (std::size_t i = 0; i < flat.Pixels.size(); ++i) flat.Pixels.data()[i] = 90;
    ASSERT_TRUE(flat.WriteToFile(Path("flat.bmp")));
    // Begins with the two letters of a BMP file but has no valid header after them, so the file
    // exists and is refused for its contents.
    std::ofstream(Path("broken.bmp"), std::ios::binary) << "BM not an image";
    // Kept in a variable because Case stores only a pointer to the operation's text, which has to
    // stay valid through the loop.
    const std::string broken = "match:reference=" + Path("broken.bmp");
    // The cases with status 2 can be judged from the text alone; those with status 1 depend on an
    // image. With low=200 and high=100 both limits are given and conflict, while low=100 alone
    // takes its upper limit from the picture, whose highest level is 90. The message for the
    // broken reference stops at the bracket, as the reason inside it is not compared.
    const Case cases[] = {
        {"threshold:level=10,method=otsu", 2,
         "threshold takes a level or a method, not both (method=fixed takes the level)"},
        {"threshold:method=kittler", 2,
         "threshold: method is otsu, isodata, li, mean, minimum, triangle, yen or fixed, not 'kittler'"},
        {"stretch:saturate=2,high=200", 2, "stretch takes saturate or low and high, not both"},
        {"stretch:low=200,high=100", 2, "stretch: low must be below high"},
        {"piecewise:r1=200,r2=100", 2, "piecewise: r1 must not be above r2"},
        {"match", 2, "match needs reference (match:reference=FILE)"},
        {"threshold:method=minimum", 1,
         "threshold:method=minimum: the histogram of this image does not smooth to two peaks"},
        {"threshold:method=triangle", 1,
         "threshold:method=triangle: the triangle method needs more than one level in the image"},
        {"stretch:low=100", 1, "stretch: low 100 is above high 90 for this image"},
        {broken.c_str(), 1, "match: " + Path("broken.bmp") + ": The image file is not usable by this program. ("},
    };
    for (const Case& cs : cases) {
        const Outcome out = Apply(Path("flat.bmp"), Path("out.bmp"), {cs.op});
        EXPECT_EQ(out.status, cs.status) << cs.op;
        // Only the beginning of the text is compared, so usage lines or a reason in brackets may
        // follow.
        EXPECT_EQ(out.err.rfind("tessoral-cli: " + cs.message, 0), 0u) << cs.op << ": " << out.err;
        EXPECT_FALSE(fs::exists(Path("out.bmp"))) << cs.op;
    }
}

}  // namespace
}  // namespace tessoral
