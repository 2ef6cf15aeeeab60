#pragma once

// What the Win32 sources of the platform layer share: the program's text is UTF-8, Windows's
// wide calls take UTF-16, and the system's error texts are wanted in English, as every message
// the server writes about the system is. Windows builds only.

#include <string>
#include <string_view>

#include <windows.h>

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// The system's text for an error code (GetLastError, WSAGetLastError), in English where the
// system has it, without the line end it comes with.
std::string SystemErrorText(DWORD error);
