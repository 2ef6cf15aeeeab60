#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// The simulated devices keep their state in small "Key=value" text files that an integrator
// edits by hand.
using TKeyValues = std::vector<std::pair<std::string, std::string>>;

// The most of such a file that is read; an integrator's file holds a few lines.
inline constexpr size_t MaxKeyValueFileBytes = 1024 * 1024;

// The Key=value lines of the file in file order; lines without '=' are skipped. CR LF endings
// and a leading byte-order mark are accepted, so that a file edited on Windows reads the same.
// Nothing when the file cannot be read, and `error` says why (ReadRegularFile): a file that is
// not there, one that is not a regular file (a FIFO, which is refused without waiting for a
// writer), one larger than MaxKeyValueFileBytes.
std::optional<TKeyValues> ReadKeyValueFile(const std::filesystem::path& path,
                                           std::error_code& error);

// Whether `error` means only that the file is not there (the device then holds nothing).
bool IsMissingFile(const std::error_code& error);
