// SPDX-License-Identifier: GPL-3.0-or-later
// The signals a helper thread keeps blocked, so that the program's own
// handlers (and a save that holds them off) always see them on a thread
// that handles them.
#pragma once

#include <signal.h>

namespace tessoral::threads {

// SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM and SIGPIPE.
sigset_t AsyncSignals();

// Blocks AsyncSignals() in the calling thread; a thread started from it
// inherits the block. Called first thing by every worker of the pool.
void BlockAsyncSignalsInThisThread();

}  // namespace tessoral::threads
