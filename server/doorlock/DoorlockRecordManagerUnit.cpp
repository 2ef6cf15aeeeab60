/*
 * Holds the program-wide store pointer, renders the record columns in their stored order,
 * describes a record for the log, and commits a transaction, announcing the rooms it added only
 * after the back end's commit has returned.
 */
#include "DoorlockRecordManagerUnit.h"

#include "shell/LogFileUnit.h"

#include <cctype>
#include <iterator>

TDoorlockRecordManager* DoorlockRecordManager = nullptr;

namespace {

std::string TimeText(TDateTime time) {
    // The zero time renders as empty text, so a record with no check-out shows "CheckOutTime=".
    return time.IsZero() ? std::string() : time.Format();
}

} // namespace

std::string JoinRecordColumns(const std::function<std::string(const TRecordColumn&)>& write) {
    std::string out;
    for (const TRecordColumn& column : IssueCardRecordColumns) {
        if (!out.empty())
            out += ", ";
        out += write(column);
    }
    return out;
}

std::string LowerCaseName(const TRecordColumn& column) {
    std::string name = column.Name;
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::string TIssueCardRecord::Describe() const {
    const std::string values[] = {RegisterId,
                                  CardNo,
                                  RoomNo,
                                  std::to_string(CardType),
                                  TimeText(LastCheckInTime),
                                  TimeText(CheckInTime),
                                  TimeText(CheckOutTime),
                                  IsCopy ? "1" : "0",
                                  GuestName,
                                  TimeText(OpratingTime)};
    // Values must match the columns one for one and in order, so a column added without a value
    // fails to compile.
    static_assert(std::size(values) == std::size(IssueCardRecordColumns));
    size_t at = 0;
    // Pairs each column with values[at], which relies on JoinRecordColumns calling write once per
    // column, in order.
    return JoinRecordColumns([&](const TRecordColumn& column) {
        return std::string(column.Name).append("=").append(values[at++]);
    });
}

void TRecordTransaction::Commit() {
    // A throw here skips the log lines below.
    DoCommit();
    for (const std::string& room : NewRooms_)
        WriteLog("新建房间" + room);
    NewRooms_.clear();
}
