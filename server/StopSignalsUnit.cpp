/*
 * Builds the SIGINT and SIGTERM set, blocks it for the calling thread, and returns it.
 */
#include "StopSignalsUnit.h"

#include <pthread.h>

sigset_t BlockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}
