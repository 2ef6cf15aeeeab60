#pragma once

#include <cstdint>
#include <filesystem>

// The temporary files through which ReplaceFileAtomically replaces a file: path + ".tmp" + the id
// of the process writing it, so that processes replacing one file at once never share one. Part
// of the file library; FileTemporary.cpp holds what every system shares, FilePosix.cpp and
// FileWin32.cpp the process ids.

// This process's temporary file for `path`.
std::filesystem::path TemporaryFileFor(const std::filesystem::path& path);

// Removes the temporary files for `path` that no running process is writing: what a crash left
// between writing and renaming (one may hold an administrator password changed since) and the
// plain ".tmp" of releases that named it so. Best effort: what cannot be listed or removed
// stays. A process of another pid namespace that shares the folder counts as ended; its replace
// then fails on the rename rather than writing a mixed file.
void RemoveLeftoverTemporaries(const std::filesystem::path& path);

uint32_t CurrentProcessId();

// False only when no process with that id runs now.
bool ProcessMayBeRunning(uint32_t pid);
