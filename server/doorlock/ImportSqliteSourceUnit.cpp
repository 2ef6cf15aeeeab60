#include "ImportSqliteSourceUnit.h"

#include <sqlite3.h>

#include <cctype>
#include <memory>

namespace {

using TStatement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

std::string Quoted(const std::string& name) {
    std::string text = "\"";
    for (const char c : name)
        text += c == '"' ? std::string("\"\"") : std::string(1, c);
    return text + "\"";
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

TImportSqliteSource::TImportSqliteSource(const std::string& path) : Path_(path) {
    const int rc = sqlite3_open_v2(path.c_str(), &Db_, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        const std::string why = Db_ ? sqlite3_errmsg(Db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(Db_);
        Db_ = nullptr;
        throw TImportError(path + ": " + why);
    }
    // Nothing the file's schema holds may run: no view, trigger or function with side effects,
    // and no value beyond the limit is read into memory.
    sqlite3_db_config(Db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(Db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(Db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(Db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_limit(Db_, SQLITE_LIMIT_LENGTH, ImportReadLimit);
    sqlite3_busy_timeout(Db_, 5000);
}

TImportSqliteSource::~TImportSqliteSource() {
    sqlite3_close_v2(Db_);
}

std::string TImportSqliteSource::RealTable(const std::string& table) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(Db_,
                           "select name, type, coalesce(sql, '') from sqlite_schema"
                           " where name = ?1 collate nocase and type in ('table', 'view')",
                           -1, &raw, nullptr) != SQLITE_OK)
        throw TImportError(Path_ + ": " + sqlite3_errmsg(Db_));
    TStatement statement(raw, &sqlite3_finalize);
    sqlite3_bind_text(raw, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE)
            throw TImportError(Path_ + ": " + sqlite3_errmsg(Db_));
        throw TImportError(Path_ + " has no table " + table);
    }
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
    const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(raw, 2));
    if (type != "table")
        throw TImportError(Path_ + ": " + table + " is a view, not a table; only tables are read");
    if (StartsWithNoCase(sql, "create virtual"))
        throw TImportError(Path_ + ": " + table +
                           " is a virtual table, not a table; only tables are read");
    return name;
}

int64_t TImportSqliteSource::RowCount(const std::string& table) {
    sqlite3_stmt* raw = nullptr;
    const std::string sql = "select count(*) from " + Quoted(RealTable(table));
    if (sqlite3_prepare_v2(Db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        return -1;
    TStatement statement(raw, &sqlite3_finalize);
    return sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int64(raw, 0) : -1;
}

namespace {

// Values past the read limit stop a scan (SQLite will not read them); each costs a scan of the
// rows before it to resume after it, so a file full of them is refused after this many.
constexpr int MaxUnreadValues = 100;

void TakeValue(sqlite3_stmt* statement, int column, TImportValue& value) {
    value = TImportValue();
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        value.Kind = TImportValue::TKind::Integer;
        value.Integer = sqlite3_column_int64(statement, column);
        value.TypeName = "INTEGER";
        break;
    case SQLITE_FLOAT:
        value.Kind = TImportValue::TKind::Real;
        value.Real = sqlite3_column_double(statement, column);
        value.TypeName = "REAL";
        break;
    case SQLITE_TEXT: {
        // The length, not the first NUL, ends the text: a NUL inside is the rules' to judge,
        // never a place to cut.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        value.Kind = TImportValue::TKind::Text;
        value.Text.assign(text ? text : "",
                          text ? static_cast<size_t>(sqlite3_column_bytes(statement, column)) : 0);
        value.TypeName = "TEXT";
        break;
    }
    case SQLITE_BLOB:
        value.Kind = TImportValue::TKind::Binary;
        value.TypeName = "BLOB";
        break;
    default:
        break;
    }
}

bool TooBig(int rc) {
    return (rc & 0xff) == SQLITE_TOOBIG;
}

} // namespace

TImportValue TImportSqliteSource::ValueAt(const std::string& table, const std::string& column,
                                          int64_t row) {
    // One expression of the row; the rows before it are skipped without their values being read.
    const auto atRow = [&](const std::string& expression) {
        const std::string sql =
            "select " + expression + " from " + Quoted(table) + " limit 1 offset ?1";
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(Db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
            throw TImportError(Path_ + ": " + table + ": " + sqlite3_errmsg(Db_));
        sqlite3_bind_int64(raw, 1, row - 1);
        return TStatement(raw, &sqlite3_finalize);
    };
    TImportValue value;
    const TStatement read = atRow(Quoted(column));
    const int rc = sqlite3_step(read.get());
    if (rc == SQLITE_ROW) {
        TakeValue(read.get(), 0, value);
        return value;
    }
    if (!TooBig(rc))
        throw TImportError(Path_ + ": " + table + " row " + std::to_string(row) + ": " +
                           sqlite3_errmsg(Db_));
    // typeof() reads no value.
    const TStatement type = atRow("typeof(" + Quoted(column) + ")");
    value.Kind = TImportValue::TKind::Unread;
    value.TypeName = "value";
    if (sqlite3_step(type.get()) == SQLITE_ROW)
        if (const auto* name = sqlite3_column_text(type.get(), 0))
            value.TypeName = reinterpret_cast<const char*>(name);
    for (char& c : value.TypeName)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return value;
}

void TImportSqliteSource::ReadRows(
    const std::string& table, const std::vector<std::string>& columns,
    const std::function<void(int64_t row, const std::vector<TImportValue>& values)>& onRow) {
    const std::string name = RealTable(table);
    std::string sql = "select ";
    for (size_t i = 0; i < columns.size(); ++i)
        sql += (i ? ", " : "") + Quoted(columns[i]);
    // The same plan each time, so that the scan resumes in the same order after a row it could
    // not read whole; the rows skipped by the offset are not read.
    sql += " from " + Quoted(name) + " limit -1 offset ?1";
    std::vector<TImportValue> values(columns.size());
    int64_t row = 0;
    for (int unread = 0;;) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(Db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
            throw TImportError(Path_ + ": " + table + ": " + sqlite3_errmsg(Db_));
        TStatement statement(raw, &sqlite3_finalize);
        sqlite3_bind_int64(raw, 1, row);
        int rc;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            ++row;
            for (size_t i = 0; i < columns.size(); ++i)
                TakeValue(raw, static_cast<int>(i), values[i]);
            onRow(row, values);
        }
        if (rc == SQLITE_DONE)
            return;
        if (!TooBig(rc) || ++unread > MaxUnreadValues)
            throw TImportError(Path_ + ": " + table + " row " + std::to_string(row + 1) + ": " +
                               sqlite3_errmsg(Db_));
        // A value past the read limit: the row's values one by one, the long ones left unread
        // and so a bad row the rules name, and on after it.
        ++row;
        for (size_t i = 0; i < columns.size(); ++i)
            values[i] = ValueAt(name, columns[i], row);
        onRow(row, values);
    }
}
