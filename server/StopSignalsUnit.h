#pragma once

#include <csignal>

// Blocks SIGINT and SIGTERM in the calling thread and answers their set. Called before any
// thread exists, so that every thread inherits the mask and the signals reach only the orderly
// shutdown that waits for them.
sigset_t BlockStopSignals();
