#include "DoorlockIssueUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "doorlock/StoreStallUnit.h"
#include "shell/LogFileUnit.h"
#include "shell/SysOptionUnit.h"

#include <chrono>
#include <stdexcept>

namespace {

// A PMS waits about 20 seconds for its answer; an issue waits for the store (the issue before it
// included) a quarter of that at most.
constexpr std::chrono::milliseconds StoreWait{5000};

struct TIssueOutcome {
    bool Issued = false;
    // The issue's transaction was committed and is to be made durable before the answer.
    bool Committed = false;
    TIssueCardRecord Record;
};

// The room's stay and the issue record as they were to be stored, for the desk to enter again.
// When the log cannot take them (a full disk), they go to standard error and so to the journal.
void LogLostRecords(const TCardIssue& issue, const TSysOption& options,
                    const TIssueCardRecord& record) {
    if (options.UseNativeDoorlockDb && !issue.IsCopy)
        WriteLogOrStandardError("房间入住时间未能保存，请补录：RoomNo=" + record.RoomNo +
                                ", LastCheckInTime=" + record.LastCheckInTime.Format());
    if (options.SaveDoorlockRecord)
        WriteLogOrStandardError("发卡记录未能保存，请补录：" + record.Describe());
}

void LogStoreFailure(const TRecordStoreError& error) {
    WriteLog(error.what());
    if (dynamic_cast<const TRecordStoreTimeout*>(&error))
        RecordStoreStall().TimedOut();
}

// Whether a card from `start` to the issue's check-out opens a door at all. One whose end is not
// after its start opens none, and the desk would hand it over as good: the log says why no card
// was written.
bool OpensADoor(const TCardIssue& issue, TDateTime start, bool log) {
    if (issue.CheckOut > start)
        return true;
    if (log)
        WriteLog("房间(" + issue.RoomCode + ")退房时间" + issue.CheckOut.Format() +
                 "不晚于卡的开始时间" + start.Format() + "，这张卡打不开门，未写卡");
    return false;
}

// The encoder call alone holds the door-lock lock, so a read or an erase never waits for a store.
bool WriteCard(const TCardIssue& issue, TDateTime start, int64_t& CardNo) {
    if (!OpensADoor(issue, start, true))
        return false;
    auto guard = LockDoorlockOperations();
    TBaseDoorlock* device = Doorlock;
    return device && device->IssueCard(issue.RegisterId, issue.BuildingCode, issue.FloorCode,
                                       issue.RoomCode, issue.GuestName, start, start,
                                       issue.CheckOut, issue.CheckOut, issue.IsCopy, CardNo);
}

// The start-time look-up, the room row and the stored records in one store transaction around
// the encoder call. The transaction serialises issues on the store, so two keys of one stay
// never get two start times or two room rows.
TIssueOutcome IssueWithStore(const TCardIssue& issue, const TSysOption& options,
                             TDoorlockRecordManager* store, int64_t& CardNo) {
    const std::string roomNo = issue.RoomNo();
    const auto asking = RecordStoreStall().Enter();
    if (!asking) {
        WriteLog("房间(" + issue.RoomCode + ")记录库未应答，未写卡");
        return {};
    }

    // The issue needs the store: the stay's start to read or keep, or the record to keep. A
    // store that does not answer now gets no card written.
    std::unique_ptr<TRecordTransaction> work;
    TDateTime start = issue.CheckIn;
    try {
        if (!store)
            throw TRecordStoreError(StoreNotOpenText);
        work = store->Begin(StoreWait);
        // Whatever the issue will write after the card must not have to wait then: a copy may
        // open the room's stay, a new check-in sets it.
        work->HoldForWrites(roomNo, {options.UseNativeDoorlockDb, options.SaveDoorlockRecord});
        // The store has answered once it has given the locks too: tables an import holds let
        // Begin through, and taking that for a store back would log it back and stalled again
        // for every issue that asks while the import runs.
        RecordStoreStall().Answered();
        if (options.UseNativeDoorlockDb) {
            const TDateTime stayStart =
                ShiftMinutes(TDateTime::Now(), -int64_t{options.DelayMinutes});
            if (!issue.IsCopy) {
                start = stayStart;
            } else if (const auto stored = work->GetLastCheckInTime(roomNo)) {
                start = *stored;
            } else {
                // A copy for a room we know nothing of opens its stay now, card or no card; not
                // for a card that could open no door, which is refused before the encoder.
                start = stayStart;
                if (OpensADoor(issue, start, false))
                    work->AddRoom(roomNo, start);
            }
        }
    } catch (const TRecordStoreError& error) {
        LogStoreFailure(error);
        WriteLog("房间(" + issue.RoomCode + ")记录库无法使用，未写卡");
        return {};
    }

    bool issued = false;
    try {
        issued = WriteCard(issue, start, CardNo);
    } catch (...) {
        // The request is abandoned; the stay a copy opened stays, as it would for a failed card.
        try {
            work->Commit();
        } catch (const TRecordStoreError& error) {
            LogStoreFailure(error);
        }
        throw;
    }

    TIssueOutcome outcome{issued, false, {}};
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
    } catch (const TRecordStoreError& error) {
        LogStoreFailure(error);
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
    if (!options.UseNativeDoorlockDb && !options.SaveDoorlockRecord)
        return WriteCard(issue, issue.CheckIn, CardNo);
    // The store lives from start-up until after the last request has ended.
    TDoorlockRecordManager* store = DoorlockRecordManager;
    const TIssueOutcome outcome = IssueWithStore(issue, options, store, CardNo);
    // What the issue stored is on disk before anyone hears of the card; concurrent issues share
    // the flush.
    if (outcome.Committed) {
        try {
            store->WaitDurable();
        } catch (const TRecordStoreError& error) {
            WriteLog(error.what());
            if (outcome.Issued)
                LogLostRecords(issue, options, outcome.Record);
        }
    }
    return outcome.Issued;
}
