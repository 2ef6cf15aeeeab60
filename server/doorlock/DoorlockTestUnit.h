#pragma once

#include "shell/DateTimeUnit.h"
#include "shell/DialogOutcomeUnit.h"

#include <string>

// The door-lock test dialog's operations: the operator drives the encoder by hand. Every
// encoder call runs under the door-lock lock (LockDoorlockOperations), as a request's does, and
// does nothing while no device is installed. They report through the log lines of the device
// and the store; a failure is an Error outcome with the text the dialog shows.

// The dialog's fields as the operator typed them.
struct TDoorlockTestCard {
    std::string BuildingCode = "00";
    std::string FloorCode = "01";
    std::string RoomCode = "01";
    std::string CheckIn;  // yyyy-mm-dd hh:nn:ss
    std::string CheckOut; // yyyy-mm-dd hh:nn:ss
    bool IsCopy = false;
};

// The fields when the dialog opens at `now`: check-in an hour before, check-out two days after.
TDoorlockTestCard DoorlockTestOpening(TDateTime now);

TDialogOutcome DoorlockTestOpenPort();
TDialogOutcome DoorlockTestBeep();
TDialogOutcome DoorlockTestClosePort();

// Issues a key card for the typed room and times as they stand (the delay settings are for the
// hotel system's times, not the operator's), for the guest "Test", through the same path as an
// IssueCard request, so the stores record it as they would. A time that does not parse is an
// Error outcome and touches nothing.
TDialogOutcome DoorlockTestWriteCard(const TDoorlockTestCard& card);

// Reads the card on the encoder; on success `cardNo` receives the number to show ("0" when the
// device found none), after a failure it is left as it was.
TDialogOutcome DoorlockTestReadCard(std::string& cardNo);

TDialogOutcome DoorlockTestEraseCard();
