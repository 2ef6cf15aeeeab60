/*
 * Serves one door-lock request from start to answer. The raw text is logged, then parsed, and a
 * parse failure is rethrown so that no answer is sent. The request type (and, for an issue, its
 * room) is noted on the connection before any work, then the outcome after it. IssueCard, ReadCard
 * and EraseCard each answer one DoorResponse with code 200 or 500. An issue is built from request
 * fields 1 to 10 and handed to IssueGuestCard; a read or erase holds the door-lock lock around its
 * device call. An unknown type is noted as NoAnswer and gets no response.
 */
#include "DoorlockMessageHandlerUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockIssueUnit.h"
#include "shell/DateTimeUnit.h"
#include "shell/LogFileUnit.h"
#include "shell/SendResponseUnit.h"
#include "shell/SysOptionUnit.h"
#include "shell/TextUnit.h"
#include "shell/XmlMessageUnit.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

// Filled per request and serialised by ResponseToXml. CardNo stays 0 unless a successful read or
// an issue set it.
struct TDoorlockMessageHandler::TResponse {
    std::string RequestID;
    std::string ResultCode;
    std::string ResultMessage;
    int64_t CardNo = 0;
};

namespace {

// IssueCard reads field indexes up to 10, so the request must hold eleven fields.
constexpr size_t IssueFieldCount = 11;

// A number other than zero or "True" is a copy; zero, "False" and anything else are not.
bool CopyFlag(std::string_view text) {
    if (EqualsIgnoringCase(text, "true"))
        return true;
    // Numbers may stand between blanks and carry a plus sign.
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Only a sign, a point or a digit may start the number, so words that from_chars would also
    // take, such as inf or nan, count as no copy.
    if (text.empty() || !(text[0] == '-' || text[0] == '.' || (text[0] >= '0' && text[0] <= '9')))
        return false;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must parse. For example, " +2 " trims to "2" and is a copy, "0.0" parses to
    // zero and is not, and "1x" leaves text unread and is not.
    return ec == std::errc() && end == text.data() + text.size() && value != 0;
}

// The room of an issue as the operator names it: building-floor-room; empty when the request
// holds no room.
std::string RoomSubject(const TXmlRequest& request) {
    // Fields 2 to 4 are building, floor and room. Field 4 stands for the whole room, so a request
    // without it names no subject.
    if (!request.HasField(4))
        return {};
    return request.FieldText(2) + "-" + request.FieldText(3) + "-" + request.FieldText(4);
}

// The request read; when it cannot be, the log says why before the connection ends unanswered.
TXmlRequest ParseRequest(const std::string& text) {
    try {
        return TXmlRequest(text);
    } catch (const std::invalid_argument& error) {
        WriteLog(std::string("请求无法处理：") + error.what());
        // Rethrown so that HandleMessage ends before any response is built.
        throw;
    }
}

TDateTime ParseDateTime(const std::string& date, const std::string& time) {
    const std::string text = date + " " + time;
    if (auto value = TDateTime::Parse(text))
        return *value;
    throw std::invalid_argument("'" + text + "' is not a valid date and time");
}

} // namespace

std::string ResponseToXml(const TDoorlockMessageHandler::TResponse& response) {
    return "<DoorResponse>" + XmlElement("RequestID", response.RequestID) +
           XmlElement("ResultCode", response.ResultCode) +
           XmlElement("ResultMessage", response.ResultMessage) +
           XmlElement("CardNo", std::to_string(response.CardNo)) + "</DoorResponse>";
}

void TDoorlockMessageHandler::HandleMessage(TConnection& connection, const std::string& text) {
    WriteLog("收到消息: \r\n" + std::string(connection.LoggedRequest(text)));

    const TXmlRequest request = ParseRequest(text);
    const std::string type = request.Type();
    TResponse response;
    connection.NoteRequest(type, type == "IssueCard" ? RoomSubject(request) : std::string());

    WriteLog("执行操作->");
    if (type == "IssueCard") {
        int64_t cardNo = 0;
        // A short field list, a bad date or a shift out of range throws out of here, so the issue
        // gets no response at all.
        const bool issued = IssueCard(request, cardNo);
        const std::string roomCode = request.FieldText(4);
        response.ResultCode = issued ? "200" : "500";
        response.ResultMessage = issued ? "发卡成功" : "发卡失败";
        // CardNo is 0 when the issue failed, because IssueGuestCard writes it only on success.
        response.CardNo = cardNo;
        WriteLog("房间(" + roomCode + (issued ? ")发卡成功" : ")发卡失败"));
        connection.NoteOutcome(issued ? TActivityOutcome::Succeeded : TActivityOutcome::Failed);
        SendResponse(connection, ResponseToXml(response));
    } else if (type == "ReadCard") {
        int64_t cardNo = 0;
        if (ReadCard(cardNo)) {
            response.ResultCode = "200";
            response.ResultMessage = "读卡成功";
            response.CardNo = cardNo;
            WriteLog("读卡成功，卡号为：" + std::to_string(cardNo));
            connection.NoteOutcome(TActivityOutcome::Succeeded);
        } else {
            response.ResultCode = "500";
            response.ResultMessage = "读卡失败";
            WriteLog("读卡失败");
            connection.NoteOutcome(TActivityOutcome::Failed);
        }
        SendResponse(connection, ResponseToXml(response));
    } else if (type == "EraseCard") {
        if (EraseCard()) {
            response.ResultCode = "200";
            response.ResultMessage = "注销卡成功 ";
            WriteLog("注销卡成功");
            connection.NoteOutcome(TActivityOutcome::Succeeded);
        } else {
            response.ResultCode = "500";
            response.ResultMessage = "注销卡失败 ";
            WriteLog("注销卡失败");
            connection.NoteOutcome(TActivityOutcome::Failed);
        }
        SendResponse(connection, ResponseToXml(response));
    } else {
        connection.NoteOutcome(TActivityOutcome::NoAnswer, "未知请求类型");
    }
    WriteLog("完成一次操作");
}

bool TDoorlockMessageHandler::IssueCard(const TXmlRequest& request, int64_t& CardNo) {
    if (request.FieldCount() < IssueFieldCount)
        throw std::invalid_argument("IssueCard needs 11 fields");
    const TSysOption& options = CurrentOptions();

    TCardIssue issue;
    issue.RegisterId = request.FieldText(1);
    issue.BuildingCode = request.FieldText(2);
    issue.FloorCode = request.FieldText(3);
    issue.RoomCode = request.FieldText(4);
    issue.GuestName = request.FieldText(5);
    // The card opens earlier and closes later than the stay. With DelayMinutes 30, a check-in at
    // 14:00 becomes 13:30; the check-out moves forward by DelayMinutes2.
    issue.CheckIn = ShiftMinutes(ParseDateTime(request.FieldText(6), request.FieldText(7)),
                                 -int64_t{options.DelayMinutes});
    issue.CheckOut = ShiftMinutes(ParseDateTime(request.FieldText(8), request.FieldText(9)),
                                  options.DelayMinutes2);
    issue.IsCopy = CopyFlag(request.FieldText(10));
    return IssueGuestCard(issue, CardNo);
}

bool TDoorlockMessageHandler::ReadCard(int64_t& CardNo) {
    // Holding the lock keeps a read from running while an issue is using the encoder.
    auto guard = LockDoorlockOperations();
    TBaseDoorlock* device = Doorlock;
    return device && device->ReadCard(CardNo);
}

bool TDoorlockMessageHandler::EraseCard() {
    auto guard = LockDoorlockOperations();
    TBaseDoorlock* device = Doorlock;
    return device && device->EraseCard();
}
