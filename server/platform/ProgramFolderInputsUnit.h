#pragma once

#include <filesystem>
#include <vector>

// What the process tells about where it runs, for choosing the program folder.

// The folder of the running executable, links resolved; the current folder when the system
// cannot tell.
std::filesystem::path ExecutableFolder();

// Whether the executable in `programFolder` is an installed copy, which never writes beside
// itself (on POSIX: its private library folder ../lib/halvane exists).
bool InstalledProgram(const std::filesystem::path& programFolder);

// Where an installed copy keeps its files when the system has a place for every user's
// (%ProgramData%\Halvane on Windows, which the service shares); empty where each user keeps
// them in a state folder of their own (POSIX).
std::filesystem::path InstalledDataFolder();

// The user's home folder: $HOME, else the one the user database gives; empty when neither
// tells.
std::filesystem::path UserHomeFolder();

// Where the encoder library may lie, in the order to try: the file beside the executable (a
// build, a Windows copy); for an installed POSIX copy the library chosen in its private library
// folder, then the stand-in's own folder.
std::vector<std::filesystem::path> EncoderLibraryFiles(const std::filesystem::path& programFolder);
