#include "police/PoliceTestUnit.h"

#include "police/BasePoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"

TDialogOutcome PoliceTestGuest() {
    if (!Police)
        return {};
    std::string text;
    TDialogOutcome outcome = RunDialogOperation([&] {
        const std::optional<TGuest> guest = Police->GetGuest();
        // With no guest there is nothing to render; the operator is told so instead of an empty
        // box.
        text = guest ? GuestToXml(*guest) : std::string(NoPoliceGuestText);
    });
    if (outcome.Notice == TDialogNotice::Error)
        return outcome;
    return {TDialogNotice::Message, std::move(text), false};
}
