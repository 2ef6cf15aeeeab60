#pragma once

#include <optional>
#include <string>
#include <string_view>

// The 8-bit ("ANSI") code pages of Windows, in which programs written for them keep their text
// files: an Option.ini written by an older desk program is in GBK (code page 936) on a Chinese
// system. The program's own text is UTF-8.

// The system's active ANSI code page (GetACP on Windows); 0 where the system has none and keeps
// its text files in UTF-8 (POSIX).
unsigned ActiveAnsiCodePage();

// `bytes` in code page `codePage` as UTF-8; nothing when a byte sequence stands for no character
// there, or the system does not know the code page.
std::optional<std::string> DecodeCodePage(unsigned codePage, std::string_view bytes);

// UTF-8 `text` in code page `codePage`; nothing when a character has no form of its own there
// (no best-fit substitutes), or the system does not know the code page.
std::optional<std::string> EncodeCodePage(unsigned codePage, std::string_view text);
