// SPDX-License-Identifier: GPL-3.0-or-later
#include "parallel/Signals.h"

#include <pthread.h>

#include <initializer_list>

namespace tessoral::threads {

sigset_t AsyncSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE}) sigaddset(&set, s);
    return set;
}

void BlockAsyncSignalsInThisThread() {
    const sigset_t set = AsyncSignals();
    // SIG_BLOCK adds the set to the thread's mask, so signals already blocked stay blocked; the
    // previous mask is not kept for restoring.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace tessoral::threads
