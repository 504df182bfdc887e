// SPDX-License-Identifier: GPL-3.0-or-later
// WriteFileSafely with contents made by the test: each way of writing (an
// unnamed temporary, a named one, in place) on success and on failure, a
// writer killed part way through, and a signal during a write in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include <gtest/gtest.h>

#include "image/SafeWrite.h"
#include "support/BmpBuilder.h"
#include "parallel/Threads.h"
#include "support/Child.h"
#include "support/KillTrial.h"

namespace tessoral {
namespace {

using namespace tessoral::testing;

enum class Way { Unnamed, Named, InPlace };

const char* NameOf(Way w) { return w == Way::Unnamed ? "unnamed" : w == Way::Named ? "named" : "in place"; }

Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + seed) >> 3);
    return b;
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// A target of 3000 bytes, mode 0640, written the given way: the in-place
// target has a second name, which makes WriteFileSafely write in place.
struct Target {
    TempDir dir;
    std::string path = dir / "target.bmp";
    Bytes original = Pattern(3000, 7);
    Way way;
    bool exists;

    explicit Target(Way w, bool existing = true) : way(w), exists(existing) {
        if (!exists) return;
        WriteBytes(path, original);
        ::chmod(path.c_str(), 0640);
        if (way == Way::InPlace) ::link(path.c_str(), (dir / "other.bmp").c_str());
    }
    // Whether this machine's file system can take the way.
    bool Possible() const { return way != Way::Unnamed || UnnamedFilesIn(dir.path()); }
    SafeWriteOptions Options() const {
        SafeWriteOptions o;
        o.unnamedTemporary = way != Way::Named;
        return o;
    }
    std::vector<std::string> Names() const {
        auto names = ListFolder(dir.path());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> NamesBefore() const {
        if (!exists) return {};
        if (way == Way::InPlace) return {"other.bmp", "target.bmp"};
        return {"target.bmp"};
    }
    ino_t Inode() const {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_ino;
    }
    void ExpectUnchanged() const {
        EXPECT_EQ(Names(), NamesBefore()) << "a temporary file was left, or a name lost";
        if (!exists) return;
        EXPECT_EQ(ReadBytes(path), original) << "the target changed";
        if (way == Way::InPlace) {
            EXPECT_EQ(ReadBytes(dir / "other.bmp"), original);
        }
    }
};

TEST(SafeWrite, EachWayWritesEveryByteAndKeepsTheMode) {
    for (const Way way : {Way::Unnamed, Way::Named, Way::InPlace}) {
        for (const std::size_t size : {std::size_t{5000}, std::size_t{1000}, std::size_t{0}}) {
            SCOPED_TRACE(std::string(NameOf(way)) + ", " + std::to_string(size) + " bytes");
            Target t(way);
            if (!t.Possible()) continue;
            const ino_t before = t.Inode();
            const Bytes next = Pattern(size, 99);
            std::string reason;
            ASSERT_TRUE(WriteFileSafely(
                t.path, [&](int fd) { return WriteAll(fd, next.data(), next.size()); }, &reason, t.Options()))
                << reason;
            EXPECT_EQ(ReadBytes(t.path), next);
            struct stat st {};
            ASSERT_EQ(::stat(t.path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_EQ(t.Names(), t.NamesBefore());
            if (way == Way::InPlace) {
                EXPECT_EQ(st.st_ino, before);
                EXPECT_EQ(st.st_nlink, 2u);
                EXPECT_EQ(ReadBytes(t.dir / "other.bmp"), next);
            } else {
                EXPECT_NE(st.st_ino, before) << "a new file was meant to replace the old";
            }
        }
    }
}

// The contents fail part way, after more bytes than the old file held: the
// target is as it was, the reason says why, nothing is left beside it.
TEST(SafeWrite, FailedContentsLeaveTheTargetAsItWas) {
    for (const Way way : {Way::Unnamed, Way::Named, Way::InPlace}) {
        for (const bool existing : {true, false}) {
            if (way == Way::InPlace && !existing) continue;
            SCOPED_TRACE(std::string(NameOf(way)) + (existing ? "" : ", new file"));
            Target t(way, existing);
            if (!t.Possible()) continue;
            const Bytes partial = Pattern(4000, 3);
            std::string reason;
            EXPECT_FALSE(WriteFileSafely(
                t.path,
                [&](int fd) {
                    if (!WriteAll(fd, partial.data(), partial.size())) return false;
                    errno = ENOSPC;
                    return false;
                },
                &reason, t.Options()));
            EXPECT_EQ(reason, "cannot write the file: No space left on device");
            t.ExpectUnchanged();
            if (existing) {
                struct stat st {};
                ASSERT_EQ(::stat(t.path.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0640u);
            }
        }
    }
}

// A writer killed while it writes leaves the target as it was and no
// temporary file: an unnamed temporary has nothing to leave, whatever the
// signal; a named one is removed on any signal that can be caught.
TEST(SafeWrite, AWriterKilledPartWayLeavesNoTemporary) {
    struct Case {
        Way way;
        int sig;
        bool existing;
    };
    const Case cases[] = {
        {Way::Unnamed, SIGTERM, true}, {Way::Unnamed, SIGINT, true}, {Way::Unnamed, SIGHUP, true},
        {Way::Unnamed, SIGKILL, true}, {Way::Unnamed, SIGKILL, false}, {Way::Named, SIGTERM, true},
        {Way::Named, SIGINT, true},    {Way::Named, SIGHUP, true},    {Way::Named, SIGUSR1, true},
        {Way::Named, SIGTERM, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.way)) + ", " + strsignal(c.sig) + (c.existing ? "" : ", new file"));
        Target t(c.way, c.existing);
        if (!t.Possible()) continue;
        const Bytes chunk = Pattern(1 << 20, 5);
        Beacon started;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            WriteFileSafely(
                t.path,
                [&](int fd) {
                    if (!WriteAll(fd, chunk.data(), chunk.size())) return false;
                    started.Send();
                    for (;;) ::pause();
                },
                nullptr, t.Options());
            ::_exit(0);
        }
        const bool got = started.Wait(10000);
        ::kill(pid, got ? c.sig : SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(got) << "the writer never started";
        EXPECT_TRUE(KilledBy(status, c.sig)) << "status " << status;
        t.ExpectUnchanged();
    }
}

// A catchable signal that arrives while the target is written in place
// waits until the write is complete, so that the file is never half new.
TEST(SafeWrite, ASignalDuringAWriteInPlaceWaitsForItsEnd) {
    Target t(Way::InPlace);
    const Bytes next = Pattern(8000, 11);
    Beacon half, go;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const bool ok = WriteFileSafely(t.path, [&](int fd) {
            if (!WriteAll(fd, next.data(), next.size() / 2)) return false;
            half.Send();
            if (!go.Wait(10000)) return false;
            return WriteAll(fd, next.data() + next.size() / 2, next.size() - next.size() / 2);
        });
        ::_exit(ok ? 0 : 1);
    }
    const bool got = half.Wait(10000);
    ::kill(pid, got ? SIGTERM : SIGKILL);
    go.Send();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(got) << "the writer never started";
    EXPECT_TRUE(KilledBy(status, SIGTERM)) << "status " << status;
    EXPECT_EQ(ReadBytes(t.path), next);
    EXPECT_EQ(ReadBytes(t.dir / "other.bmp"), next);
}

// ------------------------------------------- the copy of the old bytes

// While a file is written in place, a durable copy of its old bytes is
// beside it; it goes once the new bytes are out, also when the write fails
// and the old bytes are put back, and a copy left by an earlier save that
// did not finish is replaced.
TEST(SafeWriteCopy, HoldsTheOldBytesWhileTheFileIsWrittenInPlace) {
    for (const bool stale : {false, true}) {
        for (const bool fails : {false, true}) {
            SCOPED_TRACE(std::string(stale ? "a stale copy beside it" : "no copy before") + (fails ? ", failing" : ""));
            Target t(Way::InPlace);
            const std::string copy = InPlaceBackupPlaces(t.path).front();
            EXPECT_EQ(copy, t.dir / ".target.bmp.tessoral-backup");
            if (stale) WriteBytes(copy, Pattern(123, 1));
            const Bytes next = Pattern(6000, 21);
            Bytes seen;
            std::string reason;
            const bool ok = WriteFileSafely(
                t.path,
                [&](int fd) {
                    if (!WriteAll(fd, next.data(), next.size() / 2)) return false;
                    seen = Exists(copy) ? ReadBytes(copy) : Bytes{};
                    if (fails) {
                        errno = ENOSPC;
                        return false;
                    }
                    return WriteAll(fd, next.data() + next.size() / 2, next.size() - next.size() / 2);
                },
                &reason);
            EXPECT_EQ(ok, !fails) << reason;
            EXPECT_EQ(seen, t.original) << "the copy does not hold the old bytes during the write";
            EXPECT_FALSE(Exists(copy)) << "the copy was left behind";
            EXPECT_EQ(ReadBytes(t.path), fails ? t.original : next);
        }
    }
    // A whole new file put in place of the target also ends a stale copy.
    Target t(Way::Named);
    const std::string copy = InPlaceBackupPlaces(t.path).front();
    WriteBytes(copy, Pattern(123, 1));
    const Bytes next = Pattern(100, 2);
    ASSERT_TRUE(WriteFileSafely(t.path, [&](int fd) { return WriteAll(fd, next.data(), next.size()); }));
    EXPECT_FALSE(Exists(copy));
}

// Where the folder cannot be written, the copy goes to the user's state
// folder.
TEST(SafeWriteCopy, GoesToTheStateFolderWhenTheFolderIsReadOnly) {
    Target t(Way::Named);
    TempDir state;
    ::chmod(t.path.c_str(), 0666);
    ::chmod(t.dir.path().c_str(), 0555);
    ::chmod(state.path().c_str(), 0777);
    const Bytes next = Pattern(5000, 8);
    const int status = InChild(true, [&] {
        ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        const std::vector<std::string> places = InPlaceBackupPlaces(t.path);
        if (places.size() < 2 || places[1].rfind(state.path() + "/tessoral/backups/", 0) != 0) return false;
        bool held = false;
        const bool ok = WriteFileSafely(t.path, [&](int fd) {
            held = Exists(places[1]) && ReadBytes(places[1]) == t.original;
            return WriteAll(fd, next.data(), next.size());
        });
        return ok && held && !Exists(places[1]);
    });
    ::chmod(t.dir.path().c_str(), 0755);
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << status;
    EXPECT_EQ(ReadBytes(t.path), next);
}

// The writer of the trial below, run only when it starts this program with
// it: a fresh process, so that the pool starts its workers anew, at the
// default thread count.
TEST(SafeWriteKill, DISABLED_Writer) {
    const char* target = std::getenv("TESSORAL_KILL_TARGET");
    ASSERT_NE(target, nullptr);
    const Bytes next = Pattern((4 << 20) + 77, 9);
    // The workers exist, as they do after any operation.
    threads::RunTasks(threads::Available(), threads::Available(), [](void*, int) {}, nullptr);
    ASSERT_TRUE(WriteFileSafely(target, [&](int fd) {
        for (std::size_t at = 0; at < next.size(); at += 1 << 16) {
            if (!WriteAll(fd, next.data() + at, std::min<std::size_t>(1 << 16, next.size() - at))) return false;
        }
        return true;
    }));
    WriteBytes(std::string(target) + ".done", Bytes{1});
    for (;;) ::pause();
}

// Kills at random moments of a large write in place, while the pool's
// workers are up at the default thread count: SIGTERM always waits for the
// write's end; after SIGKILL the target is old or new, or the copy holds
// the old bytes.
TEST(SafeWriteKill, AtRandomMomentsLeavesTheOldOrTheNewFile) {
    TempDir dir;
    const std::string target = dir / "target.bmp", other = dir / "other.bmp", done = target + ".done";
    const Bytes oldBytes = Pattern(3 << 20, 4), newBytes = Pattern((4 << 20) + 77, 9);
    const std::string copy = InPlaceBackupPlaces(target).front();
    const auto prepare = [&] {
        for (const std::string& f : {target, other, done, copy}) ::unlink(f.c_str());
        WriteBytes(target, oldBytes);
        ::link(target.c_str(), other.c_str());
    };
    const auto ended = [](pid_t pid) {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    };
    // Ready once the copy holds the old bytes: the write in place begins.
    const auto start = [&]() -> pid_t {
        ::setenv("TESSORAL_KILL_TARGET", target.c_str(), 1);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execl("/proc/self/exe", "core_tests", "--gtest_also_run_disabled_tests",
                    "--gtest_filter=SafeWriteKill.DISABLED_Writer", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto begun = std::chrono::steady_clock::now();
        while (pid > 0 && !CopyHolds(copy, oldBytes.size()) && !Exists(done) && !ended(pid) &&
               std::chrono::steady_clock::now() - begun < std::chrono::seconds(60))
            ::usleep(20);
        return pid;
    };
    prepare();
    const pid_t alone = start();
    ASSERT_GT(alone, 0);
    const auto begun = std::chrono::steady_clock::now();
    while (!Exists(done) && !ended(alone) && std::chrono::steady_clock::now() - begun < std::chrono::seconds(60))
        ::usleep(20);
    const long span = MicrosecondsSince(begun) * 6 / 5;
    KillAfter(alone, 0, SIGKILL);
    ASSERT_TRUE(Exists(done)) << "an undisturbed write did not finish";
    ASSERT_EQ(ReadBytes(target), newBytes);
    EXPECT_FALSE(Exists(copy));
    for (const int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        const KillTally tally = RunKillTrial(sig, KillTrials(12), span, target, oldBytes, newBytes, prepare, start);
        std::printf("%s: %s\n", strsignal(sig), tally.Text().c_str());
        EXPECT_EQ(tally.lost, 0) << tally.Text();
        EXPECT_EQ(tally.wrongStatus, 0) << tally.Text();
        if (sig == SIGTERM) {
            EXPECT_EQ(tally.recovered, 0) << tally.Text();
        }
    }
}

}  // namespace
}  // namespace tessoral
