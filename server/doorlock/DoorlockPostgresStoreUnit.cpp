#include "DoorlockPostgresStoreUnit.h"

#include "doorlock/PostgresSessionUnit.h"
#include "shell/LogFileUnit.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>

namespace {

constexpr const char* TimeColumn = "to_char(lastcheckintime, 'YYYY-MM-DD HH24:MI:SS')";

std::optional<std::string> TimeParam(TDateTime time) {
    if (time.IsZero())
        return std::nullopt;
    return time.Format();
}

} // namespace

class TDoorlockPostgresStore::TTransaction : public TRecordTransaction {
public:
    TTransaction(TPgSession& session, std::unique_lock<TTimedLock> lock,
                 std::chrono::steady_clock::time_point deadline, int64_t lockTimeoutMs)
        : Session_(session), Lock_(std::move(lock)), Deadline_(deadline),
          LockTimeoutMs_(lockTimeoutMs) {}
    ~TTransaction() override {
        if (Open_)
            Session_.RollbackQuietly();
    }

    void HoldForWrites(const std::string& RoomNo, TIssueWrites writes) override {
        // Write access to the tables first, then the room, in the order every issue takes
        // them: an import waiting for the tables and issues waiting for rooms never close a
        // circle. Row exclusive is what the inserts and updates take anyway; asking for it now
        // meets an import's share row exclusive lock before the card, not after it.
        std::string tables;
        if (writes.Room)
            tables = "t_room";
        if (writes.Record)
            tables.append(tables.empty() ? "" : ", ").append("t_issuecardrecord");
        if (!tables.empty()) {
            try {
                BoundLockWait();
                Exec("lock table " + tables + " in row exclusive mode", {});
            } catch (const TPgSilentError&) {
                throw;
            } catch (const TRecordStoreTimeout& error) {
                throw TRecordStoreTimeout(
                    std::string("记录表被另一程序锁定（例如正在导入），未能写入：")
                        .append(error.what()));
            }
        }
        if (!writes.Room)
            return;
        try {
            BoundLockWait();
            LockRoom(RoomNo);
            // The row's own lock, which the update after the card would otherwise wait for
            // when a program outside the stations holds it.
            BoundLockWait();
            Exec("select 1 from t_room where roomno = $1 for update", {RoomNo});
        } catch (const TPgSilentError&) {
            throw;
        } catch (const TRecordStoreTimeout& error) {
            // Another issue holds this room: the store answers for every other room.
            throw TRecordStoreError(std::string("房间")
                                        .append(RoomNo)
                                        .append("正由另一次发卡占用，未能取得：")
                                        .append(error.what()));
        }
    }

    std::optional<TDateTime> GetLastCheckInTime(const std::string& RoomNo) override {
        LockRoom(RoomNo);
        const TPgResult rows =
            Exec(std::string("select ") + TimeColumn + " from t_room where roomno = $1 for update",
                 {RoomNo});
        if (rows.Rows() == 0 || rows.IsNull(0, 0))
            return std::nullopt;
        const std::string value = rows.Text(0, 0);
        if (auto time = TDateTime::Parse(value))
            return *time;
        throw TRecordStoreError("'" + value + "' is not a valid date and time");
    }

    void SetLastCheckInTime(const std::string& RoomNo, TDateTime Time) override {
        LockRoom(RoomNo);
        // The statement's snapshot is taken before its insert, so "old" tells whether the room
        // had a row.
        const TPgResult existed =
            Exec("with old as (select 1 from t_room where roomno = $1),"
                 " upsert as (insert into t_room(roomno, lastcheckintime) values ($1, $2)"
                 " on conflict (roomno) do update set lastcheckintime = excluded.lastcheckintime)"
                 " select exists(select 1 from old)",
                 {RoomNo, TimeParam(Time)});
        if (existed.Rows() == 1 && existed.Text(0, 0) == "f")
            NoteNewRoom(RoomNo);
    }

    void AddRoom(const std::string& RoomNo, TDateTime Time) override {
        LockRoom(RoomNo);
        Exec("insert into t_room(roomno, lastcheckintime) values ($1, $2)",
             {RoomNo, TimeParam(Time)});
        NoteNewRoom(RoomNo);
    }

    void AddIssueCardRecord(const TIssueCardRecord& r) override {
        static const std::string insert = [] {
            int n = 0;
            return std::string("insert into t_issuecardrecord(")
                .append(JoinRecordColumns(LowerCaseName))
                .append(") values (")
                .append(JoinRecordColumns([&](const TRecordColumn&) {
                    return std::string("$").append(std::to_string(++n));
                }))
                .append(")");
        }();
        Exec(insert.c_str(),
             {r.RegisterId, r.CardNo, r.RoomNo, std::to_string(r.CardType),
              TimeParam(r.LastCheckInTime), TimeParam(r.CheckInTime), TimeParam(r.CheckOutTime),
              std::string(r.IsCopy ? "true" : "false"), r.GuestName, TimeParam(r.OpratingTime)});
    }

protected:
    void DoCommit() override {
        Open_ = false;
        const TPgResult done = Exec("commit", {});
        // A transaction that had a failed statement ends in a rollback, not in an error.
        if (done.Command() != "COMMIT")
            throw TRecordStoreError("事务已回滚，未能提交");
    }

private:
    TPgResult Exec(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
        return Session_.Exec(sql, params);
    }

    // Stations take a room's lock before they read or write its row and keep it until the
    // transaction ends, so a copy always reads the stay that the last issue on the room left,
    // even when that issue added the row. Unrelated rooms that share a hash only wait in turn.
    void LockRoom(const std::string& RoomNo) {
        if (LockedRooms_.contains(RoomNo))
            return;
        Exec("select pg_advisory_xact_lock(1212238934, hashtext($1))", {RoomNo});
        LockedRooms_.insert(RoomNo);
    }

    // Each lock wait is bounded by lock_timeout; what the waits before it used is taken off, so
    // that all of them together keep to the issue's budget. Only a wait that used a noticeable
    // part of it costs a round trip.
    void BoundLockWait() {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                              Deadline_ - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            throw TRecordStoreTimeout("发卡所需的锁在时限内未能全部取得");
        if (left + 50 >= LockTimeoutMs_)
            return;
        Session_.ExecScript("set local lock_timeout = " + std::to_string(left));
        LockTimeoutMs_ = left;
    }

    TPgSession& Session_;
    std::unique_lock<TTimedLock> Lock_;
    const std::chrono::steady_clock::time_point Deadline_;
    int64_t LockTimeoutMs_;
    std::set<std::string> LockedRooms_;
    bool Open_ = true;
};

TDoorlockPostgresStore::TDoorlockPostgresStore(TDatabaseUrl url) : Url_(std::move(url)) {}

TDoorlockPostgresStore::~TDoorlockPostgresStore() = default;

void TDoorlockPostgresStore::ConnectLocked() {
    Session_.reset();
    auto session = std::make_unique<TPgSession>(Url_.ConnInfo);
    session->EnsureTables();
    Session_ = std::move(session);
}

void TDoorlockPostgresStore::Open() {
    std::lock_guard guard(Lock_);
    try {
        ConnectLocked();
    } catch (const std::exception& error) {
        LastOpenFailure_ = error.what();
        throw std::runtime_error(error.what());
    }
}

bool TDoorlockPostgresStore::IsOpen() {
    std::lock_guard guard(Lock_);
    return Session_ && !Session_->IsBroken();
}

void TDoorlockPostgresStore::EnsureConnectedLocked() {
    if (Session_ && !Session_->IsBroken())
        return;
    if (Session_)
        Lost_ = true;
    try {
        ConnectLocked();
    } catch (const std::exception& error) {
        if (LastOpenFailure_ != error.what()) {
            LastOpenFailure_ = error.what();
            WriteLog(LastOpenFailure_);
        }
        throw TRecordStoreError(StoreNotOpenText);
    }
    if (Lost_ || !LastOpenFailure_.empty())
        WriteLog("数据库已重新连接：" + Url_.Display);
    Lost_ = false;
    LastOpenFailure_.clear();
}

std::unique_ptr<TRecordTransaction>
TDoorlockPostgresStore::Begin(std::chrono::milliseconds maxWait) {
    const auto deadline = std::chrono::steady_clock::now() + maxWait;
    std::unique_lock lock(Lock_, std::defer_lock);
    if (!lock.try_lock_until(deadline))
        throw TRecordStoreTimeout("上一次发卡的数据库操作 " +
                                  std::to_string(maxWait.count() / 1000) + " 秒内未结束");
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto lockWait = std::max<int64_t>(1, left.count());
    // Both tables are read once, so a database that lost them fails here, before the encoder
    // is touched. A wait for a room another station holds is bounded by what is left of
    // maxWait. The commit waits until the server's log holds it on disk, even where the
    // server's default does not (every commit before it is then on disk too).
    const std::string begin =
        std::string("begin; set local lock_timeout = ").append(std::to_string(lockWait)) +
        "; set local synchronous_commit = on;"
        " select 1 from t_room limit 0;"
        " select 1 from t_issuecardrecord limit 0";
    for (int attempt = 0;; ++attempt) {
        EnsureConnectedLocked();
        try {
            Session_->ExecScript(begin);
            break;
        } catch (const TPgSilentError&) {
            // Waited long enough: another connect and wait would leave the PMS without its
            // answer.
            throw;
        } catch (const TRecordStoreError&) {
            // Nothing of the issue has happened yet: a connection the server dropped since the
            // last issue is made again at once.
            if (attempt == 0 && Session_->IsBroken())
                continue;
            Session_->RollbackQuietly();
            throw;
        }
    }
    return std::make_unique<TTransaction>(*Session_, std::move(lock), deadline, lockWait);
}
