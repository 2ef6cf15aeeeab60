// halvane: the interface server with its main window, or without one (--headless).

#include "CommandLineUnit.h"
#include "HeadlessInterfaceUnit.h"
#include "ProgramUnit.h"
#include "StopSignalsUnit.h"
#include "qt/QtFrontEndUnit.h"

#include <iostream>

int main(int argc, char** argv) {
    TCommandLine line;
    if (auto status = ParseCommandLine(argc, argv, line, "halvane", true, std::cout, std::cerr))
        return *status;
    const sigset_t stopSignals = BlockStopSignals();
    THalvaneProgram program(line, "halvane");
    if (line.Headless) {
        THeadlessFrontEnd headless(stopSignals);
        return program.Run(headless);
    }
    TQtFrontEnd window(argc, argv, stopSignals);
    return program.Run(window);
}
