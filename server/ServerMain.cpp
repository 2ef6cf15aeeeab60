// halvane-server: the interface server without a window, for a service or a console. It links
// no GUI library, so a server without a desktop installs none.

#include "CommandLineUnit.h"
#include "HeadlessInterfaceUnit.h"
#include "ProgramUnit.h"
#include "StopSignalsUnit.h"

#include <iostream>

int main(int argc, char** argv) {
    TCommandLine line;
    if (auto status =
            ParseCommandLine(argc, argv, line, "halvane-server", false, std::cout, std::cerr))
        return *status;
    const sigset_t stopSignals = BlockStopSignals();
    THalvaneProgram program(line, "halvane-server");
    THeadlessFrontEnd headless(stopSignals);
    return program.Run(headless);
}
