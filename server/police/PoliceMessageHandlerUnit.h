#pragma once

#include "police/BasePoliceUnit.h"
#include "shell/RequestListenerUnit.h"

#include <optional>
#include <string>

// Serves one police request: whatever the request says, the answer is the device's current
// guest. The request is only logged.
class TPoliceMessageHandler : public TMessageHandler {
public:
    // Logs the request, then logs and sends the reply. Leaves by an exception, before the reply
    // is logged or written, when the request holds a character XML forbids or the guest cannot
    // be rendered; the log says why.
    void HandleMessage(TConnection& connection, const std::string& text) override;
};

// The guest as one Guest element. IdCardTypeID is always "11" and SalutationID is GenderID + 1,
// whatever the record's own fields hold. Throws std::invalid_argument("'<GenderID>' is not a
// valid integer value") when GenderID is no decimal integer, and when a field holds what XML
// cannot carry (EscapeXml).
std::string GuestToXml(const TGuest& guest);
