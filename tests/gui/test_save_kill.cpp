// SPDX-License-Identifier: GPL-3.0-or-later
// The program killed at random moments of a Save onto a file with a second
// name (written in place), at the default thread count, with Qt's own
// threads and the pool's workers up: the file is left old or new, or after
// SIGKILL its old bytes are in the copy beside it. Each writer is this test
// program run again as the program: a main window that opens the file,
// changes it and saves it.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ScriptedDialogs.h"
#include "app/TSLWindow.h"
#include "parallel/Threads.h"
#include "support/BmpBuilder.h"
#include "support/KillTrial.h"
#include "support/Process.h"

namespace tessoral::testing {
namespace {

// The writer: run only when the trial below starts this program with it.
TEST(ProgramKill, DISABLED_Saver) {
    const char* path = std::getenv("TESSORAL_SAVER_FILE");
    ASSERT_NE(path, nullptr);
    ScriptedWindow w;
    w.dialogs->Expect(Answer::OpenFile(path));
    ASSERT_TRUE(w->RunCommand(CM_OPEN));
    ASSERT_TRUE(w->RunCommand(CM_NEGATE));
    ASSERT_TRUE(w->RunCommand(CM_SAVE));
    WriteBytes(std::string(path) + ".saved", Bytes{1});
    for (;;) ::pause();
}

TEST(ProgramKill, DuringASaveInPlaceLeavesTheOldOrTheNewFile) {
    TempDir dir;
    const std::string target = dir / "target.bmp", other = dir / "other.bmp", saved = target + ".saved";
    const Bytes oldBytes =
        BmpBuilder(2048, 1536, 8).Pixels([](int x, int y) { return (x * 5 + y) & 0xFF; }).Build();
    Bytes newBytes;  // what an undisturbed save writes

    const std::string copy = InPlaceBackupPlaces(target).front();
    // (The copy a SIGKILL left goes too, so that the next writer's copy
    // tells when it is ready.)
    const auto prepare = [&] {
        ::unlink(copy.c_str());
        for (const std::string& f : {target, other, saved}) ::unlink(f.c_str());
        WriteBytes(target, oldBytes);
        ::link(target.c_str(), other.c_str());
    };
    const auto ended = [](pid_t pid) {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    };
    // Ready once the copy of the old bytes is there: the write in place has
    // begun.
    const auto start = [&]() -> pid_t {
        ::setenv("TESSORAL_SAVER_FILE", target.c_str(), 1);
        const pid_t pid = Spawn({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                 "--gtest_filter=ProgramKill.DISABLED_Saver"},
                                "/dev/null", dir / "out", dir / "err");
        const auto begun = std::chrono::steady_clock::now();
        while (pid > 0 && !CopyHolds(copy, oldBytes.size()) && !Exists(saved) && !ended(pid) &&
               std::chrono::steady_clock::now() - begun < std::chrono::seconds(60))
            ::usleep(20);
        return pid;
    };
    prepare();
    const pid_t alone = start();
    ASSERT_GT(alone, 0);
    const auto begun = std::chrono::steady_clock::now();
    while (!Exists(saved) && !ended(alone) && std::chrono::steady_clock::now() - begun < std::chrono::seconds(60))
        ::usleep(20);
    const long span = MicrosecondsSince(begun) * 6 / 5;
    KillAfter(alone, 0, SIGKILL);
    std::printf("an undisturbed save: %ld us from the copy\n", span * 5 / 6);
    ASSERT_TRUE(Exists(saved)) << "the program did not save";
    newBytes = ReadBytes(target);
    ASSERT_EQ(newBytes.size(), oldBytes.size());
    ASSERT_NE(newBytes, oldBytes);
    EXPECT_EQ(newBytes[newBytes.size() - 1], 255 - oldBytes[oldBytes.size() - 1]) << "the last pixel is not negated";
    EXPECT_FALSE(Exists(copy));

    for (const int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        const KillTally tally = RunKillTrial(sig, KillTrials(8), span, target, oldBytes, newBytes, prepare, start);
        std::printf("%s: %s\n", strsignal(sig), tally.Text().c_str());
        EXPECT_EQ(tally.lost, 0) << tally.Text();
        EXPECT_EQ(tally.wrongStatus, 0) << tally.Text();
        if (sig == SIGTERM) {
            EXPECT_EQ(tally.recovered, 0) << tally.Text();
        }
    }
}

}  // namespace
}  // namespace tessoral::testing
