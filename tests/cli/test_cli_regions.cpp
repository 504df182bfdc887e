// SPDX-License-Identifier: GPL-3.0-or-later
// tessoral-cli profile, apply with crop on every kind of image, and the
// program's steps as a command: the line the document writes, run by the
// shell, gives the bytes the program saves.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "document/Document.h"
#include "image/ImageFormats.h"
#include "operations/Operations.h"
#include "ops/Crop.h"
#include "support/BmpBuilder.h"
#include "support/Process.h"

namespace tessoral::testing {
namespace {

RunResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), TESSORAL_CLI);
    return RunProgram(args);
}

// 8-bit gray, the level at (x, row from the top) x + 2 * row, modulo 256.
std::string WriteRamp(const std::string& path, int width, int height) {
    WriteBytes(path, BmpBuilder(width, height, 8)
                         .Pixels([height](int x, int y) { return static_cast<std::uint32_t>((x + 2 * (height - 1 - y)) % 256); })
                         .Build());
    return path;
}

TEST(CliProfile, AHorizontalLineGivesTheRowsPixels) {
    TempDir dir;
    const std::string image = WriteRamp(dir / "ramp.bmp", 80, 40);
    const RunResult r = Cli({"profile", image, "10,20", "60,20"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (int i = 0; i <= 50; ++i) expected += std::to_string(i) + " " + std::to_string(10 + i + 40) + "\n";
    EXPECT_EQ(r.out, expected);
    // A diagonal, bilinear: the ramp is a plane, so the values are exact.
    const RunResult b = Cli({"profile", image, "0,0", "2,1", "bilinear"});
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.out, "0 0\n1.118 2\n2.236 4\n");
}

TEST(CliProfile, BadPointsAndWords) {
    TempDir dir;
    const std::string image = WriteRamp(dir / "ramp.bmp", 80, 40);
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"profile", image, "10,20"}, 2, "profile takes IMAGE X0,Y0 X1,Y1 [nearest|bilinear]"},
        {{"profile", image, "10;20", "3,4"}, 2, "profile takes IMAGE X0,Y0 X1,Y1 [nearest|bilinear]"},
        {{"profile", image, "-1,20", "3,4"}, 2, "profile takes IMAGE X0,Y0 X1,Y1 [nearest|bilinear]"},
        {{"profile", image, "1,2", "3,4", "cubic"}, 2, "the sampling is nearest or bilinear, not 'cubic'"},
        {{"profile", image, "1,2", "80,4"}, 1, "the point 80,4 is outside"},
        {{"profile", dir / "none.bmp", "1,2", "3,4"}, 1, "The image file is not usable by this program."},
    };
    for (const auto& c : cases) {
        const RunResult r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(CliCrop, EveryKindIsTheCoreCropSavedAndTheSizeIsFollowed) {
    TempDir dir;
    for (const unsigned bits : {1u, 4u, 8u, 24u}) {
        SCOPED_TRACE(bits);
        const std::string in = dir / ("in" + std::to_string(bits) + ".bmp");
        WriteBytes(in, BmpBuilder(53, 31, bits).Pixels(Pattern(bits)).Build());
        const std::string out = dir / "out.bmp";
        const RunResult r = Cli({"apply", in, out, "crop:x=7,y=3,w=33,h=17"});
        ASSERT_EQ(r.status, 0) << r.err;
        DibImage expected;
        ASSERT_TRUE(expected.LoadFromFile(in));
        ASSERT_TRUE(CropImage(expected, {7, 3, 33, 17}));
        const std::string written = dir / "expected.bmp";
        ASSERT_TRUE(WriteImageFile(expected, written));
        EXPECT_EQ(ReadBytes(out), ReadBytes(written));
    }
    // After a crop to 256 x 256 the transforms are offered; before, not.
    const std::string big = WriteRamp(dir / "big.bmp", 300, 270);
    EXPECT_EQ(Cli({"apply", big, dir / "t.bmp", "dft256"}).status, 1);
    const RunResult t = Cli({"apply", big, dir / "t.bmp", "crop:x=1,y=2,w=256,h=256", "dft256"});
    EXPECT_EQ(t.status, 0) << t.err;
    // A rectangle beyond the image writes nothing.
    const RunResult beyond = Cli({"apply", big, dir / "no.bmp", "crop:x=100,y=0,w=256,h=256"});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_NE(beyond.err.find("crop: the rectangle 100,0 256 x 256 is not inside the image of 300 x 270 pixels"),
              std::string::npos)
        << beyond.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "no.bmp"));
}

// Takes the step of row `name` with the tool text `argument` on the
// document as the program's commands do: the row run as one step, its tool
// text kept with it.
void Step(Document& doc, const std::string& name, const std::string& argument) {
    const OperationRow* row = FindOperation(name);
    ASSERT_NE(row, nullptr) << name;
    Params values;
    ASSERT_EQ(ParseArguments(*row, argument, values), "");
    doc.Apply(
        row->stepName,
        [&](DibImage& image) {
            row->run(image, values);
            return true;
        },
        StepCommand{ToolText(*row, values)});
}

TEST(CliStepsAsCommand, TheLineRunByTheShellGivesTheProgramsBytes) {
    TempDir dir;
    std::filesystem::create_directories(dir / "it's a dir");
    const std::string tool = std::filesystem::path(TESSORAL_CLI).parent_path();
    const struct {
        const char* name;
        unsigned bits;
        std::vector<std::pair<std::string, std::string>> steps;
    } cases[] = {
        {"gray $photo.bmp", 8, {{"negate", ""}, {"crop", "x=3,y=5,w=256,h=256"}, {"lowpass", "form=textbook"}, {"dft256", ""}}},
        {"colour `x`.bmp", 24, {{"gray", ""}, {"crop", "x=20,y=1,w=256,h=256"}, {"gamma", "gamma=0.5"}, {"dct8x8", ""}}},
        {"palette.bmp", 4, {{"crop", "x=11,y=13,w=31,h=7"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir / (std::string("it's a dir/") + c.name);
        WriteBytes(in, BmpBuilder(290, 270, c.bits).Pixels(Pattern(c.bits)).Build());
        Document doc(std::size_t{1} << 26);
        ASSERT_TRUE(doc.Open(in, false));
        for (const auto& [name, argument] : c.steps) Step(doc, name, argument);
        // An undone step and one done again stay out and in.
        ASSERT_TRUE(doc.Undo());
        ASSERT_TRUE(doc.Redo());
        std::string problem;
        const std::string line = doc.CommandLine(&problem);
        ASSERT_FALSE(line.empty()) << problem;
        const std::string saved = dir / "saved.bmp";
        ASSERT_EQ(doc.SaveAs(saved, false), SaveOutcome::Written);
        const RunResult r = RunProgram({"sh", "-c", "PATH=" + ShellWord(tool) + ":$PATH; " + line});
        ASSERT_EQ(r.status, 0) << line << "\n" << r.err;
        const std::string stem = in.substr(0, in.rfind('.'));
        EXPECT_EQ(ReadBytes(stem + "-steps.bmp"), ReadBytes(saved)) << line;
    }
}

}  // namespace
}  // namespace tessoral::testing
