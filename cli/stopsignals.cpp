/*
 * Builds the set of SIGINT, SIGTERM and SIGHUP, blocks it on the calling thread, and returns it.
 */
#include "cli/stopsignals.h"

#include <pthread.h>

namespace qar {

sigset_t BlockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

}  // namespace qar
