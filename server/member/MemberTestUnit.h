#pragma once

#include "shell/DialogOutcomeUnit.h"

#include <string>
#include <string_view>

// The member test dialog's operations: the operator tries the member-card device by hand. Each
// calls one operation of MemberCard directly, nothing goes through the request handler, and
// nothing happens while no device is installed. A failure is an Error outcome with the text the
// dialog shows.

// The card kinds the dialog offers, the hotel's own card first; the operator may type another.
inline constexpr const char* MemberTestHotelCard = "酒店会员卡";
inline constexpr const char* MemberTestAllianceCard = "Corvel联盟卡";

// The device channel of a card kind: the hotel's own card is -1, any other text 11.
int MemberTestChannel(std::string_view cardKind);

TDialogOutcome MemberTestOpenPort();
TDialogOutcome MemberTestClosePort();
TDialogOutcome MemberTestBeep();

// What a read hands out to show; empty where the device gave nothing.
struct TMemberTestRead {
    std::string CardNo;
    std::string Password;
};

// Reads a card of `cardKind`. Whatever the device answers, `read` shows what it handed out (a
// failed read empties both); after an Error outcome it is left as it was.
TDialogOutcome MemberTestReadCard(std::string_view cardKind, TMemberTestRead& read);

// Writes `cardNo` on a card of `cardKind`; the other values stay empty.
TDialogOutcome MemberTestWriteCard(std::string_view cardKind, const std::string& cardNo);
