// SPDX-License-Identifier: GPL-3.0-or-later
// WriteFileSafely with contents made by the test: each way of writing (an
// unnamed temporary, a named one, in place) on success and on failure, a
// writer killed part way through, and a signal during a write in place.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>

#include "image/SafeWrite.h"
#include "support/BmpBuilder.h"
#include "support/Child.h"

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

}  // namespace
}  // namespace tessoral
