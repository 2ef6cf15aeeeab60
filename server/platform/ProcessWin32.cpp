#include "ProcessUnit.h"

#include "Win32TextUnit.h"

#include <cstdlib>

// New files inherit their access from the program folder, which the service's installation
// narrows; a mask would change nothing.
void KeepNewFilesPrivate() {}

bool SetProcessVariable(const std::string& name, const std::string& value) {
    const std::wstring wideName = WideFromUtf8(name);
    const std::wstring wideValue = WideFromUtf8(value);
    // The process's block for libraries that ask the system (the encoder library), and the C
    // runtime's copy for those that ask it.
    return SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str()) &&
           _wputenv_s(wideName.c_str(), wideValue.c_str()) == 0;
}

// A send to a socket whose peer has gone fails with an error on Windows, and no signal ends the
// process for a closed standard output.
void SurviveClosedOutput() {}
