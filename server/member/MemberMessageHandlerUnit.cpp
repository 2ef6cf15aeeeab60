/*
 * Answers member-card requests that arrive on a listener connection by passing them to the
 * installed MemberCard device. HandleMessage logs the request, parses it with TXmlRequest and
 * dispatches on its type. A write takes five children plus a channel and is answered 200 or 500. A
 * read takes an integer flag and a channel, copies the device's texts at once, and answers with
 * the card's data or a failure. A malformed request leaves by std::invalid_argument; an unknown
 * type is only recorded on the connection, with no answer. ResponseToXml builds the DoorResponse
 * text.
 */
#include "MemberMessageHandlerUnit.h"

#include "member/BaseMemberUnit.h"
#include "shell/IntegerTextUnit.h"
#include "shell/LogFileUnit.h"
#include "shell/SendResponseUnit.h"
#include "shell/XmlMessageUnit.h"

#include <optional>
#include <stdexcept>

namespace {

// Throws, so a missing child ends the request rather than being read as empty text.
std::string RequiredFieldText(const TXmlRequest& request, size_t index) {
    if (!request.HasField(index))
        throw std::invalid_argument("child element " + std::to_string(index) + " is missing");
    return request.FieldText(index);
}

// -1 when the child is absent or holds no decimal integer.
int ChannelAt(const TXmlRequest& request, size_t index) {
    if (!request.HasField(index))
        return -1;
    // A child such as "abc" that ParseInteger rejects becomes -1, the hotel card's channel.
    return ParseInteger(request.FieldText(index)).value_or(-1);
}

// The request read; when it cannot be, the log says why before the connection ends unanswered.
TXmlRequest ParseRequest(const std::string& text) {
    try {
        return TXmlRequest(text);
    } catch (const std::invalid_argument& error) {
        WriteLog(std::string("请求无法处理：") + error.what());
        // Rethrows the same exception once the reason is logged.
        throw;
    }
}

std::string Copy(const char* text) {
    return text ? text : "";
}

} // namespace

void TMemberMessageHandler::HandleMessage(TConnection& connection, const std::string& text) {
    WriteLog("收到消息: \r\n" + std::string(connection.LoggedRequest(text)));

    const TXmlRequest request = ParseRequest(text);
    const std::string type = request.Type();

    TResponse response;
    // Noted before any child is read, and again once the card number is known.
    connection.NoteRequest(type);
    if (type == "WriteMemberCard") {
        // Read here for the response and the log; WriteCard reads it again along with the other
        // children.
        const std::string cardNo = RequiredFieldText(request, 1);
        connection.NoteRequest(type, cardNo);
        // A missing child among 0 to 4 throws out of here before the outcome is noted.
        const bool written = WriteCard(request);
        connection.NoteOutcome(written ? TActivityOutcome::Succeeded : TActivityOutcome::Failed);
        response.ResultCode = written ? "200" : "500";
        response.ResultMessage = written ? "写卡成功" : "写卡失败";
        response.CardNo = cardNo;
        WriteLog((written ? "写卡成功,卡号为:" : "写卡失败,卡号为:") + cardNo);
        SendResponse(connection, ResponseToXml(response));
    } else if (type == "ReadMemberCard") {
        const std::string flagText = RequiredFieldText(request, 1);
        const std::optional<int32_t> flagValue = ParseInteger(flagText);
        if (!flagValue)
            throw std::invalid_argument("'" + flagText + "' is not a valid integer value");
        // Any integer other than 1, such as 0 or 2, gives false.
        const bool flag = *flagValue == 1;
        const int channel = ChannelAt(request, 2);

        // cardNo starts as empty text and the other outputs as null; Copy turns null into empty
        // text either way.
        const char* cardNo = "";
        const char* password = nullptr;
        const char* expireDate = nullptr;
        const char* guestName = nullptr;
        const char* score = nullptr;
        bool read = ReadCard(flag, cardNo, password, expireDate, guestName, score, channel);
        // The device owns the texts; copy them before anything else can call it again.
        const std::string readCardNo = Copy(cardNo);
        if (read) {
            response.CardNo = readCardNo;
            response.Password = Copy(password);
            response.ExpireDate = Copy(expireDate);
            response.GuestName = Copy(guestName);
            response.Score = Copy(score);
        }

        WriteLog("CardNo1:" + readCardNo);
        std::string answer;
        if (read) {
            response.ResultCode = "200";
            response.ResultMessage = "读卡成功";
            try {
                answer = ResponseToXml(response);
            } catch (const std::invalid_argument& error) {
                // What the card holds cannot travel in XML: the client is told the read failed
                // rather than given an answer it cannot parse.
                WriteLog(std::string("读卡失败：卡上的数据无法应答，") + error.what());
                read = false;
                // Cleared so the failure answer built below carries none of the card's data, which
                // would fail to encode again.
                response = TResponse{};
            }
        }
        // The card number is noted only for a read that will be answered as a success.
        connection.NoteRequest(type, read ? readCardNo : std::string());
        connection.NoteOutcome(read ? TActivityOutcome::Succeeded : TActivityOutcome::Failed);
        if (read) {
            WriteLog("读卡成功，卡号为：" + readCardNo);
        } else {
            response.ResultCode = "500";
            response.ResultMessage = "读卡失败";
            WriteLog("读卡失败");
            // Built here only for a failure; a success's answer was built in the try above.
            answer = ResponseToXml(response);
        }
        SendResponse(connection, answer);
    } else {
        // No response is sent for an unknown type.
        connection.NoteOutcome(TActivityOutcome::NoAnswer, "未知请求类型");
    }
}

bool TMemberMessageHandler::WriteCard(const TXmlRequest& request) {
    // Child 0 must be present, but its text is not passed on.
    RequiredFieldText(request, 0);
    std::string cardNo = RequiredFieldText(request, 1);
    std::string secondValue = RequiredFieldText(request, 2);
    std::string thirdValue = RequiredFieldText(request, 3);
    std::string fourthValue = RequiredFieldText(request, 4);
    const int channel = ChannelAt(request, 5);
    // The children are checked before the device, so a malformed write throws even when no device
    // is installed.
    if (!MemberCard)
        return false;
    return MemberCard->WriteCard(std::move(cardNo), std::move(secondValue), std::move(thirdValue),
                                 std::move(fourthValue), channel);
}

bool TMemberMessageHandler::ReadCard(bool Flag, const char*& CardNo, const char*& Password,
                                     const char*& ExpireDate, const char*& GuestName,
                                     const char*& Score, int Channel) {
    if (!MemberCard)
        return false;
    return MemberCard->ReadCard(Flag, CardNo, Password, ExpireDate, GuestName, Score, Channel);
}

std::string TMemberMessageHandler::ResponseToXml(const TResponse& response) {
    // Password travels last although the response holds it fifth: PMS clients expect this order.
    return "<DoorResponse>" + XmlElement("RequestID", response.RequestID) +
           XmlElement("ResultCode", response.ResultCode) +
           XmlElement("ResultMessage", response.ResultMessage) +
           XmlElement("CardNo", response.CardNo) + XmlElement("ExpireDate", response.ExpireDate) +
           XmlElement("GuestName", response.GuestName) + XmlElement("Score", response.Score) +
           XmlElement("Password", response.Password) + "</DoorResponse>";
}
