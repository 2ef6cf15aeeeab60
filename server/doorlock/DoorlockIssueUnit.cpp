#include "DoorlockIssueUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "shell/LogFileUnit.h"
#include "shell/SysOptionUnit.h"

#include <chrono>
#include <stdexcept>

namespace {

// A PMS waits about 20 seconds for its answer; the store may take a quarter of that while the
// door-lock lock keeps every other request waiting.
constexpr std::chrono::milliseconds StoreWait{5000};

struct TIssueOutcome {
    bool Issued = false;
    // The issue's transaction was committed and is to be made durable before the answer.
    bool Committed = false;
    TIssueCardRecord Record;
};

// The room's stay and the issue record as they were to be stored, for the desk to enter again.
void LogLostRecords(const TCardIssue& issue, const TSysOption& options,
                    const TIssueCardRecord& record) {
    if (options.UseNativeDoorlockDb && !issue.IsCopy)
        WriteLog("房间入住时间未能保存，请补录：RoomNo=" + record.RoomNo +
                 ", LastCheckInTime=" + record.LastCheckInTime.Format());
    if (options.SaveDoorlockRecord)
        WriteLog("发卡记录未能保存，请补录：" + record.Describe());
}

// The start-time look-up, the room row, the encoder call and the stored records as one step.
TIssueOutcome IssueUnderLock(const TCardIssue& issue, const TSysOption& options,
                             TDoorlockRecordManager* store, int64_t& CardNo) {
    const std::string roomNo = issue.RoomNo();
    auto guard = LockDoorlockOperations();
    const TDateTime stayStart = ShiftMinutes(TDateTime::Now(), -int64_t{options.DelayMinutes});

    // With either setting on, the issue needs the store: the stay's start to read or keep, or
    // the record to keep. A store that does not answer now gets no card written.
    std::unique_ptr<TRecordTransaction> work;
    TDateTime start = issue.CheckIn;
    if (options.UseNativeDoorlockDb || options.SaveDoorlockRecord) {
        try {
            if (!store)
                throw TRecordStoreError(StoreNotOpenText);
            work = store->Begin(StoreWait);
            if (options.UseNativeDoorlockDb) {
                if (!issue.IsCopy) {
                    start = stayStart;
                } else if (const auto stored = work->GetLastCheckInTime(roomNo)) {
                    start = *stored;
                } else {
                    // A copy for a room we know nothing of opens its stay now, card or no card.
                    start = stayStart;
                    work->AddRoom(roomNo, start);
                }
            }
        } catch (const TRecordStoreError& error) {
            WriteLog(error.what());
            WriteLog("房间(" + issue.RoomCode + ")记录库无法使用，未写卡");
            return {};
        }
    }

    bool issued = false;
    try {
        if (TBaseDoorlock* device = Doorlock)
            issued = device->IssueCard(issue.RegisterId, issue.BuildingCode, issue.FloorCode,
                                       issue.RoomCode, issue.GuestName, start, start,
                                       issue.CheckOut, issue.CheckOut, issue.IsCopy, CardNo);
    } catch (...) {
        // The request is abandoned; the stay a copy opened stays, as it would for a failed card.
        if (work) {
            try {
                work->Commit();
            } catch (const std::exception& error) {
                WriteLog(error.what());
            }
        }
        throw;
    }
    TIssueOutcome outcome{issued, false, {}};
    if (!work)
        return outcome;

    outcome.Record = {issue.RegisterId,
                      issued ? std::to_string(CardNo) : "0",
                      roomNo,
                      1,
                      start,
                      issue.CheckIn,
                      issue.CheckOut,
                      issue.IsCopy,
                      issue.GuestName,
                      TDateTime::Now()};
    try {
        if (issued && options.UseNativeDoorlockDb && !issue.IsCopy)
            work->SetLastCheckInTime(roomNo, start);
        if (options.SaveDoorlockRecord)
            work->AddIssueCardRecord(outcome.Record);
        work->Commit();
        outcome.Committed = true;
    } catch (const std::exception& error) {
        WriteLog(error.what());
        // The guest holds a working card: the answer stays a success, and the log keeps what
        // the store lost.
        if (issued)
            LogLostRecords(issue, options, outcome.Record);
    }
    return outcome;
}

} // namespace

TDateTime ShiftMinutes(TDateTime when, int64_t minutes) {
    try {
        return when.IncMinute(minutes);
    } catch (const std::out_of_range&) {
        const std::string message =
            when.Format() + " 移动 " + std::to_string(minutes) + " 分钟后超出日期范围";
        WriteLog(message);
        throw std::out_of_range(message);
    }
}

bool IssueGuestCard(const TCardIssue& issue, int64_t& CardNo) {
    const TSysOption& options = CurrentOptions();
    // The store lives from start-up until after the last request has ended.
    TDoorlockRecordManager* store = DoorlockRecordManager;
    const TIssueOutcome outcome = IssueUnderLock(issue, options, store, CardNo);
    // What the issue stored is on disk before anyone hears of the card; concurrent issues share
    // the flush.
    if (outcome.Committed) {
        try {
            store->WaitDurable();
        } catch (const std::exception& error) {
            WriteLog(error.what());
            if (outcome.Issued)
                LogLostRecords(issue, options, outcome.Record);
        }
    }
    return outcome.Issued;
}
