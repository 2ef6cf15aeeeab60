#include "DoorlockRecordManagerUnit.h"

#include "shell/LogFileUnit.h"

TDoorlockRecordManager* DoorlockRecordManager = nullptr;

namespace {

std::string TimeText(TDateTime time) {
    return time.IsZero() ? std::string() : time.Format();
}

} // namespace

std::string TIssueCardRecord::Describe() const {
    return "RegisterId=" + RegisterId + ", CardNo=" + CardNo + ", RoomNo=" + RoomNo +
           ", CardType=" + std::to_string(CardType) +
           ", LastCheckInTime=" + TimeText(LastCheckInTime) +
           ", CheckInTime=" + TimeText(CheckInTime) + ", CheckOutTime=" + TimeText(CheckOutTime) +
           ", IsCopy=" + (IsCopy ? "1" : "0") + ", GuestName=" + GuestName +
           ", OpratingTime=" + TimeText(OpratingTime);
}

void TRecordTransaction::Commit() {
    DoCommit();
    for (const std::string& room : NewRooms_)
        WriteLog("新建房间" + room);
    NewRooms_.clear();
}
