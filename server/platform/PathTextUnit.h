#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The program keeps text in UTF-8, the names of files and folders included. std::filesystem
// takes a narrow string in the system's ANSI code page on Windows, which cannot hold every
// folder name (a Chinese one on a Western system): paths are made from and shown as UTF-8 through
// these two, which change nothing on POSIX.

inline std::filesystem::path Utf8Path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string PathUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
