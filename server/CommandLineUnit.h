#pragma once

#include "shell/InterfaceModeUnit.h"

#include <optional>
#include <ostream>
#include <string>

// What the Windows program is asked to do with its service instead of serving in a console.
enum class TServiceCommand { None, Install, Uninstall, Run };

// What the command line asks of a run; both programs take the same options.
struct TCommandLine {
    bool Headless = false;
    // A missing [SysOption] AllowedClients stops the start (the packaged service's choice).
    bool RequireAllowedClients = false;
    int Mode = DoorlockInterface;
    std::string Home;
    std::string ImportDb;
    // An import leaves out and lists the rows the store cannot hold instead of stopping.
    bool SkipBadRows = false;
    TServiceCommand Service = TServiceCommand::None;
};

// Reads argv into `line`. Answers the exit status when the program is to end at once (--help,
// --version, a usage error), having written what it has to say to `out` or `err`. `program` is
// the name the texts use; `windowed` adds --headless to the usage of the window program;
// `serviceCommands` takes --install-service, --uninstall-service and --service (the Windows
// program's).
std::optional<int> ParseCommandLine(int argc, const char* const* argv, TCommandLine& line,
                                    const std::string& program, bool windowed, std::ostream& out,
                                    std::ostream& err, bool serviceCommands = false);

// The version every program of the project reports.
const char* HalvaneVersion();
