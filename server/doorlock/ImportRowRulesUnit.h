#pragma once

#include "doorlock/ImportSourceUnit.h"
#include "shell/DateTimeUnit.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A row of T_Room as the store will hold it.
struct TImportRoom {
    std::string RoomNo;
    std::optional<TDateTime> LastCheckInTime;
};

// A row of T_IssueCardRecord as the store will hold it; NULL stays NULL, an empty time is NULL.
struct TImportRecord {
    std::optional<std::string> RegisterId;
    std::string CardNo;
    std::string RoomNo;
    std::optional<int> CardType;
    std::optional<TDateTime> LastCheckInTime;
    std::optional<TDateTime> CheckInTime;
    std::optional<TDateTime> CheckOutTime;
    std::optional<bool> IsCopy;
    std::optional<std::string> GuestName;
    std::optional<TDateTime> OpratingTime;
};

// The columns the import reads, in the order Room and Record take their values.
extern const std::vector<std::string> ImportRoomColumns;
extern const std::vector<std::string> ImportRecordColumns;

// What the store can hold, judged value by value over the types an old desk's file may use
// (room and card numbers as text or as any number, flags as Yes/No or numbers, names as text or
// memo). Each fault is reported as "table row N, column: 'value' reason" and the row refused;
// a value taken with a doubt (a card number already inexact in the file) is reported as a
// warning and taken.
class TImportRowRules {
public:
    using TReport = std::function<void(const std::string& line)>;
    TImportRowRules(TReport bad, TReport warning)
        : Bad_(std::move(bad)), Warning_(std::move(warning)) {}

    std::optional<TImportRoom> Room(int64_t row, const std::vector<TImportValue>& values);
    std::optional<TImportRecord> Record(int64_t row, const std::vector<TImportValue>& values);

private:
    struct TCell;
    std::optional<std::string> Text(const TCell& cell, bool number);
    std::optional<std::string> Key(const TCell& cell);
    std::optional<std::string> CardNo(const TCell& cell);
    bool Time(const TCell& cell, std::optional<TDateTime>& time);
    bool Integer(const TCell& cell, std::optional<int>& value);
    bool Flag(const TCell& cell, std::optional<bool>& value);
    void Fault(const TCell& cell, const std::string& reason);

    TReport Bad_;
    TReport Warning_;
    bool RowBad_ = false;
};
