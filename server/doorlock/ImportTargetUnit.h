#pragma once

#include "doorlock/ImportRowRulesUnit.h"

#include <cstdint>
#include <functional>
#include <string>

// What a merge did to each table.
struct TImportCounts {
    // Rooms: new to the store; given the file's later start; left with the store's start (as
    // late or later, or the file had none); named more than once in the file (its latest start
    // taken).
    int64_t RoomsAdded = 0;
    int64_t RoomsUpdated = 0;
    int64_t RoomsKept = 0;
    int64_t RoomsRepeated = 0;
    // Records written, and those the store already held as often as the file does.
    int64_t RecordsAdded = 0;
    int64_t RecordsPresent = 0;
};

// The store an import writes to. Everything happens in one transaction: rows are set aside as
// they are read, grouped, and only then are the store's tables taken for the merge, so desks
// wait for the merge alone. Nothing reaches the store unless Merge returns.
class TImportTarget {
public:
    virtual ~TImportTarget() = default;

    // The store as the output names it.
    virtual std::string Describe() const = 0;
    // Whether desks may be serving from the store while the import runs (they wait for the
    // merge).
    virtual bool Shared() const = 0;
    virtual void AddRoom(const TImportRoom& room) = 0;
    virtual void AddRecord(const TImportRecord& record) = 0;
    // Groups what was added, takes the tables (then calls `locked`), merges rooms by RoomNo
    // (the later LastCheckInTime wins) and records as a multiset of all ten columns (a second
    // import of the same rows adds nothing, rows that really happened twice stay twice), and
    // commits.
    virtual TImportCounts Merge(const std::function<void()>& locked) = 0;
};
