// SPDX-License-Identifier: GPL-3.0-or-later
#include "parallel/Signals.h"

#include <pthread.h>

namespace tessoral {

sigset_t EndingSignalSet() {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int s : kEndingSignals) ::sigaddset(&set, s);
    return set;
}

void BlockEndingSignals() {
    const sigset_t set = EndingSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace tessoral
