#pragma once

#include "doorlock/DatabaseUrlUnit.h"
#include "doorlock/ImportTargetUnit.h"

#include <memory>
#include <string>

class TPgSession;

// The shared store on PostgreSQL. Rows are sent with COPY into temporary tables of the import's
// transaction and grouped there; the two tables are then locked against writes (desks' issues
// wait) for the merge alone.
class TImportPostgresTarget : public TImportTarget {
public:
    // Connects and opens the transaction; throws when the server cannot be reached.
    explicit TImportPostgresTarget(const TDatabaseUrl& url);
    ~TImportPostgresTarget() override;

    std::string Describe() const override { return "PostgreSQL " + Display_; }
    bool Shared() const override { return true; }
    void AddRoom(const TImportRoom& room) override;
    void AddRecord(const TImportRecord& record) override;
    TImportCounts Merge(const std::function<void()>& locked) override;

private:
    enum class TCopy { None, Rooms, Records };
    void StartCopy(TCopy table);
    void Send();
    void EndCopy();

    std::string Display_;
    std::unique_ptr<TPgSession> Session_;
    TCopy Copy_ = TCopy::None;
    std::string Chunk_;
    bool Committed_ = false;
};
