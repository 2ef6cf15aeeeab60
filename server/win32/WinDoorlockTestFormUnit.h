#pragma once

#include <windows.h>

// The door-lock test dialog over `owner`: the encoder by hand, through the door-lock device.
void ShowDoorlockTestForm(HWND owner);
