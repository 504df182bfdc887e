// SPDX-License-Identifier: GPL-3.0-or-later
// The course's exercise on noise and edges through the real main window and
// the real rows: salt and pepper noise with a seed, a 3 x 3 mean beside a
// 3 x 3 median, the Sobel magnitude and its threshold, each an undo step
// whose result is the core operation's, and every step undone back to the
// opened bytes.
#include <gtest/gtest.h>

#include <QAction>

#include "operations/Operations.h"
#include "test_shell_support.h"

namespace tessoral::testing {
namespace {

Params Values(const char* name, const char* text) {
    Params values;
    EXPECT_EQ(ParseArguments(*FindOperation(name), text, values), "") << name << ":" << text;
    return values;
}

TEST(SpatialCommands, NoiseMeanMedianSobelAndThresholdAreStepsUndoneExactly) {
    auto d = std::make_unique<WatchingDialogs>();
    WatchingDialogs* dialogs = d.get();
    TSLWindow window(std::move(d));
    window.show();
    TempDir dir;
    const std::string path = dir / "photo.bmp";
    WriteBytes(path, BmpBuilder(61, 47, 8)
                         .Pixels([](int x, int y) { return static_cast<unsigned>((x * 4 + y * 3) % 200 + 20); })
                         .Build());
    window.Doc().FormatWarningShown = true;
    dialogs->Expect(Answer::OpenFile(path));
    ASSERT_TRUE(window.RunCommand(CM_OPEN));
    const auto bytes = [&window] {
        const DibImage& image = window.Doc().DibImage;
        return std::vector<std::uint8_t>(image.Pixels.data(), image.Pixels.data() + image.Pixels.size());
    };
    const std::vector<std::uint8_t> opened = bytes();

    struct Step {
        const char* name;
        const char* values;
        const char* undo;
    };
    const Step steps[] = {
        {"noise", "type=saltpepper,density=0.1,seed=7", "&Undo Add Noise\tAlt-Backspace"},
        {"mean", "size=3", "&Undo Mean\tAlt-Backspace"},
        {"median", "size=3", "&Undo Median\tAlt-Backspace"},
        {"sobel", "", "&Undo Sobel\tAlt-Backspace"},
        {"threshold", "level=100", "&Undo Threshold\tAlt-Backspace"},
    };
    std::vector<std::vector<std::uint8_t>> before;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const OperationRow* row = FindOperation(step.name);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->command, 0);
        before.push_back(bytes());
        // The core's own result on a copy, for the command's to equal.
        DibImage expected;
        ASSERT_TRUE(expected.LoadFromFile(path));
        expected.Pixels.AllocateCopy(before.back().data(), before.back().size());
        const Params values = Values(step.name, step.values);
        row->run(expected, values);
        dialogs->Expect(Answer::ParametersOk({values}));
        ASSERT_TRUE(window.Action(row->command)->isEnabled());
        ASSERT_TRUE(window.RunCommand(row->command));
        EXPECT_EQ(bytes(), std::vector<std::uint8_t>(expected.Pixels.data(), expected.Pixels.data() + expected.Pixels.size()));
        EXPECT_NE(bytes(), before.back()) << "the step changed nothing";
        EXPECT_EQ(window.Action(CM_UNDO)->text().toStdString(), step.undo);
        // The mean is compared with the median from the same noisy image.
        if (std::string(step.name) == "mean") {
            ASSERT_TRUE(window.RunCommand(CM_UNDO));
        }
    }
    for (std::size_t i = before.size(); i-- > 0;) {
        if (i == 1) continue;  // the mean, already undone
        ASSERT_TRUE(window.RunCommand(CM_UNDO));
        EXPECT_EQ(bytes(), before[i]) << "undoing step " << steps[i].name;
    }
    EXPECT_EQ(bytes(), opened);
    EXPECT_FALSE(window.Doc().ImageModified);
}

}  // namespace
}  // namespace tessoral::testing
