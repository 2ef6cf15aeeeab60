#pragma once

#include "shell/DateTimeUnit.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The store did not answer, or one of its statements failed. The text is the database's own
// message, or "数据库未打开" for a store that could not be opened (whose reason the store has
// logged once).
class TRecordStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The store did not answer within the time it was given (a busy or locked database, a server
// that went silent, a lock another station held too long).
class TRecordStoreTimeout : public TRecordStoreError {
public:
    using TRecordStoreError::TRecordStoreError;
};

inline constexpr const char* StoreNotOpenText = "数据库未打开";

// The columns of T_IssueCardRecord in their stored order: the one place the table's shape is
// written. Each back end's schema and insert, the import and the lost-record log line take their
// names from here; PostgreSQL keeps them in lower case.
struct TRecordColumn {
    const char* Name;
    const char* SqliteType;
    const char* PostgresType;
};
inline constexpr TRecordColumn IssueCardRecordColumns[] = {
    {"RegisterId", "TEXT", "text"},
    {"CardNo", "TEXT", "text"},
    {"RoomNo", "TEXT", "text"},
    {"CardType", "INTEGER", "integer"},
    {"LastCheckInTime", "TEXT", "timestamp(0) without time zone"},
    {"CheckInTime", "TEXT", "timestamp(0) without time zone"},
    {"CheckOutTime", "TEXT", "timestamp(0) without time zone"},
    {"IsCopy", "INTEGER", "boolean"},
    {"GuestName", "TEXT", "text"},
    {"OpratingTime", "TEXT", "timestamp(0) without time zone"},
};

// Each column as `write` renders it, joined by ", ".
std::string JoinRecordColumns(const std::function<std::string(const TRecordColumn&)>& write);
// The column names in lower case, as PostgreSQL keeps them.
std::string LowerCaseName(const TRecordColumn& column);

// One row of T_IssueCardRecord.
struct TIssueCardRecord {
    std::string RegisterId;
    std::string CardNo;
    std::string RoomNo;
    int CardType = 1;
    TDateTime LastCheckInTime;
    TDateTime CheckInTime;
    TDateTime CheckOutTime;
    bool IsCopy = false;
    std::string GuestName;
    TDateTime OpratingTime;

    // Every field by its column name, for a log line from which the desk can enter it again.
    std::string Describe() const;
};

// What an issue will write once its card is out.
struct TIssueWrites {
    // The room's row (a new stay, or a copy that opens one).
    bool Room = false;
    // A row of T_IssueCardRecord.
    bool Record = false;
};

// The reads and writes of one issue. They reach the store together at Commit, or not at all
// when the transaction ends without it. Every operation throws TRecordStoreError on failure.
class TRecordTransaction {
public:
    virtual ~TRecordTransaction() = default;

    // Takes every lock the writes need, before the card is written, so that once the card is
    // out no write of the issue waits for anyone: a store another station or an import holds
    // refuses here, within the transaction's budget. A room another issue holds for longer is
    // a TRecordStoreError, not a timeout: the store still answers for every other room.
    virtual void HoldForWrites(const std::string& RoomNo, TIssueWrites writes) = 0;

    // The room's stored start of stay; nothing when the room has no row or no time.
    virtual std::optional<TDateTime> GetLastCheckInTime(const std::string& RoomNo) = 0;
    // Sets the room's start of stay, adding the room when it has no row.
    virtual void SetLastCheckInTime(const std::string& RoomNo, TDateTime Time) = 0;
    virtual void AddRoom(const std::string& RoomNo, TDateTime Time) = 0;
    virtual void AddIssueCardRecord(const TIssueCardRecord& Record) = 0;

    // Commits, then logs "新建房间" for each room added. Durable once the store's WaitDurable
    // has returned.
    void Commit();

protected:
    virtual void DoCommit() = 0;
    // Rooms are announced in the log only once they are really stored.
    void NoteNewRoom(const std::string& RoomNo) { NewRooms_.push_back(RoomNo); }

private:
    std::vector<std::string> NewRooms_;
};

// The card-issue record store: per room the start of the current stay (T_Room) and one row per
// issue attempt (T_IssueCardRecord). One issue at a time works on it, through one transaction,
// so issues are serialised on the store and not on the encoder.
class TDoorlockRecordManager {
public:
    virtual ~TDoorlockRecordManager() = default;

    // Starts the transaction of one issue once the store answers. The issue before it and a busy
    // store are waited for at most maxWait, a budget the transaction's statements share; a store
    // that could not be opened is tried again. A store that cannot promise to keep what the
    // transaction will write (a full disk) refuses here. Throws TRecordStoreTimeout when the
    // wait ran out, TRecordStoreError when the store refuses or fails.
    virtual std::unique_ptr<TRecordTransaction> Begin(std::chrono::milliseconds maxWait) = 0;

    // Returns once every committed transaction is on disk. A back end may let Commit return
    // before that, so that concurrent issues share one flush after their transactions instead
    // of queueing for one each inside them; callers answer only after this. Throws
    // TRecordStoreError when the flush fails.
    virtual void WaitDurable() {}
};

// The program-wide store; null until start-up creates it.
extern TDoorlockRecordManager* DoorlockRecordManager;
