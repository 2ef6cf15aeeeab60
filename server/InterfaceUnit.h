#pragma once

#include "shell/RequestListenerUnit.h"

#include <memory>

class TBaseDoorlock;
class TBaseMember;
class TBasePolice;

// The devices of the running mode, owned by the program; only the mode's own is set.
struct TModeDevices {
    std::unique_ptr<TBaseDoorlock> Doorlock;
    std::unique_ptr<TBaseMember> Member;
    std::unique_ptr<TBasePolice> Police;

    TModeDevices();
    ~TModeDevices();
};

// A fresh handler of the current mode for one connection; null when the mode has none.
std::unique_ptr<TMessageHandler> CreateMessageHandler();

// The Options action after the password: asks the serving front end to show the options of the
// mode's device (TFrontEnd::ShowDeviceOptions with the device's ShowOptionDialog) when the device
// reference of the mode is set; otherwise nothing. Without a serving front end (a window made on
// its own) the device's dialog runs in place.
void ShowModeOptionDialog();
