// halvane-server: the interface server without a window, for a service or a console. It links
// no GUI library, so a server without a desktop installs none.

#include "CommandLineUnit.h"
#include "HeadlessInterfaceUnit.h"
#include "ProgramUnit.h"
#include "platform/StopSourceUnit.h"

#include <iostream>

int main(int argc, char** argv) {
    TCommandLine line;
    if (auto status =
            ParseCommandLine(argc, argv, line, "halvane-server", false, std::cout, std::cerr))
        return *status;
    // Before any thread exists, so that stop requests reach nothing else.
    TStopSource stop;
    THalvaneProgram program(line, "halvane-server");
    THeadlessFrontEnd headless(stop);
    return program.Run(headless);
}
