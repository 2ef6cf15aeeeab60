#pragma once

#include "doorlock/ImportTargetUnit.h"

#include <string>

struct sqlite3;
struct sqlite3_stmt;

// The local store, Client.db in the program folder, created when missing. The import holds the
// file alone from start to end: a server that has it open (it keeps it open while it runs) is
// found at once and the import refused; a server started meanwhile cannot open it.
class TImportSqliteTarget : public TImportTarget {
public:
    // Throws TImportError when a server holds the file or it cannot be opened.
    explicit TImportSqliteTarget(const std::string& path);
    ~TImportSqliteTarget() override;
    TImportSqliteTarget(const TImportSqliteTarget&) = delete;
    TImportSqliteTarget& operator=(const TImportSqliteTarget&) = delete;

    std::string Describe() const override { return Path_; }
    bool Shared() const override { return false; }
    void AddRoom(const TImportRoom& room) override;
    void AddRecord(const TImportRecord& record) override;
    TImportCounts Merge(const std::function<void()>& locked) override;

private:
    void Exec(const std::string& sql);
    int64_t Number(const std::string& sql);
    [[noreturn]] void Fail();

    const std::string Path_;
    sqlite3* Db_ = nullptr;
    sqlite3_stmt* InsertRoom_ = nullptr;
    sqlite3_stmt* InsertRecord_ = nullptr;
    bool Open_ = false;
};
