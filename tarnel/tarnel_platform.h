// What the simulated encoder needs of the system it runs on: where its state lives.
// tarnel_posix.cpp and tarnel_win32.cpp implement it; its files are read and written through the
// platform layer's file library, as the server's are.
#pragma once

#include <filesystem>

namespace tarnel {

// TARNEL_SIM_DIR when it is set and not empty, else an empty path.
std::filesystem::path FolderFromEnvironment();

// Where the state lives without TARNEL_SIM_DIR: the folder that holds the library (on Windows
// only while that folder is writable; else %ProgramData%\Halvane\tarnel-sim, created).
std::filesystem::path DefaultFolder();

} // namespace tarnel
