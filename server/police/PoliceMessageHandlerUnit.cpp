#include "PoliceMessageHandlerUnit.h"

#include "shell/IntegerTextUnit.h"
#include "shell/LogFileUnit.h"
#include "shell/SendResponseUnit.h"
#include "shell/XmlMessageUnit.h"

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace {

// Decimal, as gender codes are stored.
int32_t ParseGenderID(const std::string& text) {
    const std::optional<int32_t> value = ParseInteger(text);
    if (!value)
        throw std::invalid_argument("'" + text + "' is not a valid integer value");
    return *value;
}

// The request's type for the activity list; every request gets the guest, so a text that is no
// XML still has one, just no type. One that holds a character XML forbids is malformed and
// leaves, logged, by its exception.
std::string RequestType(const std::string& text) {
    try {
        return TXmlRequest(text).Type();
    } catch (const TForbiddenCharacterError& error) {
        WriteLog(std::string("请求无法处理：") + error.what());
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

void TPoliceMessageHandler::HandleMessage(TConnection& connection, const std::string& text) {
    WriteLog("收到消息: \r\n" + std::string(connection.LoggedRequest(text)));
    connection.NoteRequest(RequestType(text));
    // Without an installed device there is no guest to give; the client still gets an answer.
    const std::optional<TGuest> guest = Police ? Police->GetGuest() : std::nullopt;
    // Rendered whole first, so that a guest that cannot be rendered is neither logged nor sent.
    std::string reply = "<PoliceResponse>";
    if (guest) {
        try {
            reply.append(GuestToXml(*guest));
        } catch (const std::exception& error) {
            WriteLog(std::string("住客记录无法应答：") + error.what());
            throw;
        }
    }
    reply.append("</PoliceResponse>");
    WriteLog("返回结果: \r\n" + reply);
    if (guest)
        connection.NoteOutcome(TActivityOutcome::Succeeded);
    else
        connection.NoteOutcome(TActivityOutcome::Failed, "无住客记录");
    SendResponse(connection, reply);
}

std::string GuestToXml(const TGuest& guest) {
    // Widened first so that the largest code still gets its successor.
    const std::string salutation = std::to_string(std::int64_t{ParseGenderID(guest.GenderID)} + 1);

    // Every guest goes out as an identity card, whatever the device recorded.
    return "<Guest>" + XmlElement("RoomNo", guest.RoomNo) +
           XmlElement("EnterTime", guest.EnterTime) + XmlElement("IdCardTypeID", "11") +
           XmlElement("IdCardNo", guest.IdCardNo) + XmlElement("Name", guest.Name) +
           XmlElement("Nationality", guest.Nationality) + XmlElement("GenderID", guest.GenderID) +
           XmlElement("SalutationID", salutation) + XmlElement("CountryCode", guest.CountryCode) +
           XmlElement("ProvinceCode", guest.ProvinceCode) + XmlElement("Address", guest.Address) +
           XmlElement("Birthday", guest.Birthday) + "</Guest>";
}
