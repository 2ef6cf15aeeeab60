#pragma once

#include <windows.h>

// The member-card test dialog over `owner`: the member-card device by hand.
void ShowMemberTestForm(HWND owner);
