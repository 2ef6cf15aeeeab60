// Halvane.exe: the interface server with its native Windows window.

#include "CommandLineUnit.h"
#include "ProgramUnit.h"
#include "WinFrontEndUnit.h"
#include "WinTextUnit.h"

#include <windows.h>

#include <shellapi.h>

#include <sstream>
#include <string>
#include <vector>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The arguments as UTF-8, as the core reads them: a folder name may be Chinese.
    int argc = 0;
    LPWSTR* wideArgs = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(Utf8(wideArgs[i]));
    LocalFree(wideArgs);
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);

    // A window program has no console: what the command line has to say shows in a box.
    TCommandLine line;
    std::ostringstream out;
    std::ostringstream err;
    if (auto status = ParseCommandLine(argc, argv.data(), line, "Halvane", false, out, err)) {
        const std::string text = *status == 0 ? out.str() : err.str();
        MessageBoxW(nullptr, Wide(text).c_str(), L"Halvane",
                    MB_OK | (*status == 0 ? MB_ICONINFORMATION : MB_ICONERROR));
        return *status;
    }
    THalvaneProgram program(line, "Halvane");
    TWinFrontEnd window;
    return program.Run(window);
}
