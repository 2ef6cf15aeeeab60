// On Linux the arguments and the terminal are UTF-8 already, and no stream translates bytes.
#include "PmsConsoleUnit.h"

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return {argv + 1, argv + argc};
}

void PrepareStandardStreams() {}
