// halvane: the interface server with its main window, or without one (--headless).

#include "CommandLineUnit.h"
#include "HeadlessInterfaceUnit.h"
#include "ProgramUnit.h"
#include "platform/StopSourceUnit.h"
#include "qt/QtFrontEndUnit.h"

#include <iostream>

int main(int argc, char** argv) {
    TCommandLine line;
    if (auto status = ParseCommandLine(argc, argv, line, "halvane", true, std::cout, std::cerr))
        return *status;
    // Before any thread exists, so that stop requests reach nothing else.
    TStopSource stop;
    THalvaneProgram program(line, "halvane");
    if (line.Headless) {
        THeadlessFrontEnd headless(stop);
        return program.Run(headless);
    }
    TQtFrontEnd window(argc, argv, stop);
    return program.Run(window);
}
