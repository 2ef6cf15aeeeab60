/*
 * Backs the door-lock test dialog, one function per button, each returning the TDialogOutcome of
 * RunDialogOperation. Port, beep, read and erase go through OnEncoder, which holds the door-lock
 * lock only for the device call and skips the call while Doorlock is null. Writing a card instead
 * builds a TCardIssue from the typed fields and hands it to IssueGuestCard, which takes the lock
 * itself. The typed times are parsed before the issue is made, so a bad time throws before
 * anything reaches a device or store.
 */
#include "doorlock/DoorlockTestUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockIssueUnit.h"

#include <cstdint>
#include <stdexcept>

namespace {

// The throw escapes from inside the callable given to RunDialogOperation, which is how an
// unparsable time becomes the dialog's Error outcome.
TDateTime ParseTyped(const std::string& text) {
    if (auto value = TDateTime::Parse(text))
        return *value;
    throw std::invalid_argument("'" + text + "' 不是有效的日期时间");
}

// One encoder call under the door-lock lock; nothing without a device.
template <typename TCall> TDialogOutcome OnEncoder(TCall call) {
    return RunDialogOperation([&] {
        auto guard = LockDoorlockOperations();
        if (Doorlock)
            call(*Doorlock);
    });
}

} // namespace

TDoorlockTestCard DoorlockTestOpening(TDateTime now) {
    TDoorlockTestCard card;
    // Example: at 10:00 the check-in is 09:00 the same day and the check-out is 10:00 two days
    // later, since 2 * 24 * 60 = 2880 minutes.
    card.CheckIn = now.IncMinute(-60).Format();
    card.CheckOut = now.IncMinute(2 * 24 * 60).Format();
    return card;
}

TDialogOutcome DoorlockTestOpenPort() {
    return OnEncoder([](TBaseDoorlock& device) { device.OpenPort(); });
}

TDialogOutcome DoorlockTestBeep() {
    return OnEncoder([](TBaseDoorlock& device) { device.Beep(); });
}

TDialogOutcome DoorlockTestClosePort() {
    return OnEncoder([](TBaseDoorlock& device) { device.ClosePort(); });
}

TDialogOutcome DoorlockTestWriteCard(const TDoorlockTestCard& card) {
    return RunDialogOperation([&] {
        TCardIssue issue;
        issue.BuildingCode = card.BuildingCode;
        issue.FloorCode = card.FloorCode;
        issue.RoomCode = card.RoomCode;
        issue.GuestName = "Test";
        issue.CheckIn = ParseTyped(card.CheckIn);
        issue.CheckOut = ParseTyped(card.CheckOut);
        issue.IsCopy = card.IsCopy;
        // The issue takes the door-lock lock itself, for the encoder call alone.
        int64_t cardNo = 0;
        // The number IssueGuestCard reports lands in this local and is dropped; the dialog gets
        // only the outcome.
        IssueGuestCard(issue, cardNo);
    });
}

TDialogOutcome DoorlockTestReadCard(std::string& cardNo) {
    int64_t read = 0;
    // With no device installed the call is skipped and `read` stays 0, so a None outcome then
    // shows "0".
    TDialogOutcome outcome = OnEncoder([&](TBaseDoorlock& device) { device.ReadCard(read); });
    // Only a None outcome copies the number, so after any failure `cardNo` keeps the text it had.
    if (outcome.Notice == TDialogNotice::None)
        cardNo = std::to_string(read);
    return outcome;
}

TDialogOutcome DoorlockTestEraseCard() {
    return OnEncoder([](TBaseDoorlock& device) { device.EraseCard(); });
}
