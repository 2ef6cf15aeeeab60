#pragma once

#include "shell/InterfaceModeUnit.h"

#include <optional>
#include <ostream>
#include <string>

// What the command line asks of a run; both programs take the same options.
struct TCommandLine {
    bool Headless = false;
    // A missing [SysOption] AllowedClients stops the start (the packaged service's choice).
    bool RequireAllowedClients = false;
    int Mode = DoorlockInterface;
    std::string Home;
    std::string ImportDb;
};

// Reads argv into `line`. Answers the exit status when the program is to end at once (--help,
// --version, a usage error), having written what it has to say to `out` or `err`. `program` is
// the name the texts use; `windowed` adds --headless to the usage of the window program.
std::optional<int> ParseCommandLine(int argc, const char* const* argv, TCommandLine& line,
                                    const std::string& program, bool windowed, std::ostream& out,
                                    std::ostream& err);

// The version every program of the project reports.
const char* HalvaneVersion();
