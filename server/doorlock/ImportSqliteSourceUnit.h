#pragma once

#include "doorlock/ImportSourceUnit.h"

#include <string>

struct sqlite3;

// A Client.db as this program writes it, or as anyone may have made it: it is opened read-only
// with everything a file's schema could run switched off, only real tables are read (a view or
// a virtual table could compute rows without end), and no value longer than the import's limit
// is taken into memory: such a value is handed on unread, for the rules to name.
class TImportSqliteSource : public TImportSource {
public:
    // Throws TImportError when the file cannot be opened as an SQLite database.
    explicit TImportSqliteSource(const std::string& path);
    ~TImportSqliteSource() override;
    TImportSqliteSource(const TImportSqliteSource&) = delete;
    TImportSqliteSource& operator=(const TImportSqliteSource&) = delete;

    std::string Kind() const override { return "SQLite"; }
    int64_t RowCount(const std::string& table) override;
    void ReadRows(const std::string& table, const std::vector<std::string>& columns,
                  const std::function<void(int64_t row, const std::vector<TImportValue>& values)>&
                      onRow) override;

private:
    // The table as the schema names it; throws unless it is a real table.
    std::string RealTable(const std::string& table);
    // The value of one column of the 1-based row, or, past the read limit, a value of kind Unread
    // with its stored type.
    TImportValue ValueAt(const std::string& table, const std::string& column, int64_t row);

    const std::string Path_;
    sqlite3* Db_ = nullptr;
};
