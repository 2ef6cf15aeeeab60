#pragma once

#include <windows.h>

#include <string>

// How the windows follow the monitor's DPI and which font they write in. Sizes are given in
// pixels at 96 DPI, as the window descriptions give them, and scaled to the DPI of the monitor a
// window is on. The calls of newer Windows releases (per-monitor DPI) are looked up at run time,
// so that the program still starts on Windows 7, where the system DPI applies.

// The DPI of the monitor `window` is on; the system DPI where Windows cannot tell per monitor.
UINT WindowDpi(HWND window);

// `pixels` at 96 DPI, at `dpi`.
inline int Scale(int pixels, UINT dpi) {
    return MulDiv(pixels, static_cast<int>(dpi), 96);
}

// The window size that gives a client area of `client` (at `dpi`) with the given styles.
SIZE WindowSizeForClient(SIZE client, DWORD style, DWORD exStyle, bool menu, UINT dpi);

// Every window writes in one family: 宋体 where Windows has it, else the system's message font.
const std::wstring& InterfaceFontFamily();

// The interface family `pixelSize` pixels high at 96 DPI, scaled to `dpi`. Kept for the whole run:
// the caller never frees it.
HFONT InterfaceFont(int pixelSize, UINT dpi, bool bold = false);
