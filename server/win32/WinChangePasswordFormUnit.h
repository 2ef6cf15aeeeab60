#pragma once

#include <windows.h>

// Lets the operator set a new administrator password (typed twice) over `owner`; Option.ini holds
// it once the dialog says so.
void ChangePassword(HWND owner);
