#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The import cannot go on; the text says why, naming the file, table, row or column at fault.
class TImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The longest text the store takes in one column. Longer values are bad rows; a source
// refuses outright to take a value past ImportReadLimit into memory.
inline constexpr size_t ImportTextLimit = 4096;
inline constexpr int ImportReadLimit = 1 << 20;

// One value as the old file stores it, before the store's rules judge it.
struct TImportValue {
    enum class TKind {
        Null,
        Boolean, // Integer holds 0 or 1
        Integer,
        Real,
        Exact, // Text holds a decimal number exactly (Decimal, Currency)
        Time,  // Text holds "yyyy-mm-dd hh:nn:ss" when TimeInRange, else the stored number
        Text,  // Text holds the bytes as stored; a source of UTF-8 may hold anything here
        Binary,
        Unread, // longer than ImportReadLimit, so left in the file; TypeName says what it is
    };
    TKind Kind = TKind::Null;
    int64_t Integer = 0;
    double Real = 0;
    std::string Text;
    bool TimeInRange = true;
    // What the file calls the value's type ("BLOB", "OLE Object"), for messages.
    std::string TypeName;
};

// A file of an old desk, read one table at a time. Reading keeps one row in memory, however
// large the file.
class TImportSource {
public:
    virtual ~TImportSource() = default;

    // What kind of file it is, for the output ("SQLite", "Jet 4").
    virtual std::string Kind() const = 0;
    // The rows the table holds as far as the file says so cheaply, for progress; -1 when
    // unknown.
    virtual int64_t RowCount(const std::string& table) = 0;
    // Hands each row of `table` to onRow with its 1-based position in the file's order and the
    // values of `columns` in that order (names compared without regard to ASCII case). Throws
    // TImportError when the table or a column is missing or the file cannot be read.
    virtual void ReadRows(
        const std::string& table, const std::vector<std::string>& columns,
        const std::function<void(int64_t row, const std::vector<TImportValue>& values)>& onRow) = 0;
};
