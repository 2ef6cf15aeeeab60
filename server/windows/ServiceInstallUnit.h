#pragma once

#include "CommandLineUnit.h"

#include <ostream>

// Registers the Windows service that runs this program with `line`'s mode and program folder:
// automatic start, the virtual account NT SERVICE\Halvane, a description, a restart after a
// crash (not after a stop with an exit code), modify rights for that account on the program
// folder and its files, and Option.ini readable by the administrators and that account only.
// Answers the exit status: 0 done, 1 failed (the reason written to `err`), 78 for a program
// folder that --home names but does not exist.
int InstallService(const TCommandLine& line, std::ostream& out, std::ostream& err);

// Stops the service when it runs and removes it. Answers 0, or 1 with the reason on `err`.
int UninstallService(std::ostream& out, std::ostream& err);
