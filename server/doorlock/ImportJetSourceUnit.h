#pragma once

#include "doorlock/ImportSourceUnit.h"

#include <memory>
#include <string>

class JetDatabase;

// An old desk's Client.mdb (Jet 4), through the reader of our own.
class TImportJetSource : public TImportSource {
public:
    // Throws TImportError when the file is not a Jet 4 database the reader can read, or when a
    // lock file (.ldb) beside it says that a program still has it open.
    explicit TImportJetSource(const std::string& path);
    ~TImportJetSource() override;

    std::string Kind() const override { return "Jet 4"; }
    int64_t RowCount(const std::string& table) override;
    void ReadRows(const std::string& table, const std::vector<std::string>& columns,
                  const std::function<void(int64_t row, const std::vector<TImportValue>& values)>&
                      onRow) override;

private:
    const std::string Path_;
    std::unique_ptr<JetDatabase> Db_;
};
