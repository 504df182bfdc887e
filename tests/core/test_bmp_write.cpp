// SPDX-License-Identifier: GPL-3.0-or-later
// Writing BMP files: the layout written, reading back what was written, the
// rewrites of gaps and header fields, that a failed write leaves an existing
// target exactly as it was with no temporary file behind, and the targets
// written in place.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>

#include <gtest/gtest.h>

#include "image/DibImage.h"
#include "support/BmpBuilder.h"
#include "support/BmpVariants.h"
#include "support/Child.h"

namespace tessoral {
namespace {

using namespace tessoral::testing;

std::unique_ptr<DibImage> Load(const Bytes& file) {
    auto image = std::make_unique<DibImage>();
    std::string reason;
    EXPECT_TRUE(image->LoadFromMemory(file.data(), file.size(), &reason)) << reason;
    return image;
}

// The file WriteToFile must produce for a held image: file header, then the
// block as held.
Bytes ExpectedFile(const DibImage& image) {
    const std::size_t offset = 14 + image.Header.size() + image.ColourTable.size();
    Bytes f(14, 0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, static_cast<std::uint32_t>(offset + image.Pixels.size()));
    Put32(f, 10, static_cast<std::uint32_t>(offset));
    f.insert(f.end(), image.Header.begin(), image.Header.end());
    f.insert(f.end(), image.ColourTable.begin(), image.ColourTable.end());
    f.insert(f.end(), image.Pixels.data(), image.Pixels.data() + image.Pixels.size());
    return f;
}

class WriteVariant : public ::testing::TestWithParam<ValidVariant> {};

TEST_P(WriteVariant, RoundTrip) {
    const ValidVariant& c = GetParam();
    TempDir dir;
    const auto image = Load(c.file);
    std::string reason;
    ASSERT_TRUE(image->WriteToFile(dir / "out.bmp", &reason)) << reason;
    const Bytes written = ReadBytes(dir / "out.bmp");
    EXPECT_EQ(written, ExpectedFile(*image));

    DibImage back;
    ASSERT_TRUE(back.LoadFromFile(dir / "out.bmp", &reason)) << reason;
    EXPECT_TRUE(ImageSnapshot::Of(back) == ImageSnapshot::Of(*image));
    // Writing what was read back gives the same bytes again.
    ASSERT_TRUE(back.WriteToFile(dir / "again.bmp", &reason)) << reason;
    EXPECT_EQ(ReadBytes(dir / "again.bmp"), written);
    EXPECT_EQ(ListFolder(dir.path()).size(), 2u) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Variants, WriteVariant, ::testing::ValuesIn(ValidVariants()),
                         [](const auto& info) { return info.param.name; });

// What the writer rewrites: no gap before the pixels, the colours-used field
// filled in, the image-size field computed, compressed and top-down files
// written plain and bottom-up.
TEST(WriteRewrites, FieldsAndLayout) {
    struct Case {
        const char* name;
        Bytes file;
        std::uint32_t coloursUsed, imageSize;
        std::int32_t heightField;
    };
    const Case cases[] = {
        {"gap", BmpBuilder(10, 4, 8).Gap(100).Build(), 256, 12 * 4, 4},
        {"colours-used 0", BmpBuilder(4, 4, 8).ColoursUsed(0).Build(), 256, 16, 4},
        {"colours-used 0, 4 bits", BmpBuilder(9, 2, 4).Build(), 16, 16, 2},
        {"colours-used 0, 1 bit", BmpBuilder(9, 2, 1).Build(), 2, 8, 2},
        {"oversized image size", BmpBuilder(6, 3, 8).ImageSizeField(1000000).Build(), 256, 24, 3},
        {"image size 0", BmpBuilder(6, 3, 24).ImageSizeField(0).Build(), 0, 20 * 3, 3},
        {"run-length", BmpBuilder(5, 2, 8).Compression(1).RawData({5, 1, 0, 0, 5, 2, 0, 1}).Build(), 256, 16, 2},
        {"top-down", BmpBuilder(3, 5, 8).TopDown().Build(), 256, 20, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto image = Load(c.file);
        ASSERT_TRUE(image->WriteToFile(dir / "out.bmp"));
        const Bytes f = ReadBytes(dir / "out.bmp");
        const std::uint32_t tableBytes = static_cast<std::uint32_t>(image->ColourTable.size());
        EXPECT_EQ(Get32(f, 10), 14 + 40 + tableBytes);
        EXPECT_EQ(Get32(f, 2), f.size());
        EXPECT_EQ(f.size(), 14 + 40 + tableBytes + c.imageSize);
        EXPECT_EQ(Get32(f, 6), 0u);
        EXPECT_EQ(Get32(f, 14 + 8), static_cast<std::uint32_t>(c.heightField));
        EXPECT_EQ(Get32(f, 14 + 16), 0u);
        EXPECT_EQ(Get32(f, 14 + 20), c.imageSize);
        EXPECT_EQ(Get32(f, 14 + 32), c.coloursUsed);
    }
}

TEST(WriteRewrites, CoreHeaderIsWrittenAsCoreHeader) {
    const Bytes file = BmpBuilder(5, 3, 8).HeaderSize(12).Build();
    TempDir dir;
    ASSERT_TRUE(Load(file)->WriteToFile(dir / "out.bmp"));
    EXPECT_EQ(ReadBytes(dir / "out.bmp"), file);
}

TEST(WriteRewrites, RowsAfterAGapComeRightAfterTheTable) {
    const Bytes file = BmpBuilder(10, 4, 8).Gap(100).Build();
    const Bytes plain = BmpBuilder(10, 4, 8).ColoursUsed(256).Build();
    TempDir dir;
    ASSERT_TRUE(Load(file)->WriteToFile(dir / "out.bmp"));
    EXPECT_EQ(ReadBytes(dir / "out.bmp"), plain);
}

TEST(WriteRewrites, NoImageIsNotWritten) {
    TempDir dir;
    DibImage empty;
    std::string reason;
    EXPECT_FALSE(empty.WriteToFile(dir / "out.bmp", &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(ListFolder(dir.path()).empty());
}

// ------------------------------------------------------------- failures

struct Target {
    TempDir dir;
    std::string path = dir / "target.bmp";
    Bytes original = BmpBuilder(7, 3, 8).ColoursUsed(20).Build();
    Target() { WriteBytes(path, original); }
    void ExpectUnchanged() const {
        EXPECT_EQ(ReadBytes(path), original) << "the target changed";
        EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"target.bmp"}) << "a temporary file was left";
    }
};

TEST(WriteFailure, FolderThatDoesNotExist) {
    TempDir dir;
    const auto image = Load(BmpBuilder(4, 4, 8).Build());
    std::string reason;
    EXPECT_FALSE(image->WriteToFile(dir / "missing/out.bmp", &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(ListFolder(dir.path()).empty());
}

TEST(WriteFailure, TargetIsAFolder) {
    TempDir dir;
    ::mkdir((dir / "out.bmp").c_str(), 0755);
    const auto image = Load(BmpBuilder(4, 4, 8).Build());
    EXPECT_FALSE(image->WriteToFile(dir / "out.bmp"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.bmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"out.bmp"});
}

// Under a file-size limit smaller than the image, the write fails part way
// through; the existing target keeps every byte and the temporary goes.
// The child either ignores the limit's signal (the write then fails with an
// error) or is killed by it; in the second case only a temporary without a
// name is sure to leave nothing, where the file system has them.
TEST(WriteFailure, FileSizeLimitKeepsTarget) {
    for (const bool ignoreSignal : {true, false}) {
        SCOPED_TRACE(ignoreSignal ? "signal ignored" : "signal kills");
        Target t;
        const auto image = Load(BmpBuilder(256, 256, 8).Build());
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::signal(SIGXFSZ, ignoreSignal ? SIG_IGN : SIG_DFL);
            const rlimit limit{4096, 4096};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
            std::string reason;
            const bool ok = image->WriteToFile(t.path, &reason);
            ::_exit(!ok && !reason.empty() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (ignoreSignal) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
            t.ExpectUnchanged();
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
            EXPECT_EQ(ReadBytes(t.path), t.original);
            if (UnnamedFilesIn(t.dir.path())) t.ExpectUnchanged();
        }
    }
}

// Runs `write` as a user without the right to change the target: this
// process when it is not root, else a child that gives up root first.
// Returns whether the write reported failure.
template <typename Fn>
bool RefusedWithoutPrivilege(Fn write) {
    if (::geteuid() != 0) return !write();
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(write() ? 1 : 0);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return false;
    return WEXITSTATUS(status) == 0;
}

TEST(WriteFailure, ReadOnlyTarget) {
    Target t;
    ASSERT_EQ(::chmod(t.dir.path().c_str(), 0777), 0);  // the folder may be written, the file not
    ASSERT_EQ(::chmod(t.path.c_str(), 0444), 0);
    const auto image = Load(BmpBuilder(4, 4, 8).Build());
    EXPECT_TRUE(RefusedWithoutPrivilege([&] { return image->WriteToFile(t.path); }));
    t.ExpectUnchanged();
}

// ----------------------------------------------------- written in place

// Where a new file cannot take the target's place, the target is written in
// place: it keeps its inode, its other names, its owner and its mode. Cases
// marked unprivileged run as `nobody` when the test runs as root.
TEST(WriteInPlace, WhereANewFileCannotReplaceTheTarget) {
    struct Case {
        const char* name;
        bool unprivileged;
        bool needsRoot;  // to own a file that the writer cannot give to a new one
        void (*setUp)(const Target&);
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"writable file in a read-only folder", true, false,
         [](const Target& t) {
             ::chmod(t.path.c_str(), 0666);
             ::chmod(t.dir.path().c_str(), 0555);
         },
         {"target.bmp"}},
        {"file with another hard link", false, false,
         [](const Target& t) { ::link(t.path.c_str(), (t.dir / "other.bmp").c_str()); }, {"other.bmp", "target.bmp"}},
        {"owner that a new file cannot have", true, true,
         [](const Target& t) {
             ::chmod(t.path.c_str(), 0666);
             ::chmod(t.dir.path().c_str(), 0777);
         },
         {"target.bmp"}},
    };
    const Bytes file = BmpBuilder(40, 30, 8).ColoursUsed(256).Build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        Target t;
        c.setUp(t);
        struct stat before {};
        ASSERT_EQ(::stat(t.path.c_str(), &before), 0);
        const auto image = Load(file);
        const int status = InChild(c.unprivileged, [&] { return image->WriteToFile(t.path); });
        ::chmod(t.dir.path().c_str(), 0755);
        EXPECT_TRUE(ExitedWith(status, 0)) << "the write failed";
        EXPECT_EQ(ReadBytes(t.path), file);
        struct stat after {};
        ASSERT_EQ(::stat(t.path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        auto names = ListFolder(t.dir.path());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        if (c.names.size() == 2) {
            EXPECT_EQ(ReadBytes(t.dir / "other.bmp"), file);
        }
    }
}

// A write in place that fails under a file-size limit puts the old bytes
// back, whether the limit's signal is ignored or ends the writer.
TEST(WriteInPlace, AFailedWriteLeavesTheOldBytes) {
    for (const bool hardLink : {true, false}) {
        for (const bool ignoreSignal : {true, false}) {
            SCOPED_TRACE(std::string(hardLink ? "hard link" : "read-only folder") +
                         (ignoreSignal ? ", signal ignored" : ", signal kills"));
            Target t;
            if (hardLink) {
                ASSERT_EQ(::link(t.path.c_str(), (t.dir / "other.bmp").c_str()), 0);
            } else {
                ::chmod(t.path.c_str(), 0666);
                ::chmod(t.dir.path().c_str(), 0555);
            }
            const auto image = Load(BmpBuilder(256, 256, 8).Build());
            const int status = InChild(!hardLink, [&] {
                std::signal(SIGXFSZ, ignoreSignal ? SIG_IGN : SIG_DFL);
                const rlimit limit{4096, 4096};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
                std::string reason;
                return !image->WriteToFile(t.path, &reason) && !reason.empty();
            });
            ::chmod(t.dir.path().c_str(), 0755);
            if (ignoreSignal) {
                EXPECT_TRUE(ExitedWith(status, 0)) << "status " << status;
            } else {
                EXPECT_TRUE(KilledBy(status, SIGXFSZ)) << "status " << status;
            }
            EXPECT_EQ(ReadBytes(t.path), t.original);
            auto names = ListFolder(t.dir.path());
            std::sort(names.begin(), names.end());
            if (hardLink) {
                EXPECT_EQ(ReadBytes(t.dir / "other.bmp"), t.original);
                EXPECT_EQ(names, (std::vector<std::string>{"other.bmp", "target.bmp"}));
            } else {
                EXPECT_EQ(names, std::vector<std::string>{"target.bmp"});
            }
        }
    }
}

// ------------------------------------------------- what a write keeps

TEST(WriteKeeps, PermissionBitsOfAnExistingTarget) {
    for (const mode_t mode : {mode_t{0640}, mode_t{0604}, mode_t{0755}, mode_t{0600}}) {
        SCOPED_TRACE(mode);
        Target t;
        ASSERT_EQ(::chmod(t.path.c_str(), mode), 0);
        const auto image = Load(BmpBuilder(4, 4, 8).Build());
        ASSERT_TRUE(image->WriteToFile(t.path));
        struct stat st {};
        ASSERT_EQ(::stat(t.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(ReadBytes(t.path), BmpBuilder(4, 4, 8).ColoursUsed(256).Build());
    }
}

TEST(WriteKeeps, NewFileGetsTheUmaskBits) {
    TempDir dir;
    const mode_t old = ::umask(027);
    const auto image = Load(BmpBuilder(4, 4, 8).Build());
    const bool ok = image->WriteToFile(dir / "new.bmp");
    ::umask(old);
    ASSERT_TRUE(ok);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(WriteKeeps, SymbolicLinkIsWrittenThrough) {
    Target t;
    ASSERT_EQ(::symlink("target.bmp", (t.dir / "link.bmp").c_str()), 0);
    const Bytes file = BmpBuilder(4, 4, 8).ColoursUsed(256).Build();
    ASSERT_TRUE(Load(file)->WriteToFile(t.dir / "link.bmp"));
    struct stat st {};
    ASSERT_EQ(::lstat((t.dir / "link.bmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadBytes(t.path), file);
    auto names = ListFolder(t.dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link.bmp", "target.bmp"}));
}

// A link to a file that does not exist yet makes that file, as a link to
// an existing file writes it; the link stays a link.
TEST(WriteKeeps, DanglingSymbolicLinkWritesTheFileItNames) {
    const Bytes file = BmpBuilder(4, 4, 8).ColoursUsed(256).Build();
    for (const char* kind : {"relative", "into a subfolder", "absolute", "through another link"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        ::mkdir((dir / "sub").c_str(), 0755);
        const std::string kindName = kind;
        std::string linkText = "named.bmp", named = dir / "named.bmp";
        if (kindName == "into a subfolder") {
            linkText = "sub/named.bmp";
            named = dir / "sub/named.bmp";
        } else if (kindName == "absolute") {
            linkText = named;
        } else if (kindName == "through another link") {
            linkText = "sub/second.bmp";
            ASSERT_EQ(::symlink("../named.bmp", (dir / "sub/second.bmp").c_str()), 0);
        }
        ASSERT_EQ(::symlink(linkText.c_str(), (dir / "link.bmp").c_str()), 0);
        std::string reason;
        ASSERT_TRUE(Load(file)->WriteToFile(dir / "link.bmp", &reason)) << reason;
        EXPECT_EQ(ReadBytes(named), file);
        struct stat st {};
        ASSERT_EQ(::lstat((dir / "link.bmp").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

TEST(WriteKeeps, NameAsLongAsTheFolderAllows) {
    TempDir dir;
    const std::string name = std::string(251, 'n') + ".bmp";  // 255 bytes, no room for a suffix
    const Bytes file = BmpBuilder(4, 4, 8).ColoursUsed(256).Build();
    WriteBytes(dir / name, BmpBuilder(2, 2, 24).Build());
    std::string reason;
    ASSERT_TRUE(Load(file)->WriteToFile(dir / name, &reason)) << reason;
    EXPECT_EQ(ReadBytes(dir / name), file);
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{name});
}

// Root saving someone else's file leaves it theirs.
TEST(WriteKeeps, OwnerOfAnExistingTarget) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    Target t;
    ASSERT_EQ(::chown(t.path.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(Load(BmpBuilder(4, 4, 8).Build())->WriteToFile(t.path));
    struct stat st {};
    ASSERT_EQ(::stat(t.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

TEST(WriteKeeps, OverwriteReplacesALongerFileWhole) {
    Target t;
    WriteBytes(t.path, BmpBuilder(200, 200, 24).Build());
    const Bytes small = BmpBuilder(3, 3, 8).ColoursUsed(256).Build();
    ASSERT_TRUE(Load(small)->WriteToFile(t.path));
    EXPECT_EQ(ReadBytes(t.path), small);
}

}  // namespace
}  // namespace tessoral
