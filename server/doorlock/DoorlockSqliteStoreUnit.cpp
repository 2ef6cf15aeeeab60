#include "DoorlockSqliteStoreUnit.h"

#include "platform/FileUnit.h"
#include "platform/PathTextUnit.h"
#include "shell/LogFileUnit.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Built by appending: GCC 12 warns falsely (-Wrestrict) where a literal is added to a string.
const std::string Schema =
    std::string("create table if not exists T_Room(RoomNo TEXT PRIMARY KEY, LastCheckInTime TEXT);"
                "create table if not exists T_IssueCardRecord(")
        .append(JoinRecordColumns([](const TRecordColumn& c) {
            return std::string(c.Name).append(" ").append(c.SqliteType);
        }))
        .append(");");

const std::string InsertRecord =
    std::string("insert into T_IssueCardRecord(")
        .append(JoinRecordColumns([](const TRecordColumn& c) { return std::string(c.Name); }))
        .append(") Values(")
        .append(JoinRecordColumns(
            [](const TRecordColumn& c) { return std::string(":").append(c.Name); }))
        .append(")");

void Check(sqlite3* db, int rc) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW)
        return;
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // The busy handler gave up at the deadline: another connection held the database.
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        throw TRecordStoreTimeout(message);
    throw TRecordStoreError(message);
}

// Room for this many frames of the log is allocated past its end, and at least half of it stays
// there: more than the pages one issue's commit writes (a room row and its key, a record, page
// splits, the header page).
constexpr int ReservedFrames = 16;
// A frame is a page and its 24-byte header; the log opens with a 32-byte header of its own.
constexpr uint64_t FrameHeader = 24;
constexpr uint64_t WalHeader = 32;

void BindText(sqlite3* db, sqlite3_stmt* s, const char* name, const std::string& value) {
    Check(db, sqlite3_bind_text(s, sqlite3_bind_parameter_index(s, name), value.data(),
                                static_cast<int>(value.size()), SQLITE_TRANSIENT));
}

// Local time text; the zero time is "no time" and is kept as NULL.
void BindTime(sqlite3* db, sqlite3_stmt* s, const char* name, TDateTime value) {
    const int index = sqlite3_bind_parameter_index(s, name);
    if (value.IsZero())
        Check(db, sqlite3_bind_null(s, index));
    else
        BindText(db, s, name, value.Format());
}

void BindInt(sqlite3* db, sqlite3_stmt* s, const char* name, int value) {
    Check(db, sqlite3_bind_int(s, sqlite3_bind_parameter_index(s, name), value));
}

// Leaves a reused statement ready for the next call whatever happened.
class TStatementUse {
public:
    explicit TStatementUse(sqlite3_stmt* s) : S_(s) {}
    ~TStatementUse() {
        sqlite3_reset(S_);
        sqlite3_clear_bindings(S_);
    }
    TStatementUse(const TStatementUse&) = delete;
    TStatementUse& operator=(const TStatementUse&) = delete;

private:
    sqlite3_stmt* S_;
};

} // namespace

class TDoorlockSqliteStore::TTransaction : public TRecordTransaction {
public:
    TTransaction(TDoorlockSqliteStore& store, std::unique_lock<TTimedLock> lock)
        : Store_(store), Lock_(std::move(lock)) {}
    ~TTransaction() override {
        if (Open_)
            sqlite3_exec(Store_.Connection_, "rollback", nullptr, nullptr, nullptr);
    }

    // The database's write lock, taken at Begin, is every lock the issue's writes need.
    void HoldForWrites(const std::string&, TIssueWrites) override {}

    std::optional<TDateTime> GetLastCheckInTime(const std::string& RoomNo) override {
        sqlite3* db = Store_.Connection_;
        sqlite3_stmt* s = Store_.Statement(
            Store_.SelectRoom_, "select LastCheckInTime from T_Room where RoomNo=:RoomNo");
        TStatementUse use(s);
        BindText(db, s, ":RoomNo", RoomNo);
        const int rc = sqlite3_step(s);
        Check(db, rc);
        if (rc != SQLITE_ROW || sqlite3_column_type(s, 0) == SQLITE_NULL)
            return std::nullopt;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        const std::string value = text ? text : "";
        if (value.empty())
            return std::nullopt;
        if (auto time = TDateTime::Parse(value))
            return *time;
        throw TRecordStoreError("'" + value + "' is not a valid date and time");
    }

    void SetLastCheckInTime(const std::string& RoomNo, TDateTime Time) override {
        sqlite3* db = Store_.Connection_;
        sqlite3_stmt* s =
            Store_.Statement(Store_.UpdateRoom_, "update T_Room set "
                                                 "LastCheckInTime=:LastCheckInTime where "
                                                 "RoomNo=:RoomNo");
        int changed = 0;
        {
            TStatementUse use(s);
            BindTime(db, s, ":LastCheckInTime", Time);
            BindText(db, s, ":RoomNo", RoomNo);
            Check(db, sqlite3_step(s));
            changed = sqlite3_changes(db);
        }
        if (changed == 0)
            AddRoom(RoomNo, Time);
    }

    void AddRoom(const std::string& RoomNo, TDateTime Time) override {
        sqlite3* db = Store_.Connection_;
        sqlite3_stmt* s = Store_.Statement(
            Store_.InsertRoom_,
            "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)");
        TStatementUse use(s);
        BindText(db, s, ":RoomNo", RoomNo);
        BindTime(db, s, ":LastCheckInTime", Time);
        Check(db, sqlite3_step(s));
        NoteNewRoom(RoomNo);
    }

    void AddIssueCardRecord(const TIssueCardRecord& r) override {
        sqlite3* db = Store_.Connection_;
        sqlite3_stmt* s = Store_.Statement(Store_.InsertRecord_, InsertRecord.c_str());
        TStatementUse use(s);
        BindText(db, s, ":RegisterId", r.RegisterId);
        BindText(db, s, ":CardNo", r.CardNo);
        BindText(db, s, ":RoomNo", r.RoomNo);
        BindInt(db, s, ":CardType", r.CardType);
        BindTime(db, s, ":LastCheckInTime", r.LastCheckInTime);
        BindTime(db, s, ":CheckInTime", r.CheckInTime);
        BindTime(db, s, ":CheckOutTime", r.CheckOutTime);
        BindInt(db, s, ":IsCopy", r.IsCopy ? 1 : 0);
        BindText(db, s, ":GuestName", r.GuestName);
        BindTime(db, s, ":OpratingTime", r.OpratingTime);
        Check(db, sqlite3_step(s));
    }

protected:
    void DoCommit() override {
        try {
            Store_.Exec("commit");
        } catch (const TRecordStoreError&) {
            // The room kept for it did not do: it is proved again before the next card.
            Store_.CommitFailed_ = true;
            Store_.ReserveHeld_ = false;
            throw;
        }
        Open_ = false;
        // The next issue finds out now whether the disk still has room for it.
        Store_.KeepReserve();
    }

private:
    TDoorlockSqliteStore& Store_;
    std::unique_lock<TTimedLock> Lock_;
    bool Open_ = true;
};

struct TDoorlockSqliteStore::TWalFile {
    TWalFile(TSyncedFile file, std::filesystem::path path)
        : File(std::move(file)), Path(std::move(path)) {}
    const TSyncedFile File;
    const std::filesystem::path Path;
};

TDoorlockSqliteStore::TDoorlockSqliteStore(std::string dbFileName)
    : DbFileName_(std::move(dbFileName)) {}

TDoorlockSqliteStore::~TDoorlockSqliteStore() {
    std::lock_guard held(Lock_);
    Close();
}

void TDoorlockSqliteStore::Close() {
    {
        std::lock_guard guard(WalLock_);
        Wal_.reset();
    }
    for (sqlite3_stmt** s : {&Probe_, &SelectRoom_, &UpdateRoom_, &InsertRoom_, &InsertRecord_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    if (Connection_)
        sqlite3_close_v2(Connection_);
    Connection_ = nullptr;
    ReserveHeld_ = false;
}

int TDoorlockSqliteStore::BusyHandler(void* store, int) {
    const auto left =
        static_cast<TDoorlockSqliteStore*>(store)->Deadline_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(5)));
    return 1;
}

void TDoorlockSqliteStore::Exec(const char* sql) {
    Check(Connection_, sqlite3_exec(Connection_, sql, nullptr, nullptr, nullptr));
}

void TDoorlockSqliteStore::Open() {
    std::lock_guard held(Lock_);
    Deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    try {
        OpenLocked();
    } catch (const std::exception& error) {
        LastOpenFailure_ = error.what();
        throw;
    }
}

void TDoorlockSqliteStore::OpenLocked() {
    Close();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        DbFileName_.c_str(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw std::runtime_error(message);
    }
    Connection_ = db;
    try {
        // Another program may hold the file for a moment; the wait is bounded by Deadline_.
        Check(db, sqlite3_busy_handler(db, &TDoorlockSqliteStore::BusyHandler, this));
        sqlite3_wal_hook(db, &TDoorlockSqliteStore::WalHook, this);
        WalFramesKnown_ = false;
        Exec("pragma journal_mode=WAL");
        Exec(Schema.c_str());
        // The write-ahead log SQLite writes, wherever that is: SQLite names it after the
        // database's path with links resolved, so a Client.db that is a link has its log beside
        // the real file. Syncing that file through a descriptor of our own is safe beside
        // SQLite's writes, which its own file object would not be. Its folder is synced once so
        // that the log's entry is durable too. Without it, every commit syncs by itself.
        const char* walName = sqlite3_filename_wal(sqlite3_db_filename(db, "main"));
        if (walName && *walName) {
            // SQLite's names are UTF-8.
            const std::filesystem::path walPath(
                std::u8string(reinterpret_cast<const char8_t*>(walName)));
            std::optional<TSyncedFile> file = TSyncedFile::Open(walPath);
            const std::filesystem::path folder = walPath.parent_path();
            if (file && !SyncFolder(folder.empty() ? std::filesystem::path(".") : folder) &&
                !file->SyncData()) {
                Exec("pragma synchronous=NORMAL");
                std::lock_guard guard(WalLock_);
                Wal_ = std::make_shared<const TWalFile>(std::move(*file), walPath);
            }
        }
        if (!Wal_)
            Exec("pragma synchronous=FULL");
        sqlite3_stmt* pageSize = nullptr;
        Check(db, sqlite3_prepare_v2(db, "pragma page_size", -1, &pageSize, nullptr));
        const int rc = sqlite3_step(pageSize);
        const uint64_t page = static_cast<uint64_t>(std::max(sqlite3_column_int(pageSize, 0), 512));
        sqlite3_finalize(pageSize);
        Check(db, rc);
        FrameBytes_ = page + FrameHeader;
        ReserveBytes_ = ReservedFrames * FrameBytes_;
        const std::optional<TFileIdentity> identity = FileIdentity(Utf8Path(DbFileName_));
        if (!identity)
            throw std::runtime_error("unable to open database file");
        Identity_ = *identity;
    } catch (const std::exception& error) {
        const std::string message = error.what();
        Close();
        throw std::runtime_error(message);
    }
    KeepReserve();
}

void TDoorlockSqliteStore::EnsureOpenLocked() {
    if (Connection_) {
        // A Client.db deleted or replaced under the open connection would swallow every later
        // record unseen: take the file that is there now.
        if (FileIdentity(Utf8Path(DbFileName_)) == Identity_)
            return;
        WriteLog("数据库文件已被删除或替换，重新打开：" + DbFileName_);
    }
    try {
        const bool reopening = !LastOpenFailure_.empty();
        OpenLocked();
        if (reopening)
            WriteLog("数据库已重新打开：" + DbFileName_);
        LastOpenFailure_.clear();
    } catch (const std::exception& error) {
        if (LastOpenFailure_ != error.what()) {
            LastOpenFailure_ = error.what();
            WriteLog(LastOpenFailure_);
        }
        throw TRecordStoreError(StoreNotOpenText);
    }
}

bool TDoorlockSqliteStore::KeepReserve() {
    std::shared_ptr<const TWalFile> wal;
    {
        std::lock_guard guard(WalLock_);
        wal = Wal_;
    }
    if (!wal)
        return true;
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(wal->Path, error);
    if (error) {
        ReserveHeld_ = false;
        return false;
    }
    // Where room is written, it is written inside an issue's transaction (Begin).
    if (!ReserveWorks_)
        return true;
    // Half the room is still more than one commit writes: the disk is asked again only then.
    if (ReserveHeld_ && size + ReserveBytes_ / 2 <= ReservedTo_)
        return true;
    // Allocated without moving the file's end, so SQLite sees the log it wrote and nothing more,
    // while its next frames land in room the disk already gave.
    switch (wal->File.ReserveBeyondEnd(ReserveBytes_)) {
    case TSyncedFile::TReserve::Reserved:
        ReservedTo_ = size + ReserveBytes_;
        ReserveHeld_ = true;
        return true;
    case TSyncedFile::TReserve::Unsupported:
        // This file system cannot set room aside (ext2, a network or Windows share): from now
        // on the room is proved by writing it, in each issue's transaction.
        ReserveWorks_ = false;
        return true;
    case TSyncedFile::TReserve::Failed:
        break;
    }
    ReserveHeld_ = false;
    return false;
}

bool TDoorlockSqliteStore::WriteReserve() {
    std::shared_ptr<const TWalFile> wal;
    {
        std::lock_guard guard(WalLock_);
        wal = Wal_;
    }
    if (!wal)
        return true;
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(wal->Path, error);
    if (error)
        return false;
    // Where SQLite's frames end: what its last commit reported, or the whole file before the
    // first commit of this connection. Another program's commits since then are not counted:
    // the room then is smaller than it looks, but never written over.
    const uint64_t used = WalFramesKnown_ ? WalHeader + WalFrames_ * FrameBytes_ : size;
    // Everything below the file's end has been written, by SQLite or here, so it is the
    // file's already: the next frames overwrite it without asking the disk for room.
    if (used + ReserveBytes_ / 2 <= size) {
        ReserveHeld_ = true;
        return true;
    }
    // Zeros past the end, flushed: a file system that lacks the room fails the write or the
    // flush now, before a card, not the commit after it. The caller holds the log's write lock,
    // so no other connection appends frames meanwhile; SQLite reads no frame in the zeros (a
    // frame of zeros names no page), and a log it restarts overwrites them. Written through a
    // stream of the standard library: the platform layer's file offers no plain write, and
    // SQLite's own handle is not ours to write with.
    const std::vector<char> zeros(static_cast<size_t>(used + ReserveBytes_ - size), '\0');
    bool written = false;
    {
        std::ofstream out(wal->Path, std::ios::binary | std::ios::app);
        written = out && out.write(zeros.data(), static_cast<std::streamsize>(zeros.size())) &&
                  out.flush();
    }
    ReserveHeld_ = written && !wal->File.SyncData();
    return ReserveHeld_;
}

int TDoorlockSqliteStore::WalHook(void* store, sqlite3* db, const char* name, int frames) {
    auto* self = static_cast<TDoorlockSqliteStore*>(store);
    self->WalFrames_ = static_cast<uint64_t>(std::max(frames, 0));
    self->WalFramesKnown_ = true;
    // The hook replaces SQLite's automatic checkpoint, which this does at SQLite's own default
    // of 1000 pages. A checkpoint that fails (a full disk) leaves the log as it was.
    if (frames >= 1000)
        sqlite3_wal_checkpoint(db, name);
    return SQLITE_OK;
}

void TDoorlockSqliteStore::ProveCommit() {
    Exec("begin immediate");
    try {
        sqlite3_stmt* version = nullptr;
        Check(Connection_,
              sqlite3_prepare_v2(Connection_, "pragma user_version", -1, &version, nullptr));
        const int rc = sqlite3_step(version);
        const int value = sqlite3_column_int(version, 0);
        sqlite3_finalize(version);
        Check(Connection_, rc);
        // Writing the value it has rewrites the database's header page: a real commit that
        // changes nothing.
        Exec(("pragma user_version=" + std::to_string(value)).c_str());
        Exec("commit");
    } catch (const TRecordStoreError&) {
        sqlite3_exec(Connection_, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
    CommitFailed_ = false;
}

void TDoorlockSqliteStore::CheckWritable() {
    if (CommitFailed_)
        ProveCommit();
    if (!ReserveHeld_ && !KeepReserve())
        throw TRecordStoreError(sqlite3_errstr(SQLITE_FULL));
}

bool TDoorlockSqliteStore::IsOpen() const {
    return Connection_ != nullptr;
}

sqlite3_stmt* TDoorlockSqliteStore::Statement(sqlite3_stmt*& slot, const char* sql) {
    if (!Connection_)
        throw TRecordStoreError(StoreNotOpenText);
    if (!slot)
        Check(Connection_, sqlite3_prepare_v2(Connection_, sql, -1, &slot, nullptr));
    return slot;
}

std::unique_ptr<TRecordTransaction> TDoorlockSqliteStore::Begin(std::chrono::milliseconds maxWait) {
    const auto deadline = std::chrono::steady_clock::now() + maxWait;
    std::unique_lock lock(Lock_, std::defer_lock);
    if (!lock.try_lock_until(deadline))
        throw TRecordStoreTimeout("上一次发卡的数据库操作 " +
                                  std::to_string(maxWait.count() / 1000) + " 秒内未结束");
    Deadline_ = deadline;
    EnsureOpenLocked();
    // A file SQLite could open for reading only would fail at the commit, after the card.
    if (sqlite3_db_readonly(Connection_, "main") == 1)
        throw TRecordStoreError("attempt to write a readonly database");
    CheckWritable();
    // Taking the write lock now means no statement of the issue waits for another writer
    // later, when a card may already be written. Exclusive is immediate in WAL mode; where the
    // file is in another journal mode, it also keeps out readers that the commit would wait
    // for.
    Exec("begin exclusive");
    auto transaction = std::make_unique<TTransaction>(*this, std::move(lock));
    // Where room for the commit cannot be set aside, it is written now, under the log's write
    // lock that the transaction holds.
    if (!ReserveWorks_ && !WriteReserve())
        throw TRecordStoreError(sqlite3_errstr(SQLITE_FULL));
    // Both tables are read once, so a store whose pages cannot be read fails here, before the
    // encoder is touched.
    sqlite3_stmt* probe = Statement(Probe_, "select exists(select 1 from T_Room),"
                                            " exists(select 1 from T_IssueCardRecord)");
    TStatementUse use(probe);
    Check(Connection_, sqlite3_step(probe));
    return transaction;
}

void TDoorlockSqliteStore::WaitDurable() {
    std::shared_ptr<const TWalFile> wal;
    {
        std::lock_guard guard(WalLock_);
        wal = Wal_;
    }
    if (!wal)
        return;
    // Outside the store's lock: the next issue's transaction goes on meanwhile, and issues that
    // committed while this flush ran are on disk when the next one returns.
    if (const std::error_code error = wal->File.SyncData())
        throw TRecordStoreError("Client.db: " + error.message());
}
