#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A read-only reader of Jet 4 database files (the .mdb files of Access 2000-2003), enough to
// carry an old desk's tables over: the catalog's user tables, their columns, and their rows.
// Every length, offset and page number read from the file is checked against the file before
// use, page chains are followed at most once per page, and no allocation is sized by a value
// from the file beyond the file's own size, so a damaged or hostile file gives an error, never
// a crash or a hang. Not thread-safe: one owner reads a database at a time.

enum class JetColumnType {
    Boolean,   // Yes/No
    Byte,      // Number (Byte), 0..255
    Integer,   // Number (Integer), 16 bits
    Long,      // Number (Long Integer) and AutoNumber, 32 bits
    Currency,  // fixed point, four decimals
    Single,    // Number (Single)
    Double,    // Number (Double)
    DateTime,  // Date/Time
    Binary,    // Binary of up to 255 bytes
    Text,      // Text of up to 255 characters
    OleObject, // OLE Object / long binary
    Memo,      // Memo / long text
    Guid,      // Number (Replication ID)
    Decimal,   // Number (Decimal): up to 28 digits with a scale
    Unknown,   // a type this reader does not decode; its values read as binary
};

// The name Access shows for a type ("Text", "Long Integer", ...), for messages.
std::string_view JetColumnTypeName(JetColumnType type);

struct JetColumn {
    std::string name; // UTF-8
    JetColumnType type = JetColumnType::Unknown;
    int size = 0;      // bytes the type stores inline (Text: bytes, so two per character)
    int precision = 0; // Decimal only
    int scale = 0;     // Decimal only
    bool nullable = true;
    bool autoNumber = false;
};

struct JetTable {
    std::string name; // UTF-8, as the catalog spells it
    std::vector<JetColumn> columns;
    std::int64_t rowCount = 0; // as the table definition states it: for progress, not a bound
};

// A Date/Time value. Jet stores a local wall-clock time (no zone) as days since 1899-12-30 in
// a double; the fields hold it rounded to the nearest second, so a stored 14:34:59.9999 reads
// as 14:35:00. inRange is false for values outside years 1..9999 (then only raw is meaningful).
struct JetDateTime {
    double raw = 0;
    bool inRange = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string Text() const; // "YYYY-MM-DD HH:MM:SS", or the raw number when out of range
    friend bool operator==(const JetDateTime&, const JetDateTime&) = default;
};

// Currency: a signed count of ten-thousandths.
struct JetCurrency {
    std::int64_t tenThousandths = 0;
    std::string Text() const; // "-1234.5600": always four decimals, no exponent
    friend bool operator==(const JetCurrency&, const JetCurrency&) = default;
};

// Decimal: exact, as text ("-12.340" keeps the column's scale).
struct JetDecimal {
    std::string text;
    friend bool operator==(const JetDecimal&, const JetDecimal&) = default;
};

using JetBinary = std::vector<std::uint8_t>;

// One cell. Text, Memo and Guid ("{XXXXXXXX-XXXX-...}") come as UTF-8 std::string; Byte,
// Integer and Long as std::int64_t; Single and Double as double; Binary, OLE Object and
// Unknown as JetBinary.
using JetValue = std::variant<std::monostate, bool, std::int64_t, double, JetCurrency, JetDecimal,
                              JetDateTime, std::string, JetBinary>;

struct JetRow {
    std::int64_t ordinal = 0;     // 1-based, in storage order, live rows only: for messages
    std::vector<JetValue> values; // one per column of the table, in the table's column order
};

// The file starts like a Jet or ACE database of any version (page 0 names the engine). Used to
// recognise a database by its content; JetDatabase::Open then says whether it can be read.
bool HasJetHeader(const std::filesystem::path& path);

class JetDatabase {
public:
    // Opens a file read-only. Answers nullptr with a sentence in error when the file cannot be
    // read or is not a Jet 4 database: Jet 3 (Access 97 and older), Access 2007 and later, and
    // encrypted databases are refused with the reason.
    static std::unique_ptr<JetDatabase> Open(const std::filesystem::path& path, std::string& error);
    // The same for a database held in memory (tests and fuzzing).
    static std::unique_ptr<JetDatabase> OpenBytes(std::string bytes, std::string& error);

    ~JetDatabase();
    JetDatabase(const JetDatabase&) = delete;
    JetDatabase& operator=(const JetDatabase&) = delete;

    // The user tables (no system tables, no queries), in catalog order.
    const std::vector<JetTable>& Tables() const;
    // A user table by name, compared without regard to ASCII case as Access does; nullptr if
    // there is none.
    const JetTable* FindTable(std::string_view name) const;

    // Reads the live rows of one of Tables() in storage order and hands each to onRow, which
    // answers false to stop early. Answers false with the reason in error when the file is
    // damaged (rows already handed over stay valid); true when every row was read or onRow
    // stopped.
    bool ReadRows(const JetTable& table, const std::function<bool(const JetRow&)>& onRow,
                  std::string& error);

private:
    struct State;
    explicit JetDatabase(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
