// SPDX-License-Identifier: GPL-3.0-or-later
// Killing a writer at random moments of a save in place and judging what it
// leaves: the old file, the complete new one, or (only after SIGKILL, which
// cannot be held back) a partial file whose old bytes the copy beside it
// keeps. TESSORAL_KILL_TRIALS sets the number of kills per signal (the
// benchmark's trial runs 100). Header-only, POSIX.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "image/SafeWrite.h"
#include "support/BmpBuilder.h"

namespace tessoral::testing {

inline int KillTrials(int fallback) {
    const char* text = std::getenv("TESSORAL_KILL_TRIALS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : fallback;
}

struct KillTally {
    int runs = 0;
    int old = 0;        // the target still held its old bytes
    int fresh = 0;      // ... or all the new ones
    int recovered = 0;  // partial, the copy held the old bytes
    int lost = 0;       // anything else: a fault
    int wrongStatus = 0;
    std::string firstFault;

    std::string Text() const {
        return std::to_string(runs) + " runs: " + std::to_string(old) + " old, " + std::to_string(fresh) + " new, " +
               std::to_string(recovered) + " partial with the old bytes in the copy, " + std::to_string(lost) +
               " lost, " + std::to_string(wrongStatus) + " not ended by the signal" +
               (firstFault.empty() ? "" : " (first: " + firstFault + ")");
    }
};

// Judges `target` after a kill by `sig`.
inline void Judge(KillTally& tally, int sig, int status, const std::string& target, const Bytes& oldBytes,
                  const Bytes& newBytes) {
    ++tally.runs;
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == sig)) {
        ++tally.wrongStatus;
        if (tally.firstFault.empty()) tally.firstFault = "status " + std::to_string(status);
    }
    const Bytes now = Exists(target) ? ReadBytes(target) : Bytes{};
    if (now == oldBytes) {
        ++tally.old;
    } else if (now == newBytes) {
        ++tally.fresh;
    } else {
        const std::string copy = InPlaceBackupPlaces(target).front();
        if (sig == SIGKILL && Exists(copy) && ReadBytes(copy) == oldBytes) {
            ++tally.recovered;
        } else {
            ++tally.lost;
            if (tally.firstFault.empty()) {
                tally.firstFault = "a target of " + std::to_string(now.size()) + " bytes that is neither";
            }
        }
    }
}

// Whether the copy of the old bytes at `copy` holds all `size` of them: the
// write in place is about to begin.
inline bool CopyHolds(const std::string& copy, std::size_t size) {
    struct stat st {};
    return ::stat(copy.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) == size;
}

// Waits `us` microseconds, then sends `sig` to `pid` and reaps it.
inline int KillAfter(pid_t pid, long us, int sig) {
    const timespec wait{us / 1000000, (us % 1000000) * 1000};
    ::nanosleep(&wait, nullptr);
    ::kill(pid, sig);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Runs the trial: `prepare` puts the old file in place (hard-linked, so that
// it is written in place); `start` starts a writer and returns its process
// id once it is about to write. Each kill comes at a random moment of
// [0, span] microseconds after that (half of them in its first quarter); `span` is a little more than a writer
// left alone takes to finish.
inline KillTally RunKillTrial(int sig, int runs, long span, const std::string& target, const Bytes& oldBytes,
                              const Bytes& newBytes, const std::function<void()>& prepare,
                              const std::function<pid_t()>& start) {
    std::mt19937 random(static_cast<unsigned>(sig) * 7919u + static_cast<unsigned>(runs));
    // Half the kills in the first quarter, where the bytes go out; the rest
    // anywhere, the flush and the clearing up included.
    std::uniform_int_distribution<long> anywhere(0, span > 0 ? span : 1), early(0, span > 3 ? span / 4 : 1);
    const auto moment = [&](std::mt19937& r) { return (r() & 1) != 0 ? early(r) : anywhere(r); };
    KillTally tally;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const pid_t pid = start();
        if (pid < 0) {
            ++tally.lost;
            tally.firstFault = "no writer started";
            break;
        }
        Judge(tally, sig, KillAfter(pid, moment(random), sig), target, oldBytes, newBytes);
    }
    return tally;
}

inline long MicrosecondsSince(std::chrono::steady_clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t).count());
}

}  // namespace tessoral::testing
