#pragma once

#include <string>
#include <vector>

// What the program needs of the system's command line and console: its arguments in UTF-8,
// UTF-8 text shown as such, and standard input as the bytes that were sent. PmsConsolePosix.cpp
// and PmsConsoleWin32.cpp implement it.

// The arguments after the program's name, in UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes the standard streams carry UTF-8 text and standard input read as bytes; once, first.
void PrepareStandardStreams();
