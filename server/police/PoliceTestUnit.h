#pragma once

#include "shell/DialogOutcomeUnit.h"

// The Test action of the police interface: the device's current guest as the text the hotel
// system would receive for it (a Message outcome), or a line saying there is none; an Error
// outcome when the record cannot be rendered. Nothing while no device is installed.
TDialogOutcome PoliceTestGuest();

inline constexpr const char* NoPoliceGuestText = "当前没有客人信息。";
