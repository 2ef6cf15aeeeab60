/*
 * Offers the member-card test operations without any widget. Each runs its call on MemberCard
 * inside RunDialogOperation and does nothing when no device is installed. The card kind picks the
 * channel: -1 for the hotel card, 11 for any other kind. A read hands back only the card number
 * and password, with null outputs as empty text.
 */
#include "member/MemberTestUnit.h"

#include "member/BaseMemberUnit.h"

namespace {

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

template <typename TCall> TDialogOutcome OnDevice(TCall call) {
    return RunDialogOperation([&] {
        if (MemberCard)
            call(*MemberCard);
    });
}

} // namespace

int MemberTestChannel(std::string_view cardKind) {
    // Only the exact hotel-card text gives -1; anything else gives 11.
    return cardKind == MemberTestHotelCard ? -1 : 11;
}

TDialogOutcome MemberTestOpenPort() {
    return OnDevice([](TBaseMember& device) { device.OpenPort(); });
}

TDialogOutcome MemberTestClosePort() {
    return OnDevice([](TBaseMember& device) { device.ClosePort(); });
}

TDialogOutcome MemberTestBeep() {
    return OnDevice([](TBaseMember& device) { device.Beep(); });
}

TDialogOutcome MemberTestReadCard(std::string_view cardKind, TMemberTestRead& read) {
    return OnDevice([&](TBaseMember& device) {
        const char* cardNo = "";
        const char* password = "";
        const char* expireDate = "";
        const char* guestName = "";
        const char* score = "";
        // The result does not matter here: the dialog shows whatever the device handed out.
        device.ReadCard(false, cardNo, password, expireDate, guestName, score,
                        MemberTestChannel(cardKind));
        // The expiry date, guest name and score are read but dropped.
        read = {Text(cardNo), Text(password)};
    });
}

TDialogOutcome MemberTestWriteCard(std::string_view cardKind, const std::string& cardNo) {
    return OnDevice([&](TBaseMember& device) {
        device.WriteCard(cardNo, std::string(), std::string(), std::string(),
                         MemberTestChannel(cardKind));
    });
}
