// SPDX-License-Identifier: GPL-3.0-or-later
// tessoral-cli with pixel values as text: a .csv file in, an operation, a
// .csv file out; a file that is not such text is refused with its reason,
// exit status 1 and no output left behind; a refused save keeps the file
// on disk as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/BmpBuilder.h"
#include "support/Process.h"

namespace tessoral {
namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CliCsv, AnEditedTableRunsThroughAnOperationAndBack) {
    testing::TempDir dir;
    WriteText(dir / "in.csv", "0,10,20\r\n30,40,50\r\n");
    const testing::RunResult run =
        testing::RunProgram({TESSORAL_CLI, "apply", dir / "in.csv", dir / "out.csv", "negate", "rotate:90"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(dir / "out.csv"), "225,255\n215,245\n205,235\n");
    // Standard input has no name: the text is known by its first digit.
    const testing::RunResult piped =
        testing::RunProgram({TESSORAL_CLI, "apply", "-", dir / "copy.csv"}, "5,6\n7,8\n");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(ReadText(dir / "copy.csv"), "5,6\n7,8\n");
}

TEST(CliCsv, RefusesARaggedTableAndWritesNothing) {
    testing::TempDir dir;
    WriteText(dir / "in.csv", "1,2,3\n4,5\n");
    WriteText(dir / "out.csv", "kept");
    const testing::RunResult run = testing::RunProgram({TESSORAL_CLI, "apply", dir / "in.csv", dir / "out.csv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tessoral-cli: " + (dir / "in.csv") +
                           ": The image file is not usable by this program. (line 2 has 2 values where line 1 "
                           "has 3)\n");
    EXPECT_EQ(ReadText(dir / "out.csv"), "kept");
}

}  // namespace
}  // namespace tessoral
