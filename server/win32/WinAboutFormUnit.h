#pragma once

#include <windows.h>

// The About box of the running interface mode, in the middle of the screen; `owner` stays
// disabled while it is open.
void ShowAbout(HWND owner);
