#pragma once

#include "doorlock/DatabaseUrlUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
    // first issue after the server is back is served.
    std::unique_ptr<TRecordTransaction> Begin(std::chrono::milliseconds maxWait) override;
    // Commits return once the server has the transaction, before its log is on disk; this asks
    // the server, on a connection of its own and outside every lock, to flush its log up to now,
    // so that issues finishing together share one flush. Throws TRecordStoreError when the
    // server cannot confirm it.
    void WaitDurable() override;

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
    // Guards the connection; a transaction holds it from Begin to its end.
    std::mutex Lock_;

    // Transactions committed so far, and how many of them a flush has made durable.
    std::atomic<uint64_t> Committed_{0};
    uint64_t Flushed_ = 0;
    // One flush at a time; the others wait for it, or for the next one when it started too early
    // for them. FlushSession_ is used only by the one flushing.
    bool Flushing_ = false;
    std::unique_ptr<TPgSession> FlushSession_;
    std::mutex FlushLock_;
    std::condition_variable FlushDone_;
};
