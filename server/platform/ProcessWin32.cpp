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

std::string ProcessVariable(const std::string& name) {
    const std::wstring wideName = WideFromUtf8(name);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    value.resize(length < size ? length : 0);
    return Utf8FromWide(value);
}

// A send to a socket whose peer has gone fails with an error on Windows, and no signal ends the
// process for a closed standard output.
void SurviveClosedOutput() {}
