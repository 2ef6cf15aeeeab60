#pragma once

#include "ProgramUnit.h"

class TStopSource;

// Serves the current InterfaceMode without a window until `stop` is asked to stop. The listener's
// start and stop lines go to standard output, and between them one line for each request
// (ActivityLine). Answers the process exit status: 0 after an orderly stop, 1 when the listener
// could not start.
int RunHeadlessInterface(TStopSource& stop);

// The front end without a window: halvane-server, and halvane --headless.
class THeadlessFrontEnd : public TFrontEnd {
public:
    explicit THeadlessFrontEnd(TStopSource& stop) : Stop_(stop) {}
    int Serve(int mode, TBaseDoorlock* doorlock) override;

private:
    TStopSource& Stop_;
};
