// SPDX-License-Identifier: GPL-3.0-or-later
// The tool killed at random moments of `apply` onto a file with a second
// name, which is written in place, at the default thread count: the file is
// left old or new, or after SIGKILL its old bytes are in the copy beside it.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/BmpBuilder.h"
#include "support/KillTrial.h"
#include "support/Process.h"

namespace tessoral {
namespace {

using namespace tessoral::testing;

TEST(CliKill, DuringAnApplyInPlaceLeavesTheOldOrTheNewFile) {
    TempDir dir;
    const std::string input = dir / "in.bmp", target = dir / "target.bmp", other = dir / "other.bmp";
    const Bytes source = BmpBuilder(2048, 1536, 8).Pixels([](int x, int y) { return (x * 7 + y * 3) & 0xFF; }).Build();
    WriteBytes(input, source);
    const Bytes oldBytes = BmpBuilder(640, 480, 8).Build();
    const RunResult plain = RunProgram({TESSORAL_CLI, "apply", input, dir / "expected.bmp", "negate", "lowpass"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Bytes newBytes = ReadBytes(dir / "expected.bmp");
    ASSERT_NE(newBytes, oldBytes);

    const std::string copy = InPlaceBackupPlaces(target).front();
    // (The copy a SIGKILL left goes too, so that the next writer's copy
    // tells when it is ready.)
    const auto prepare = [&] {
        ::unlink(copy.c_str());
        ::unlink(target.c_str());
        ::unlink(other.c_str());
        WriteBytes(target, oldBytes);
        ::link(target.c_str(), other.c_str());
    };
    // Ready once the copy of the old bytes is there, that is once the write
    // in place has begun (or the tool has ended).
    const auto ended = [](pid_t pid) {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    };
    const auto start = [&]() -> pid_t {
        const pid_t pid = Spawn({TESSORAL_CLI, "apply", input, target, "negate", "lowpass"}, "/dev/null", dir / "out",
                                dir / "err");
        const auto begun = std::chrono::steady_clock::now();
        while (pid > 0 && !CopyHolds(copy, oldBytes.size()) && !ended(pid) &&
               std::chrono::steady_clock::now() - begun < std::chrono::seconds(60))
            ::usleep(20);
        return pid;
    };
    // How long the write takes when left alone bounds the kills.
    prepare();
    const pid_t alone = start();
    ASSERT_GT(alone, 0);
    const auto begun = std::chrono::steady_clock::now();
    while (!ended(alone) && std::chrono::steady_clock::now() - begun < std::chrono::seconds(60)) ::usleep(20);
    const long span = MicrosecondsSince(begun) * 6 / 5;
    ASSERT_EQ(KillAfter(alone, 0, SIGKILL), 0);
    ASSERT_EQ(ReadBytes(target), newBytes);

    for (const int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        const KillTally tally = RunKillTrial(sig, KillTrials(12), span, target, oldBytes, newBytes, prepare, start);
        std::printf("%s: %s\n", strsignal(sig), tally.Text().c_str());
        EXPECT_EQ(tally.lost, 0) << tally.Text();
        if (sig == SIGTERM) {
            EXPECT_EQ(tally.recovered, 0) << tally.Text();
        }
    }
}

}  // namespace
}  // namespace tessoral
