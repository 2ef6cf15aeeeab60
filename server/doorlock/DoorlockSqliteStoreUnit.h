#pragma once

#include "doorlock/DoorlockRecordManagerUnit.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_file;

// The record store in one SQLite file, Client.db in the program folder, in WAL mode. Commits do
// not wait for the disk; WaitDurable syncs the write-ahead log through SQLite's own file object,
// outside every lock, so concurrent issues share the flush.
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

    void OpenLocked(std::unique_lock<std::mutex>& held);
    // Waits for flushes in progress: the log's file object goes with the connection.
    void Close(std::unique_lock<std::mutex>& held);
    void EnsureOpenLocked(std::unique_lock<std::mutex>& held);
    sqlite3_stmt* Statement(sqlite3_stmt*& slot, const char* sql);
    void Exec(const char* sql);
    static int BusyHandler(void* store, int count);

    const std::string DbFileName_;
    sqlite3* Connection_ = nullptr;
    // The file the connection has open, to notice one deleted or replaced under it.
    dev_t Device_ = 0;
    ino_t Inode_ = 0;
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
    // SQLite's own object for the write-ahead log it writes, or null when commits sync by
    // themselves. Kept open while Syncing_ flushes run outside Lock_.
    sqlite3_file* WalFile_ = nullptr;
    int Syncing_ = 0;
    std::condition_variable SyncsDone_;
    // Guards the connection and its statements; a transaction holds it from Begin to its end.
    std::mutex Lock_;
};
