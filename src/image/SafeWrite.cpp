// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a file through an unnamed (or, failing that, named) temporary file
// renamed over the target, or in place with the old bytes held for undoing.
#include "image/SafeWrite.h"

#include "parallel/Signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace tessoral {
namespace {

bool Fail(std::string* reason, const char* what, int error) {
    if (reason != nullptr) *reason = std::string(what) + ": " + std::strerror(error != 0 ? error : EIO);
    return false;
}

// Holds the ending signals back in the calling thread for its lifetime;
// they arrive when it ends.
class SignalHold {
public:
    SignalHold() {
        const sigset_t set = EndingSignalSet();
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalHold() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t old_{};
};

// One write at a time changes the actions of the ending signals.
std::mutex gSignalUse;

volatile sig_atomic_t gDeferred = 0;  // an ending signal that arrived during a ProcessSignalHold
void DeferSignal(int sig) { gDeferred = sig; }

// Holds the ending signals back for the whole process for its lifetime:
// blocked in the calling thread, and caught and kept for later in any other
// thread that lets them in (the pool's workers block them; threads of
// libraries may not). Only signals whose action is the default one are
// kept back: an ignored signal stays ignored and a handler of the
// program's own stays in charge. When the hold ends, a signal kept back is
// sent to the process again with the action it had before.
class ProcessSignalHold {
public:
    ProcessSignalHold() : lock_(gSignalUse) {
        gDeferred = 0;
        struct sigaction ours {};
        ours.sa_handler = DeferSignal;
        ours.sa_mask = EndingSignalSet();
        ours.sa_flags = SA_RESTART;
        for (const int s : kEndingSignals) {
            replaced_[s] = false;
            struct sigaction current {};
            if (::sigaction(s, nullptr, &current) != 0) continue;
            if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
            if (::sigaction(s, &ours, &previous_[s]) == 0) replaced_[s] = true;
        }
    }
    ~ProcessSignalHold() {
        for (const int s : kEndingSignals) {
            if (replaced_[s]) ::sigaction(s, &previous_[s], nullptr);
        }
        const int kept = gDeferred;
        gDeferred = 0;
        if (kept != 0) ::kill(::getpid(), kept);
    }
    ProcessSignalHold(const ProcessSignalHold&) = delete;
    ProcessSignalHold& operator=(const ProcessSignalHold&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
    SignalHold thisThread_;  // after the lock: released before it
    struct sigaction previous_[NSIG] {};
    bool replaced_[NSIG] {};
};

bool Sync(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// A folder that cannot hold its entries durably (or was opened only as a
// path) has nothing to flush.
bool SyncFolder(int dirFd) { return Sync(dirFd) || errno == EINVAL || errno == EBADF || errno == EROFS; }

bool Close(int fd) { return ::close(fd) == 0 || errno == EINTR; }

// ------------------------------------------------ the target, resolved

struct Target {
    std::string path;  // the file itself, every symbolic link followed
    std::string folder;
    std::string name;
    bool exists = false;
    struct stat st {};
};

bool Resolve(const std::string& given, Target& t, std::string* reason) {
    std::string p = given;
    for (int hops = 0;; ++hops) {
        struct stat ls {};
        if (::lstat(p.c_str(), &ls) != 0) {
            if (errno != ENOENT) return Fail(reason, "cannot write the file", errno);
            t.exists = false;
            break;
        }
        if (!S_ISLNK(ls.st_mode)) {
            t.exists = true;
            t.st = ls;
            break;
        }
        if (hops == 40) return Fail(reason, "cannot write the file", ELOOP);
        std::string link(static_cast<std::size_t>(ls.st_size > 0 ? ls.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n < 0) return Fail(reason, "cannot write the file", errno);
        if (n == 0) return Fail(reason, "cannot write the file", ENOENT);
        link.resize(static_cast<std::size_t>(n));
        if (link.front() != '/') {
            const std::size_t slash = p.rfind('/');
            if (slash != std::string::npos) link.insert(0, p, 0, slash + 1);
        }
        p = link;
    }
    const std::size_t slash = p.rfind('/');
    t.path = p;
    t.folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : p.substr(0, slash);
    t.name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (t.exists && !S_ISREG(t.st.st_mode)) {
        if (reason != nullptr) *reason = "the target is not a regular file";
        return false;
    }
    if (t.name.empty()) return Fail(reason, "cannot write the file", EISDIR);
    return true;
}

mode_t CurrentUmask() {
    static std::mutex m;
    const std::lock_guard<std::mutex> lock(m);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// FNV-1a of a path: a short, fixed name for it.
std::uint64_t PathHash(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

std::string BackupName(const std::string& name);

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + path : path;
}

// A name for a temporary beside the target: the target's name with a
// random suffix, or a short name of its own where that would be too long.
std::string TemporaryName(const std::string& name, bool shortForm) {
    static std::atomic<unsigned> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long x = static_cast<unsigned long long>(now.tv_nsec) ^
                           (static_cast<unsigned long long>(::getpid()) << 32) ^
                           (static_cast<unsigned long long>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull);
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(6, 'x');
    for (char& c : suffix) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        c = kDigits[(x >> 33) % 62];
    }
    return (shortForm ? std::string(".tessoral-") : name + ".") + suffix;
}

// ------------------------------- removing a named temporary on a signal

volatile sig_atomic_t gNamedActive = 0;
int gNamedFolder = -1;
char gNamedName[NAME_MAX + 1];
struct sigaction gPrevious[NSIG];
bool gReplaced[NSIG];

void RemoveNamedAndEnd(int sig) {
    const int saved = errno;
    if (gNamedActive != 0) {
        ::unlinkat(gNamedFolder, gNamedName, 0);
        gNamedActive = 0;
    }
    ::sigaction(sig, &gPrevious[sig], nullptr);
    errno = saved;
    ::raise(sig);  // delivered, with the previous (default) action, on return
}

// While it lives, a named temporary it has created is removed when an
// ending signal with the default action arrives.
class NamedTemporary {
public:
    explicit NamedTemporary(int folder) : lock_(gSignalUse), folder_(folder) {
        struct sigaction ours {};
        ours.sa_handler = RemoveNamedAndEnd;
        ours.sa_mask = EndingSignalSet();
        for (const int s : kEndingSignals) {
            gReplaced[s] = false;
            struct sigaction current {};
            if (::sigaction(s, nullptr, &current) != 0) continue;
            if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
            if (::sigaction(s, &ours, &gPrevious[s]) == 0) gReplaced[s] = true;
        }
    }
    ~NamedTemporary() {
        const SignalHold hold;
        if (gNamedActive != 0) {
            ::unlinkat(folder_, gNamedName, 0);
            gNamedActive = 0;
        }
        for (const int s : kEndingSignals) {
            if (gReplaced[s]) ::sigaction(s, &gPrevious[s], nullptr);
        }
    }
    NamedTemporary(const NamedTemporary&) = delete;
    NamedTemporary& operator=(const NamedTemporary&) = delete;

    // Creates the file; returns its descriptor or -1 with errno set.
    int Create(const std::string& name, mode_t mode) {
        bool shortForm = false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string temp = TemporaryName(name, shortForm);
            const SignalHold hold;  // no signal between creating and registering
            const int fd = ::openat(folder_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0) {
                std::memcpy(gNamedName, temp.c_str(), temp.size() + 1);
                gNamedFolder = folder_;
                gNamedActive = 1;
                return fd;
            }
            if (errno == ENAMETOOLONG && !shortForm) {
                shortForm = true;
                continue;
            }
            if (errno != EEXIST) return -1;
        }
        errno = EEXIST;
        return -1;
    }
    // Renames the temporary over `name`; it is no longer removed after that.
    bool RenameOver(const std::string& name) {
        const SignalHold hold;
        if (::renameat(folder_, gNamedName, folder_, name.c_str()) != 0) return false;
        gNamedActive = 0;
        return true;
    }

private:
    std::unique_lock<std::mutex> lock_;
    int folder_;
};

// ------------------------------------------------------- the three ways

enum class Outcome { Done, Failed, InPlace, Named };

// An unnamed file gets its first name; 0 or an errno value.
int LinkUnnamed(int fd, int folder, const std::string& name) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    // Without /proc, only a process allowed to open files by handle can.
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

// Gives the new file the target's owner and group, where they differ.
// False when that is not allowed.
bool KeepOwner(int fd, const Target& t) {
    if (!t.exists) return true;
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    if (now.st_uid == t.st.st_uid && now.st_gid == t.st.st_gid) return true;
    return ::fchown(fd, t.st.st_uid, t.st.st_gid) == 0;
}

// Writes, sets the mode and flushes a new file.
bool Fill(int fd, const FileContents& contents, mode_t mode, int& error) {
    if (contents(fd) && ::fchmod(fd, mode) == 0 && Sync(fd)) return true;
    error = errno;
    return false;
}

Outcome ThroughUnnamed(const Target& t, int folder, const FileContents& contents, mode_t mode,
                       std::string* reason) {
    const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Outcome::Named;
        if ((errno == EACCES || errno == EPERM) && t.exists) return Outcome::InPlace;
        Fail(reason, "cannot create the file", errno);
        return Outcome::Failed;
    }
    if (!KeepOwner(fd, t)) {
        Close(fd);
        return Outcome::InPlace;
    }
    int error = 0;
    if (!Fill(fd, contents, mode, error)) {
        Close(fd);
        Fail(reason, "cannot write the file", error);
        return Outcome::Failed;
    }
    // A new name is taken at once; an existing one through a complete
    // temporary renamed over it, with the ending signals held back so that
    // nothing catchable can leave the temporary's name behind.
    int linked = t.exists ? EEXIST : LinkUnnamed(fd, folder, t.name);
    if (linked == EEXIST) {
        const ProcessSignalHold hold;
        bool shortForm = false;
        std::string temp;
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp = TemporaryName(t.name, shortForm);
            linked = LinkUnnamed(fd, folder, temp);
            if (linked == ENAMETOOLONG && !shortForm) {
                shortForm = true;
                continue;
            }
            if (linked != EEXIST) break;
        }
        if (linked == 0 && ::renameat(folder, temp.c_str(), folder, t.name.c_str()) != 0) {
            linked = errno;
            ::unlinkat(folder, temp.c_str(), 0);
        }
    }
    Close(fd);
    if (linked == ENOENT || linked == EPERM) return Outcome::Named;  // unnamed files cannot be linked here
    if (linked != 0) {
        Fail(reason, "cannot write the file", linked);
        return Outcome::Failed;
    }
    return Outcome::Done;
}

Outcome ThroughNamed(const Target& t, int folder, const FileContents& contents, mode_t mode,
                     std::string* reason) {
    NamedTemporary temp(folder);
    const int fd = temp.Create(t.name, 0600);
    if (fd < 0) {
        if ((errno == EACCES || errno == EPERM) && t.exists) return Outcome::InPlace;
        Fail(reason, "cannot create the file", errno);
        return Outcome::Failed;
    }
    if (!KeepOwner(fd, t)) {
        Close(fd);
        return Outcome::InPlace;
    }
    int error = 0;
    bool ok = Fill(fd, contents, mode, error);
    if (!Close(fd) && ok) {
        ok = false;
        error = errno;
    }
    if (ok && !temp.RenameOver(t.name)) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        Fail(reason, "cannot write the file", error);
        return Outcome::Failed;
    }
    return Outcome::Done;
}

bool ReadAll(int fd, std::uint8_t* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

bool WriteAllAt(int fd, const std::uint8_t* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd, p + done, n - done, static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// ------------------------------------------- the copy of the old bytes

// The copy's name beside a file called `name`: ".NAME.tessoral-backup", or
// a name of fixed length where that would be too long.
std::string BackupName(const std::string& name) {
    std::string full = "." + name + ".tessoral-backup";
    if (full.size() <= NAME_MAX) return full;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(PathHash(name)));
    return std::string(".tessoral-backup-") + hex;
}

// Makes every missing folder of `path` (absolute), 0700.
bool MakeFolders(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The old bytes of a file written in place, in a file of their own that is
// durable, with its name, before the first old byte is overwritten.
class Backup {
public:
    ~Backup() {
        if (folder_ >= 0) ::close(folder_);
    }
    // Writes the copy; false with errno set when no place takes it.
    bool Keep(const Target& t, const std::uint8_t* data, std::size_t n) {
        const std::vector<std::string> places = InPlaceBackupPlaces(t.path);
        int error = EACCES;
        for (const std::string& place : places) {
            const std::size_t slash = place.rfind('/');
            const std::string folder = slash == 0 ? std::string("/") : place.substr(0, slash);
            if (&place != &places.front() && folder != "/var/tmp" && !MakeFolders(folder)) {
                error = errno;
                continue;
            }
            if (Write(folder, place.substr(slash + 1), data, n)) {
                path_ = place;
                return true;
            }
            error = errno;
        }
        errno = error;
        return false;
    }
    // Removes the copy once the file holds whole bytes again.
    void Drop() {
        if (folder_ < 0) return;
        ::unlinkat(folder_, name_.c_str(), 0);
        SyncFolder(folder_);
        ::close(folder_);
        folder_ = -1;
    }
    const std::string& Path() const { return path_; }

private:
    bool Write(const std::string& folder, const std::string& name, const std::uint8_t* data, std::size_t n) {
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return false;
        // A copy left by a save that did not finish is replaced.
        if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
            const int e = errno;
            ::close(dir);
            errno = e;
            return false;
        }
        const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int e = errno;
            ::close(dir);
            errno = e;
            return false;
        }
        bool ok = WriteAllAt(fd, data, n) && Sync(fd);
        int e = errno;
        if (!Close(fd) && ok) {
            ok = false;
            e = errno;
        }
        if (ok && !SyncFolder(dir)) {
            ok = false;
            e = errno;
        }
        if (!ok) {
            ::unlinkat(dir, name.c_str(), 0);
            ::close(dir);
            errno = e != 0 ? e : EIO;
            return false;
        }
        folder_ = dir;
        name_ = name;
        return true;
    }

    int folder_ = -1;
    std::string name_;
    std::string path_;
};

bool InPlace(const Target& t, const FileContents& contents, std::uint64_t sizeHint, std::string* reason) {
    const int fd = ::open(t.path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Fail(reason, "cannot write the file", errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(reason, "cannot write the file", errno);
    if (!S_ISREG(st.st_mode)) {
        if (reason != nullptr) *reason = "the target is not a regular file";
        return false;
    }
    const auto oldSize = static_cast<std::size_t>(st.st_size);
    const std::unique_ptr<std::uint8_t[]> old(new (std::nothrow) std::uint8_t[oldSize > 0 ? oldSize : 1]);
    if (!old) return Fail(reason, "cannot hold the file's old contents", ENOMEM);
    if (!ReadAll(fd, old.get(), oldSize)) return Fail(reason, "cannot read the file's old contents", errno);
    // The file, and the copy, are never left half written by a catchable
    // signal.
    const ProcessSignalHold hold;
    // Whatever ends the process from here on (SIGKILL, a power loss), the
    // old bytes are in the file or in the copy.
    Backup backup;
    if (!backup.Keep(t, old.get(), oldSize)) return Fail(reason, "cannot keep a copy of the file's old contents", errno);
    // Claim the room first where the file system can, so that running out of
    // space is found before any old byte is overwritten.
    if (sizeHint > oldSize) {
        const int r = ::posix_fallocate(fd, 0, static_cast<off_t>(sizeHint));
        if (r != 0 && r != EOPNOTSUPP && r != EINVAL) {
            ::ftruncate(fd, static_cast<off_t>(oldSize));
            backup.Drop();
            return Fail(reason, "cannot write the file", r);
        }
    }
    bool ok = ::lseek(fd, 0, SEEK_SET) == 0 && contents(fd);
    int error = ok ? 0 : errno;
    if (ok) {
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end < 0 || ::ftruncate(fd, end) != 0 || !Sync(fd)) {
            ok = false;
            error = errno;
        }
    }
    if (ok) {
        backup.Drop();
        return true;
    }
    // Put the old bytes back.
    const bool restored = WriteAllAt(fd, old.get(), oldSize) && ::ftruncate(fd, static_cast<off_t>(oldSize)) == 0 &&
                          Sync(fd);
    if (!restored) {
        const int lost = errno;
        if (reason != nullptr) {
            *reason = std::string("cannot write the file: ") + std::strerror(error != 0 ? error : EIO) +
                      "; its old contents could not be put back: " + std::strerror(lost != 0 ? lost : EIO) +
                      "; they are kept in " + backup.Path();
        }
        return false;
    }
    backup.Drop();
    return Fail(reason, "cannot write the file", error);
}

}  // namespace

std::vector<std::string> InPlaceBackupPlaces(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::string> places;
    places.push_back((slash == std::string::npos ? std::string() : folder) + BackupName(name));

    std::string state;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        state = xdg;
    } else if (home != nullptr && home[0] == '/') {
        state = std::string(home) + "/.local/state";
    }
    if (!state.empty()) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(PathHash(AbsolutePath(path))));
        places.push_back(state + "/tessoral/backups/" + hex + "-" + name.substr(0, 200));
    }
    // Last, the machine's folder for temporary files that outlive a restart.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(PathHash(AbsolutePath(path))));
    places.push_back("/var/tmp/tessoral-backup-" + std::to_string(::geteuid()) + "-" + hex + "-" + name.substr(0, 180));
    return places;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const std::size_t chunk = std::min<std::size_t>(n, std::size_t{1} << 30);
        const ssize_t w = ::write(fd, data, chunk);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool WriteFileSafely(const std::string& path, const FileContents& contents, std::string* reason,
                     const SafeWriteOptions& options) {
    Target t;
    if (!Resolve(path, t, reason)) return false;
    if (t.exists && ::access(t.path.c_str(), W_OK) != 0) return Fail(reason, "cannot write the file", errno);
    const mode_t mode = t.exists ? (t.st.st_mode & 07777) : (0666 & ~CurrentUmask());

    // A file with other names is written in place so that they all see it.
    Outcome outcome = t.exists && t.st.st_nlink > 1 ? Outcome::InPlace : Outcome::Named;
    if (outcome == Outcome::Named) {
        int folder = ::open(t.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0 && errno == EACCES) folder = ::open(t.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            if (errno == ENOENT || errno == ENOTDIR || !t.exists) return Fail(reason, "cannot create the file", errno);
            outcome = Outcome::InPlace;
        } else {
            if (options.unnamedTemporary) outcome = ThroughUnnamed(t, folder, contents, mode, reason);
            if (outcome == Outcome::Named) outcome = ThroughNamed(t, folder, contents, mode, reason);
            // A copy of old bytes left by a write in place that did not
            // finish goes once the file is whole again.
            if (outcome == Outcome::Done) ::unlinkat(folder, BackupName(t.name).c_str(), 0);
            if (outcome == Outcome::Done && !SyncFolder(folder)) {
                const int error = errno;
                ::close(folder);
                return Fail(reason, "cannot flush the folder", error);
            }
            ::close(folder);
        }
    }
    if (outcome == Outcome::InPlace) return InPlace(t, contents, options.sizeHint, reason);
    return outcome == Outcome::Done;
}

}  // namespace tessoral
