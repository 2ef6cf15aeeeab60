#pragma once

#include <windows.h>

// Asks for the administrator password over `owner`; answers true once the operator typed it and
// pressed OK, false when the prompt was cancelled. A wrong entry says so and keeps asking.
bool CheckPassword(HWND owner);
