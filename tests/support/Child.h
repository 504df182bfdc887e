// SPDX-License-Identifier: GPL-3.0-or-later
// Running part of a test in a child process: as another user, under limits,
// or to be killed part way through. Header-only, POSIX.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace tessoral::testing {

// The unprivileged user and group that tests run as when they run as root.
inline constexpr uid_t kNobody = 65534;

// Runs `fn` in a child process, after giving up root for `nobody` when
// `unprivileged` is set and this process is root. Returns the child's wait
// status; `fn`'s result is the exit status 0 (true) or 1 (false).
template <typename Fn>
int InChild(bool unprivileged, Fn fn) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (unprivileged && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
        ::_exit(fn() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return status;
}

inline bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
inline bool KilledBy(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

// Whether files in `folder` can be made without a name (O_TMPFILE).
inline bool UnnamedFilesIn(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// A one-way pipe between a child and its parent for "I have got this far".
struct Beacon {
    int fds[2] = {-1, -1};
    Beacon() {
        if (::pipe(fds) != 0) fds[0] = fds[1] = -1;
    }
    ~Beacon() {
        for (const int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
    Beacon(const Beacon&) = delete;
    Beacon& operator=(const Beacon&) = delete;
    void Send() const {
        const char c = 1;
        while (::write(fds[1], &c, 1) < 0 && errno == EINTR) {
        }
    }
    // Waits for Send, at most `ms` milliseconds.
    bool Wait(int ms) const {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, ms) != 1) return false;
        char c = 0;
        return ::read(fds[0], &c, 1) == 1;
    }
};

}  // namespace tessoral::testing
