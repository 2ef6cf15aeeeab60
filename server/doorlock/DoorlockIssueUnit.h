#pragma once

#include "shell/DateTimeUnit.h"

#include <cstdint>
#include <string>

// One key-card issue as the request handler and the test dialog both ask for it. CheckIn and
// CheckOut are final: any delay shift of the caller is already applied.
struct TCardIssue {
    std::string RegisterId;
    std::string BuildingCode;
    std::string FloorCode;
    std::string RoomCode;
    std::string GuestName;
    TDateTime CheckIn;
    TDateTime CheckOut;
    bool IsCopy = false;

    // Building, floor and room codes joined as received.
    std::string RoomNo() const { return BuildingCode + FloorCode + RoomCode; }
};

// Issues one key card on Doorlock and keeps the room's stay and the issue record as the
// settings ask. With either store setting on, the issue's store transaction begins before the
// encoder is touched and commits after it, and serialises issues on the store, so that two keys
// of one stay can never get two different start times or two room rows; the door-lock lock is
// held for the encoder call alone. The card starts at CheckIn, or with the native database on at
// the stay's start (now minus DelayMinutes for a new check-in, the stored start for a copy).
// CardNo is written only on success. Answers false with no device, and false without touching the
// encoder, a log line saying why, when the check-out is not later than the card's start: such a
// card opens no door. The record of that failed issue is kept like any other, and the room's
// stay is neither set nor opened by it.
//
// With either store setting on, the store must answer first (within 5 seconds, the issue before
// it included) and give the issue every lock its writes need (the room, write access to the
// tables): when it does not, or cannot promise to keep the record, no card is written and the
// answer is false; once one issue has timed out on the store, the next ones fail at once until
// it answers again (a room another station holds fails that room's issue alone). The room row and
// the record commit together; when that fails after the card was written, the answer stays true and
// the log (or, failing that, standard error) holds what was lost. Errors of the device (a code that
// is no integer in range) pass on to the caller; a stay that a copy opened is kept.
bool IssueGuestCard(const TCardIssue& issue, int64_t& CardNo);

// when moved by minutes; throws std::out_of_range, after a log line, when that leaves the
// years 1 to 9999.
TDateTime ShiftMinutes(TDateTime when, int64_t minutes);
