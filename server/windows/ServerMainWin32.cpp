// halvane-server.exe: the interface server for Windows, in a console or as the Windows service.

#include "CommandLineUnit.h"
#include "HeadlessInterfaceUnit.h"
#include "ProgramUnit.h"
#include "ServiceEventsUnit.h"
#include "ServiceInstallUnit.h"
#include "platform/ServiceDispatchWin32.h"
#include "platform/StopSourceUnit.h"
#include "platform/Win32TextUnit.h"
#include "shell/InterfaceModeUnit.h"
#include "shell/SysOptionUnit.h"

#include <iostream>
#include <shellapi.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The arguments as given, in UTF-8: main's are in the ANSI code page, which loses a Chinese
// folder name on most systems.
std::vector<std::string> Arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(Utf8FromWide(wide[i]));
    LocalFree(wide);
    return arguments;
}

int Serve(const TCommandLine& line, TStopSource& stop) {
    THalvaneProgram program(line, "halvane-server");
    THeadlessFrontEnd headless(stop);
    return program.Run(headless);
}

// The last line of what the program said on standard error: why a start failed.
std::string LastLine(const std::string& text) {
    const size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return "see the day's log";
    const size_t newline = text.rfind('\n', end);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    std::string line = text.substr(begin, end + 1 - begin);
    if (line.starts_with("halvane-server: "))
        line.erase(0, 16);
    return line;
}

// The service, telling Windows' Application log of its start, its stop and a start that failed.
// A service has no console: what the program would write on standard error is kept for the
// entry about a failed start.
int RunService(const TCommandLine& line) {
    std::ostringstream errors;
    const int status = RunAsWindowsService(
        [&](TStopSource& stop) {
            std::streambuf* const console = std::cerr.rdbuf(errors.rdbuf());
            const int served = Serve(line, stop);
            std::cerr.rdbuf(console);
            return served;
        },
        [&] {
            const TInterfaceModeInfo* mode = FindInterfaceMode(line.Mode);
            ReportServiceStarted(mode ? mode->Name : "",
                                 SysOption ? ListenerPort(line.Mode, *SysOption) : 0, line.Home);
        });
    if (status == NotStartedAsService)
        return status;
    if (status == 0)
        ReportServiceStopped();
    else
        ReportServiceStartFailed(LastLine(errors.str()), status);
    return status;
}

} // namespace

int main() {
    // Everything the program writes is UTF-8; the console shows it as such.
    SetConsoleOutputCP(CP_UTF8);
    const std::vector<std::string> arguments = Arguments();
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    TCommandLine line;
    if (auto status = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), line,
                                       "halvane-server", false, std::cout, std::cerr, true))
        return *status;

    switch (line.Service) {
    case TServiceCommand::Install:
        return InstallService(line, std::cout, std::cerr);
    case TServiceCommand::Uninstall:
        return UninstallService(std::cout, std::cerr);
    case TServiceCommand::Run: {
        const int status = RunService(line);
        if (status == NotStartedAsService) {
            std::cerr << "halvane-server: --service is what the service control manager starts; "
                         "run the program without it in a console\n";
            return 2;
        }
        return status;
    }
    case TServiceCommand::None:
        break;
    }
    TStopSource stop;
    return Serve(line, stop);
}
