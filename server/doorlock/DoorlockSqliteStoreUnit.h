#pragma once

#include "doorlock/DoorlockRecordManagerUnit.h"

#include <chrono>
#include <mutex>
#include <string>
#include <sys/types.h>

struct sqlite3;
struct sqlite3_stmt;

// The record store in one SQLite file, Client.db in the program folder, in WAL mode with a
// full sync at every commit.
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

private:
    class TTransaction;

    void OpenLocked();
    void Close();
    void EnsureOpenLocked();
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
    // Guards the connection and its statements; a transaction holds it from Begin to its end.
    std::mutex Lock_;
};
