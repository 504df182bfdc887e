// SPDX-License-Identifier: GPL-3.0-or-later
// The steps as a command: what the document writes after steps, undo, redo,
// Revert, saves and steps the tool cannot take, and the shell quoting.
#include <gtest/gtest.h>

#include <string>

#include "document/Document.h"
#include "support/BmpBuilder.h"

namespace tessoral::testing {
namespace {

bool Negate(DibImage& image) {
    for (std::size_t i = 0; i < image.Pixels.size(); ++i) image.Pixels.data()[i] ^= 0xFF;
    return true;
}
bool Dim(DibImage& image) {
    image.Pixels.data()[0] = static_cast<std::uint8_t>(image.Pixels.data()[0] / 2 + 1);
    return true;
}

struct Opened {
    TempDir dir;
    Document doc{std::size_t{1} << 24};
    std::string path;
    std::string base;  // the command's start, with the input and output
    explicit Opened(const std::string& name = "in.bmp") {
        path = dir / name;
        WriteBytes(path, BmpBuilder(16, 8, 8).Pixels(Pattern(8)).Build());
        EXPECT_TRUE(doc.Open(path, false));
        const std::string stem = path.substr(0, path.rfind('.'));
        base = "tessoral-cli apply " + path + " " + stem + "-steps.bmp";
    }
    std::string Line() {
        std::string problem;
        const std::string line = doc.CommandLine(&problem);
        return line.empty() ? problem : line;
    }
};

TEST(StepCommands, StepsUndoRedoAndRevert) {
    Opened o;
    EXPECT_EQ(o.Line(), o.base);
    o.doc.Apply("Negate", Negate, StepCommand{"negate"});
    o.doc.Apply("Lowpass", Dim, StepCommand{"lowpass:form=classic"});
    EXPECT_EQ(o.Line(), o.base + " negate lowpass:form=classic");
    ASSERT_TRUE(o.doc.Undo());
    EXPECT_EQ(o.Line(), o.base + " negate");
    ASSERT_TRUE(o.doc.Redo());
    EXPECT_EQ(o.Line(), o.base + " negate lowpass:form=classic");
    ASSERT_TRUE(o.doc.Undo());
    o.doc.Apply("Gamma", Dim, StepCommand{"gamma:gamma=0.5"});
    EXPECT_EQ(o.Line(), o.base + " negate gamma:gamma=0.5");
    // Revert starts again from the file; undoing it brings the steps back.
    ASSERT_TRUE(o.doc.Revert());
    EXPECT_EQ(o.Line(), o.base);
    o.doc.Apply("Negate", Negate, StepCommand{"negate"});
    EXPECT_EQ(o.Line(), o.base + " negate");
    ASSERT_TRUE(o.doc.Undo());
    ASSERT_TRUE(o.doc.Undo());
    EXPECT_EQ(o.Line(), o.base + " negate gamma:gamma=0.5");
    // A step that leaves the bytes as they were is no step.
    o.doc.Apply("Nothing", [](DibImage&) { return true; }, StepCommand{"bitplane:mask=255"});
    EXPECT_EQ(o.Line(), o.base + " negate gamma:gamma=0.5");
}

TEST(StepCommands, AStepFromTheFileStartsTheCommandAgain) {
    Opened o;
    o.doc.Apply("Negate", Negate, StepCommand{"negate"});
    o.doc.Apply("Bitplane Slicing", Dim, StepCommand{"bitplane:mask=128", true});
    EXPECT_EQ(o.Line(), o.base + " bitplane:mask=128");
}

TEST(StepCommands, StepsTheToolCannotTakeAreNamed) {
    Opened o;
    o.doc.Apply("Paint", Dim);
    EXPECT_EQ(o.Line(), std::string(kNoCommandText) + "the step \"Paint\" has no equivalent in tessoral-cli.");
    ASSERT_TRUE(o.doc.Undo());
    EXPECT_EQ(o.Line(), o.base);
    // A reference file whose name the tool would split at its comma.
    o.doc.Apply("Match Histogram", Dim, StepCommand{"match:reference=/tmp/a,b.bmp"});
    EXPECT_EQ(o.Line(), std::string(kNoCommandText) +
                            "tessoral-cli would not read the step \"Match Histogram\" back as "
                            "match:reference=/tmp/a,b.bmp.");
    ASSERT_TRUE(o.doc.Undo());
    o.doc.Apply("Match Histogram", Dim, StepCommand{"match:reference=/tmp/a b.bmp"});
    EXPECT_EQ(o.Line(), o.base + " 'match:reference=/tmp/a b.bmp'");
    ASSERT_TRUE(o.doc.Undo());
    // After a save the command starts from the file as saved; an undo back
    // beyond it cannot be written.
    o.doc.Apply("Negate", Negate, StepCommand{"negate"});
    ASSERT_EQ(o.doc.Save(), SaveOutcome::Written);
    EXPECT_EQ(o.Line(), o.base);
    ASSERT_TRUE(o.doc.Undo());
    EXPECT_EQ(o.Line(), std::string(kNoCommandText) +
                            "\"Undo Negate\" goes back beyond the image the file holds, which the tool cannot do.");
    ASSERT_TRUE(o.doc.Redo());
    EXPECT_EQ(o.Line(), o.base);
}

TEST(StepCommands, WordsAreQuotedForTheShell) {
    EXPECT_EQ(ShellWord("/tmp/a-b_c.bmp"), "/tmp/a-b_c.bmp");
    EXPECT_EQ(ShellWord("crop:x=1,y=2,w=3,h=4"), "crop:x=1,y=2,w=3,h=4");
    EXPECT_EQ(ShellWord("/tmp/my photo.bmp"), "'/tmp/my photo.bmp'");
    EXPECT_EQ(ShellWord("it's $HOME `x` \"q\"; rm"), "'it'\\''s $HOME `x` \"q\"; rm'");
    EXPECT_EQ(ShellWord("-n.bmp"), "./-n.bmp");
    EXPECT_EQ(ShellWord(""), "''");
    Opened o("my 'odd' file.jpg.bmp");
    const std::string stem = o.path.substr(0, o.path.rfind('.'));
    EXPECT_EQ(o.Line(), "tessoral-cli apply " + ShellWord(o.path) + " " + ShellWord(stem + "-steps.bmp"));
}

}  // namespace
}  // namespace tessoral::testing
