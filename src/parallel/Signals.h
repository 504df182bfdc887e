// SPDX-License-Identifier: GPL-3.0-or-later
// The asynchronous signals that end a process by default, and keeping them
// away from the threads that work for others. Plain C++ and POSIX.
//
// The kernel hands a signal sent to the process to any thread that does not
// block it. A worker thread that let such a signal in would end the process
// in the middle of whatever the other threads are doing, also while one of
// them holds the signals back to finish a write (image/SafeWrite.h). So
// every worker of the pool blocks them for its whole life, and they reach
// the process through the threads that started it.
#pragma once

#include <csignal>

namespace tessoral {

// Catchable signals whose default action ends the process.
inline constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGALRM,   SIGUSR1,
                                         SIGUSR2, SIGXFSZ, SIGXCPU, SIGPIPE, SIGVTALRM, SIGPROF};

// The set of kEndingSignals.
sigset_t EndingSignalSet();

// Blocks kEndingSignals in the calling thread, for good. A worker thread
// calls it first thing.
void BlockEndingSignals();

}  // namespace tessoral
