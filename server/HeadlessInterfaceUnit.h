#pragma once

#include "ProgramUnit.h"

#include <csignal>

// Serves the current InterfaceMode without a window until one of `stopSignals` arrives (they
// must already be blocked in every thread). The listener's start and stop lines go to standard
// output, and between them one line for each request (ActivityLine). Answers the process exit
// status: 0 after an orderly stop, 1 when the listener could not start.
int RunHeadlessInterface(const sigset_t& stopSignals);

// The front end without a window: halvane-server, and halvane --headless.
class THeadlessFrontEnd : public TFrontEnd {
public:
    explicit THeadlessFrontEnd(const sigset_t& stopSignals) : StopSignals_(stopSignals) {}
    int Serve(int mode, TBaseDoorlock* doorlock) override;

private:
    sigset_t StopSignals_;
};
