/*
 * Writes judged rows into the store's SQLite file within a single exclusive transaction, merging
 * them with what the file already holds. The constructor refuses a file another connection holds,
 * lets the store create the file and its tables, then takes an exclusive lock, opens the
 * transaction, and prepares inserts into two temp tables. AddRoom and AddRecord fill those temp
 * tables; Merge folds them into T_Room and T_IssueCardRecord and commits. Until Merge commits, the
 * destructor rolls everything back, and every SQLite failure becomes a TImportError through Fail.
 */
#include "ImportSqliteTargetUnit.h"

#include "doorlock/DoorlockRecordManagerUnit.h"
#include "doorlock/DoorlockSqliteStoreUnit.h"
#include "platform/PathTextUnit.h"

#include <sqlite3.h>

#include <filesystem>

namespace {

// Built once; Merge uses it for the select list, the grouping and the final insert, so the store
// columns are matched in this order.
const std::string RecordColumns =
    JoinRecordColumns([](const TRecordColumn& c) { return std::string(c.Name); });

std::string InUse(const std::string& path) {
    return path + " is open in a running Halvane server; stop it first (the service: systemctl stop"
                  " halvane; on Windows: net stop Halvane, or close the program's window), then run"
                  " the import again";
}

// Only the low byte is compared, so extended codes such as SQLITE_BUSY_SNAPSHOT also count as
// busy.
bool Busy(int rc) {
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

// Whether another connection has the file open: a server keeps a shared lock on it for as long
// as it runs, so an exclusive lock cannot be had.
bool HeldByAnother(const std::string& path) {
    // Only a busy or locked result means another holder; any other failure, such as the open
    // failing, returns false and leaves the error for the constructor's own steps.
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "pragma locking_mode=exclusive; begin exclusive; rollback", nullptr,
                          nullptr, nullptr);
    sqlite3_close_v2(db);
    return Busy(rc);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be bound.
void Bind(sqlite3_stmt* s, int index, const std::optional<std::string>& text) {
    if (text)
        sqlite3_bind_text(s, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(s, index);
}

// Times are stored as the text Format gives; Merge's max and < then compare that text.
void Bind(sqlite3_stmt* s, int index, const std::optional<TDateTime>& time) {
    Bind(s, index, time ? std::optional<std::string>(time->Format()) : std::nullopt);
}

void Bind(sqlite3_stmt* s, int index, const std::optional<int>& number) {
    if (number)
        sqlite3_bind_int(s, index, *number);
    else
        sqlite3_bind_null(s, index);
}

} // namespace

TImportSqliteTarget::TImportSqliteTarget(const std::string& path) : Path_(path) {
    if (std::filesystem::exists(Utf8Path(path)) && HeldByAnother(path))
        throw TImportError(InUse(path));
    {
        // The store makes the file and its tables as a server would.
        TDoorlockSqliteStore store(path);
        // The store's connection is closed at the end of this block, before this class opens its
        // own; a store failure is rethrown as TImportError naming the path.
        try {
            store.Open();
        } catch (const std::exception& error) {
            throw TImportError(path + ": " + error.what());
        }
    }
    if (sqlite3_open_v2(path.c_str(), &Db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        Fail();
    // Exclusive locking mode keeps the lock for the connection's life. If a server opened the file
    // after the check above, begin exclusive fails as busy and gets the same message.
    const int rc = sqlite3_exec(Db_,
                                "pragma locking_mode=exclusive; pragma synchronous=full;"
                                " begin exclusive",
                                nullptr, nullptr, nullptr);
    if (Busy(rc))
        throw TImportError(InUse(path));
    if (rc != SQLITE_OK)
        Fail();
    // From here on the destructor rolls back, so a failure anywhere before Merge's commit leaves
    // the file as it was.
    Open_ = true;
    // Temp tables vanish with the connection. import_record gets the store's record columns and
    // types in order, which the ten placeholders below must match.
    Exec("create temp table import_room(RoomNo TEXT, LastCheckInTime TEXT);"
         "create temp table import_record(" +
         JoinRecordColumns([](const TRecordColumn& c) {
             return std::string(c.Name).append(" ").append(c.SqliteType);
         }) +
         ")");
    if (sqlite3_prepare_v2(Db_, "insert into import_room values (?1, ?2)", -1, &InsertRoom_,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(Db_,
                           ("insert into import_record values "
                            "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"),
                           -1, &InsertRecord_, nullptr) != SQLITE_OK)
        Fail();
}

// Runs on every exit. The rollback happens only while Open_ shows the transaction uncommitted.
TImportSqliteTarget::~TImportSqliteTarget() {
    sqlite3_finalize(InsertRoom_);
    sqlite3_finalize(InsertRecord_);
    if (Open_)
        sqlite3_exec(Db_, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close_v2(Db_);
}

void TImportSqliteTarget::Fail() {
    throw TImportError(Path_ + ": " + (Db_ ? sqlite3_errmsg(Db_) : "cannot be opened"));
}

void TImportSqliteTarget::Exec(const std::string& sql) {
    if (sqlite3_exec(Db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail();
}

// Returns the first column of the first row; the statement is finalized before Fail can throw, and
// a query returning no row is a failure.
int64_t TImportSqliteTarget::Number(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(Db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        Fail();
    const int rc = sqlite3_step(s);
    const int64_t value = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW)
        Fail();
    return value;
}

void TImportSqliteTarget::AddRoom(const TImportRoom& room) {
    Bind(InsertRoom_, 1, std::optional<std::string>(room.RoomNo));
    Bind(InsertRoom_, 2, room.LastCheckInTime);
    // The statement is reset after each step so it can be reused; each call rebinds every
    // parameter.
    const int rc = sqlite3_step(InsertRoom_);
    sqlite3_reset(InsertRoom_);
    if (rc != SQLITE_DONE)
        Fail();
}

void TImportSqliteTarget::AddRecord(const TImportRecord& r) {
    sqlite3_stmt* s = InsertRecord_;
    Bind(s, 1, r.RegisterId);
    Bind(s, 2, std::optional<std::string>(r.CardNo));
    Bind(s, 3, std::optional<std::string>(r.RoomNo));
    Bind(s, 4, r.CardType);
    Bind(s, 5, r.LastCheckInTime);
    Bind(s, 6, r.CheckInTime);
    Bind(s, 7, r.CheckOutTime);
    // IsCopy is stored as 1 or 0, or NULL when absent.
    Bind(s, 8, r.IsCopy ? std::optional<int>(*r.IsCopy ? 1 : 0) : std::nullopt);
    Bind(s, 9, r.GuestName);
    Bind(s, 10, r.OpratingTime);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE)
        Fail();
}

// Rooms are grouped and counted first; `locked`, when given, runs once before any store table
// changes. All changes stay inside the transaction opened by the constructor.
TImportCounts TImportSqliteTarget::Merge(const std::function<void()>& locked) {
    TImportCounts counts;
    // Repeated room numbers collapse to one row with the latest time; max ignores NULLs, so a
    // group's time is NULL only when every row's is.
    Exec("create temp table import_room_group as select RoomNo,"
         " max(LastCheckInTime) LastCheckInTime, count(*) n from import_room group by RoomNo");
    counts.RoomsRepeated = Number("select count(*) from import_room_group where n > 1");
    const int64_t rooms = Number("select count(*) from import_room_group");
    // The file has been the import's alone since it began.
    if (locked)
        locked();
    // A room is updated only when the import has a time and the store has none or an earlier one;
    // an equal or later stored time is kept.
    Exec("update T_Room set LastCheckInTime = (select g.LastCheckInTime from import_room_group g"
         " where g.RoomNo = T_Room.RoomNo)"
         " where exists (select 1 from import_room_group g where g.RoomNo = T_Room.RoomNo"
         " and g.LastCheckInTime is not null"
         " and (T_Room.LastCheckInTime is null or T_Room.LastCheckInTime < g.LastCheckInTime))");
    // sqlite3_changes counts the rows changed by the last statement only, so it is read right
    // after each one.
    counts.RoomsUpdated = sqlite3_changes(Db_);
    Exec("insert into T_Room(RoomNo, LastCheckInTime) select RoomNo, LastCheckInTime"
         " from import_room_group g where not exists (select 1 from T_Room t"
         " where t.RoomNo = g.RoomNo)");
    counts.RoomsAdded = sqlite3_changes(Db_);
    // For example, 10 groups with 3 added and 2 updated give 5 kept.
    counts.RoomsKept = rooms - counts.RoomsAdded - counts.RoomsUpdated;
    // Group by treats NULLs as equal, as the comparison of two records must.
    Exec("create temp table import_count as select " + RecordColumns +
         ", sum(incoming) incoming, sum(1 - incoming) present from (select " + RecordColumns +
         ", 1 incoming from import_record union all select " + RecordColumns +
         ", 0 from T_IssueCardRecord) group by " + RecordColumns + " having sum(incoming) > 0");
    // import_count holds one row per distinct record, counting its copies in the import (incoming)
    // and the store (present). A record twice in the file and once in the store adds 1 and counts
    // 1 as present.
    counts.RecordsAdded = Number("select coalesce(sum(max(incoming - present, 0)), 0)"
                                 " from import_count");
    counts.RecordsPresent = Number("select coalesce(sum(min(incoming, present)), 0)"
                                   " from import_count");
    // The recursive n counts from 1 to the largest shortfall, and the join repeats each record
    // incoming − present times. Only the missing copies are inserted, ordered by OpratingTime,
    // then CheckInTime.
    Exec("with recursive n(i) as (select 1 union all select i + 1 from n where i <"
         " (select coalesce(max(incoming - present), 0) from import_count))"
         " insert into T_IssueCardRecord(" +
         RecordColumns + ") select " + RecordColumns +
         " from import_count, n where n.i <= incoming - present"
         " order by OpratingTime, CheckInTime");
    // If commit fails, Fail throws while Open_ is still true, so the destructor rolls back.
    Exec("commit");
    Open_ = false;
    return counts;
}
