// What the simulated encoder needs of the system it runs on: where its state lives and how its
// files are written. tarnel_posix.cpp and tarnel_win32.cpp implement it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// TARNEL_SIM_DIR when it is set and not empty, else an empty path.
std::filesystem::path FolderFromEnvironment();

// Where the state lives without TARNEL_SIM_DIR: the folder that holds the library (on Windows
// only while that folder is writable; else %ProgramData%\Halvane\tarnel-sim, created).
std::filesystem::path DefaultFolder();

// The whole file, or nothing when it is missing or cannot be read. Readers never stand in the
// way of ReplaceWholeFile in another process.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);

// Appends the line in one write, so that no reader sees half of it; false when it cannot.
bool AppendLine(const std::filesystem::path& file, std::string_view line);

// Replaces the file's content in one step, so that a reader sees the old or the new content and
// nothing between; false (and the old file kept) when it cannot.
bool ReplaceWholeFile(const std::filesystem::path& file, std::string_view content);

} // namespace tarnel
