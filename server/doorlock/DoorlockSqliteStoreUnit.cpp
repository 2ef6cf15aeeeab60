#include "DoorlockSqliteStoreUnit.h"

#include "shell/LogFileUnit.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr const char* Schema =
    "create table if not exists T_Room(RoomNo TEXT PRIMARY KEY, LastCheckInTime TEXT);"
    "create table if not exists T_IssueCardRecord(RegisterId TEXT, CardNo TEXT, RoomNo TEXT,"
    " CardType INTEGER, LastCheckInTime TEXT, CheckInTime TEXT, CheckOutTime TEXT,"
    " IsCopy INTEGER, GuestName TEXT, OpratingTime TEXT);";

void Check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw TRecordStoreError(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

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
    TTransaction(TDoorlockSqliteStore& store, std::unique_lock<std::mutex> lock)
        : Store_(store), Lock_(std::move(lock)) {}
    ~TTransaction() override {
        if (Open_)
            sqlite3_exec(Store_.Connection_, "rollback", nullptr, nullptr, nullptr);
    }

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
        sqlite3_stmt* s = Store_.Statement(
            Store_.InsertRecord_,
            "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, "
            "LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime)\n"
            " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, :CheckInTime, "
            ":CheckOutTime, :IsCopy, :GuestName, :OpratingTime)");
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
        Store_.Exec("commit");
        Open_ = false;
    }

private:
    TDoorlockSqliteStore& Store_;
    std::unique_lock<std::mutex> Lock_;
    bool Open_ = true;
};

TDoorlockSqliteStore::TDoorlockSqliteStore(std::string dbFileName)
    : DbFileName_(std::move(dbFileName)) {}

TDoorlockSqliteStore::~TDoorlockSqliteStore() {
    std::unique_lock held(Lock_);
    Close(held);
}

void TDoorlockSqliteStore::Close(std::unique_lock<std::mutex>& held) {
    SyncsDone_.wait(held, [this] { return Syncing_ == 0; });
    WalFile_ = nullptr;
    for (sqlite3_stmt** s : {&Probe_, &SelectRoom_, &UpdateRoom_, &InsertRoom_, &InsertRecord_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    if (Connection_)
        sqlite3_close_v2(Connection_);
    Connection_ = nullptr;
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
    std::unique_lock held(Lock_);
    Deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    try {
        OpenLocked(held);
    } catch (const std::exception& error) {
        LastOpenFailure_ = error.what();
        throw;
    }
}

void TDoorlockSqliteStore::OpenLocked(std::unique_lock<std::mutex>& held) {
    Close(held);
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
        Exec("pragma journal_mode=WAL");
        Exec(Schema);
        // The write-ahead log as SQLite itself has it open, wherever that is (beside the real
        // file when Client.db is a link). Its first sync also makes the log's entry in the
        // folder durable. Without it, every commit syncs by itself.
        sqlite3_file* wal = nullptr;
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) == SQLITE_OK &&
            wal && wal->pMethods && wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL) == SQLITE_OK) {
            Exec("pragma synchronous=NORMAL");
            WalFile_ = wal;
        } else {
            Exec("pragma synchronous=FULL");
        }
        struct stat st {};
        if (::stat(DbFileName_.c_str(), &st) != 0)
            throw std::runtime_error("unable to open database file");
        Device_ = st.st_dev;
        Inode_ = st.st_ino;
    } catch (const std::exception& error) {
        const std::string message = error.what();
        Close(held);
        throw std::runtime_error(message);
    }
}

void TDoorlockSqliteStore::EnsureOpenLocked(std::unique_lock<std::mutex>& held) {
    if (Connection_) {
        // A Client.db deleted or replaced under the open connection would swallow every later
        // record unseen: take the file that is there now.
        struct stat st {};
        if (::stat(DbFileName_.c_str(), &st) == 0 && st.st_dev == Device_ && st.st_ino == Inode_)
            return;
        WriteLog("数据库文件已被删除或替换，重新打开：" + DbFileName_);
    }
    try {
        const bool reopening = !LastOpenFailure_.empty();
        OpenLocked(held);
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
    std::unique_lock lock(Lock_);
    Deadline_ = std::chrono::steady_clock::now() + maxWait;
    EnsureOpenLocked(lock);
    // A file SQLite could open for reading only would fail at the commit, after the card.
    if (sqlite3_db_readonly(Connection_, "main") == 1)
        throw TRecordStoreError("attempt to write a readonly database");
    // Taking the write lock now means no statement of the issue waits for another writer
    // later, when a card may already be written.
    Exec("begin immediate");
    auto transaction = std::make_unique<TTransaction>(*this, std::move(lock));
    // Both tables are read once, so a store whose pages cannot be read fails here, before the
    // encoder is touched.
    sqlite3_stmt* probe = Statement(Probe_, "select exists(select 1 from T_Room),"
                                            " exists(select 1 from T_IssueCardRecord)");
    TStatementUse use(probe);
    Check(Connection_, sqlite3_step(probe));
    return transaction;
}

void TDoorlockSqliteStore::WaitDurable() {
    sqlite3_file* wal = nullptr;
    {
        std::lock_guard guard(Lock_);
        if (!WalFile_)
            return;
        wal = WalFile_;
        ++Syncing_;
    }
    // Outside the lock: the next issue's transaction goes on meanwhile, and issues that
    // committed while this flush ran are on disk when the next one returns.
    const int rc = wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL);
    {
        std::lock_guard guard(Lock_);
        --Syncing_;
    }
    SyncsDone_.notify_all();
    if (rc != SQLITE_OK)
        throw TRecordStoreError(std::string("Client.db: ") + sqlite3_errstr(rc));
}
