#pragma once

#include "doorlock/DoorlockRecordManagerUnit.h"
#include "doorlock/TimedLockUnit.h"
#include "platform/FileUnit.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// The record store in one SQLite file, Client.db in the program folder, in WAL mode. Commits do
// not wait for the disk; WaitDurable syncs the write-ahead log through a descriptor of its own
// on the log's file, outside every lock, so concurrent issues share the flush.
//
// A disk that fills up must not leave a card without its record: room for the next commits is
// kept allocated beyond the end of the log (set aside where the file system can, written as
// zeros past SQLite's last frame where it cannot), and a store that cannot keep that room, or
// whose last commit failed and that has not committed since, refuses Begin, so no card is
// written.
class TDoorlockSqliteStore : public TDoorlockRecordManager {
public:
    explicit TDoorlockSqliteStore(std::string dbFileName);
    ~TDoorlockSqliteStore() override;
    TDoorlockSqliteStore(const TDoorlockSqliteStore&) = delete;
    TDoorlockSqliteStore& operator=(const TDoorlockSqliteStore&) = delete;

    // Opens (creating when missing) the database and its two tables. Throws std::runtime_error
    // with the database's message text on failure; the store stays closed and Begin tries again.
    void Open();
    bool IsOpen() const;
    const std::string& DbFileName() const { return DbFileName_; }

    std::unique_ptr<TRecordTransaction> Begin(std::chrono::milliseconds maxWait) override;
    void WaitDurable() override;

private:
    class TTransaction;
    // The write-ahead log as this store syncs it; closed when the last flush using it is done.
    struct TWalFile;

    void OpenLocked();
    void Close();
    void EnsureOpenLocked();
    sqlite3_stmt* Statement(sqlite3_stmt*& slot, const char* sql);
    void Exec(const char* sql);
    static int BusyHandler(void* store, int count);
    // Allocates room for the next commits past the log's end; false when the disk has none.
    bool KeepReserve();
    // The same where the file system cannot set room aside: written past the log's end. Only
    // while holding the log's write lock (in a transaction), so that no other connection
    // appends frames there meanwhile.
    bool WriteReserve();
    // After each commit: the frames in the log, and the checkpoint SQLite would make itself.
    static int WalHook(void* store, sqlite3* db, const char* name, int frames);
    // A write that changes nothing, committed: what the store must manage after a failed commit
    // before another card is written.
    void ProveCommit();
    // Before a card: the store can keep what the issue will write.
    void CheckWritable();

    const std::string DbFileName_;
    sqlite3* Connection_ = nullptr;
    // The file the connection has open, to notice one deleted or replaced under it.
    TFileIdentity Identity_;
    // What was last logged of a failed open, so that a store that stays away is logged once.
    std::string LastOpenFailure_;
    // The present operation waits for a busy database until then.
    std::chrono::steady_clock::time_point Deadline_;
    // Prepared once, reused by every call.
    sqlite3_stmt* Probe_ = nullptr;
    sqlite3_stmt* SelectRoom_ = nullptr;
    sqlite3_stmt* UpdateRoom_ = nullptr;
    sqlite3_stmt* InsertRoom_ = nullptr;
    sqlite3_stmt* InsertRecord_ = nullptr;
    // A commit failed; no issue may go on until one has succeeded.
    bool CommitFailed_ = false;
    // Room for the next commits is allocated; the file system may not offer that at all.
    bool ReserveHeld_ = false;
    bool ReserveWorks_ = true;
    uint64_t ReserveBytes_ = 0;
    uint64_t FrameBytes_ = 0;
    // Frames in the log after this connection's last commit, once there has been one.
    uint64_t WalFrames_ = 0;
    bool WalFramesKnown_ = false;
    // The log's file is allocated up to here.
    uint64_t ReservedTo_ = 0;
    // Guards the connection, its statements and the state above; a transaction holds it from
    // Begin to its end, and the next issue waits for it no longer than its own store budget.
    TTimedLock Lock_;
    // The log's file, or null when commits sync by themselves. Guarded by WalLock_ alone, so
    // that a flush never waits for a transaction.
    std::shared_ptr<const TWalFile> Wal_;
    std::mutex WalLock_;
};
