#pragma once

#include "doorlock/DatabaseUrlUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "doorlock/TimedLockUnit.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

class TPgSession;

// The record store in a PostgreSQL database that several stations share: t_room and
// t_issuecardrecord, created when missing. One connection per program; a transaction holds it
// from Begin to its end. Keys of one stay get one start across stations because every issue
// that reads or writes a room holds that room's lock in the database until it commits.
class TDoorlockPostgresStore : public TDoorlockRecordManager {
public:
    explicit TDoorlockPostgresStore(TDatabaseUrl url);
    ~TDoorlockPostgresStore() override;
    TDoorlockPostgresStore(const TDoorlockPostgresStore&) = delete;
    TDoorlockPostgresStore& operator=(const TDoorlockPostgresStore&) = delete;

    // Connects and creates the tables when missing. Throws std::runtime_error with libpq's or
    // the server's text; the store stays closed and Begin tries again.
    void Open();
    bool IsOpen();
    const TDatabaseUrl& Url() const { return Url_; }

    // A connection that was lost (a server restart, a dropped link) is made again here, so the
    // first issue after the server is back is served. The commit returns only once the
    // server's log holds it on disk (synchronous_commit on for the transaction, whatever the
    // server's default), so WaitDurable has nothing left to do.
    std::unique_ptr<TRecordTransaction> Begin(std::chrono::milliseconds maxWait) override;

private:
    class TTransaction;

    void ConnectLocked();
    void EnsureConnectedLocked();

    const TDatabaseUrl Url_;
    std::unique_ptr<TPgSession> Session_;
    // What was last logged of a failed connect, so that a server that stays away is logged once.
    std::string LastOpenFailure_;
    // The connection was lost after it had served: its return is logged.
    bool Lost_ = false;
    // Guards the connection; a transaction holds it from Begin to its end, and the next issue
    // waits for it no longer than its own store budget.
    TTimedLock Lock_;
};
