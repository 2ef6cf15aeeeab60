#include "ProcessUnit.h"

#include "Win32TextUnit.h"

#include <cstdlib>
#include <system_error>

// New files inherit their access from the program folder, which the service's installation
// narrows; a mask would change nothing.
void KeepNewFilesPrivate() {}

void SetProcessVariable(const std::string& name, const std::string& value) {
    const std::wstring wideName = WideFromUtf8(name);
    const std::wstring wideValue = WideFromUtf8(value);
    // The process's block for libraries that ask the system (the encoder library), and the C
    // runtime's copy for those that ask it.
    if (!SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str()))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "SetEnvironmentVariable " + name);
    if (const errno_t error = _wputenv_s(wideName.c_str(), wideValue.c_str()))
        throw std::system_error(error, std::generic_category(), "_wputenv_s " + name);
}

// A send to a socket whose peer has gone fails with an error on Windows, and no signal ends the
// process for a closed standard output.
void SurviveClosedOutput() {}
