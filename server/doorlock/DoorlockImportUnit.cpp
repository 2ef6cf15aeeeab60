#include "DoorlockImportUnit.h"
#include "platform/PathTextUnit.h"

#include "doorlock/DatabaseUrlUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "doorlock/PostgresSessionUnit.h"
#include "shell/DateTimeUnit.h"
#include "shell/LogFileUnit.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

using TField = std::optional<std::string>;
using TRow = std::vector<TField>;

const std::string RecordColumns = JoinRecordColumns(LowerCaseName);

class TImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Rows of a statement on the Client.db, each column as its text.
std::vector<TRow> ReadRows(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw TImportError(sqlite3_errmsg(db));
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> owner(statement, &sqlite3_finalize);
    std::vector<TRow> rows;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        TRow row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            row.push_back(text ? TField(text) : std::nullopt);
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        throw TImportError(sqlite3_errmsg(db));
    return rows;
}

std::string Where(const char* table, size_t row, const char* column, const std::string& value) {
    return std::string(table) + " row " + std::to_string(row + 1) + ": " + column + " '" + value +
           "'";
}

// A stored time in the form both stores keep; an empty one is no time.
void NormaliseTime(TField& field, const char* table, size_t row, const char* column) {
    if (!field)
        return;
    if (field->empty()) {
        field.reset();
        return;
    }
    const auto time = TDateTime::Parse(*field);
    if (!time)
        throw TImportError(Where(table, row, column, *field) + " is not a date and time");
    field = time->Format();
}

std::optional<long long> Integer(const std::string& text) {
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// COPY's text form: tab between fields, \N for NULL, backslash escapes. libpq sends the bytes
// but has no encoder for them.
void AppendCopyRow(std::string& out, const TRow& row) {
    for (size_t i = 0; i < row.size(); ++i) {
        if (i)
            out += '\t';
        if (!row[i]) {
            out += "\\N";
            continue;
        }
        for (const char c : *row[i]) {
            switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
            }
        }
    }
    out += '\n';
}

void CopyRows(TPgSession& session, const std::string& table, const std::vector<TRow>& rows) {
    PGconn* conn = session.Connection();
    PGresult* started = PQexec(conn, ("copy " + table + " from stdin").c_str());
    const bool copying = PQresultStatus(started) == PGRES_COPY_IN;
    const std::string why = started && *PQresultErrorMessage(started)
                                ? PQresultErrorMessage(started)
                                : session.ConnectionError();
    PQclear(started);
    if (!copying)
        throw TImportError(why);
    std::string chunk;
    auto send = [&] {
        if (!chunk.empty() &&
            PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size())) != 1)
            throw TImportError(session.ConnectionError());
        chunk.clear();
    };
    for (const TRow& row : rows) {
        AppendCopyRow(chunk, row);
        if (chunk.size() > 65536)
            send();
    }
    send();
    if (PQputCopyEnd(conn, nullptr) != 1)
        throw TImportError(session.ConnectionError());
    std::string error;
    while (PGresult* result = PQgetResult(conn)) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK && error.empty())
            error = PQresultErrorMessage(result);
        PQclear(result);
    }
    if (!error.empty())
        throw TImportError(error);
}

struct TCounts {
    long RoomsAdded = 0;
    long RoomsUpdated = 0;
    long RecordsAdded = 0;
    long RecordsPresent = 0;

    std::string Line() const {
        std::string line = "rooms added: ";
        line += std::to_string(RoomsAdded) + ", rooms updated: " + std::to_string(RoomsUpdated) +
                ", records added: " + std::to_string(RecordsAdded) +
                ", records already present: " + std::to_string(RecordsPresent);
        return line;
    }
};

TCounts Import(const std::string& path, const TDatabaseUrl& url) {
    if (!std::filesystem::is_regular_file(Utf8Path(path)))
        throw TImportError(path + " is no file");
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> source(raw, &sqlite3_close_v2);
    if (rc != SQLITE_OK)
        throw TImportError(path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    sqlite3_busy_timeout(raw, 5000);

    std::vector<TRow> rooms = ReadRows(raw, "select RoomNo, LastCheckInTime from T_Room");
    for (size_t i = 0; i < rooms.size(); ++i) {
        if (!rooms[i][0])
            throw TImportError(std::string("T_Room row ").append(std::to_string(i + 1)) +
                               ": RoomNo is empty");
        NormaliseTime(rooms[i][1], "T_Room", i, "LastCheckInTime");
    }
    std::vector<TRow> records = ReadRows(
        raw,
        std::string("select ")
            .append(JoinRecordColumns([](const TRecordColumn& c) { return std::string(c.Name); }))
            .append(" from T_IssueCardRecord order by rowid")
            .c_str());
    for (size_t i = 0; i < records.size(); ++i) {
        TRow& row = records[i];
        if (row[3] && !Integer(*row[3]))
            throw TImportError(Where("T_IssueCardRecord", i, "CardType", *row[3]) +
                               " is not an integer");
        if (row[7]) {
            const auto copy = Integer(*row[7]);
            if (!copy)
                throw TImportError(Where("T_IssueCardRecord", i, "IsCopy", *row[7]) +
                                   " is not 0 or 1");
            row[7] = *copy ? "true" : "false";
        }
        for (const auto& [index, column] :
             {std::pair{4, "LastCheckInTime"}, std::pair{5, "CheckInTime"},
              std::pair{6, "CheckOutTime"}, std::pair{9, "OpratingTime"}})
            NormaliseTime(row[static_cast<size_t>(index)], "T_IssueCardRecord", i, column);
    }
    source.reset();

    TPgSession session(url.ConnInfo);
    session.RemoveTimeouts();
    session.EnsureTables();
    TCounts counts;
    try {
        session.ExecScript(
            std::string("begin;"
                        " create temp table import_room(roomno text,"
                        " lastcheckintime timestamp(0) without time zone) on commit drop;"
                        " create temp table import_record on commit drop as select ") +
            RecordColumns + " from t_issuecardrecord limit 0");
        CopyRows(session, "import_room", rooms);
        CopyRows(session, std::string("import_record(") + RecordColumns + ")", records);
        // Stations keep serving; their writes wait the few moments until the counts and the
        // rows agree.
        session.ExecScript("lock table t_room, t_issuecardrecord in share row exclusive mode");
        counts.RoomsUpdated =
            session
                .Exec("update t_room t set lastcheckintime = i.lastcheckintime"
                      " from (select roomno, max(lastcheckintime) lastcheckintime"
                      " from import_room group by roomno) i"
                      " where t.roomno = i.roomno and i.lastcheckintime is not null"
                      " and (t.lastcheckintime is null or t.lastcheckintime < i.lastcheckintime)")
                .Affected();
        counts.RoomsAdded =
            session
                .Exec("insert into t_room(roomno, lastcheckintime)"
                      " select distinct on (roomno) roomno, lastcheckintime from import_room i"
                      " where not exists (select 1 from t_room t where t.roomno = i.roomno)"
                      " order by roomno, lastcheckintime desc nulls last")
                .Affected();
        // Group by treats NULLs as equal, as the comparison of two records must.
        session.Exec(std::string("create temp table import_count on commit drop as select ") +
                     RecordColumns +
                     ", sum(incoming) incoming, sum(1 - incoming) present from (select " +
                     RecordColumns + ", 1 incoming from import_record union all select " +
                     RecordColumns + ", 0 from t_issuecardrecord) u group by " + RecordColumns +
                     " having sum(incoming) > 0");
        const TPgResult sums =
            session.Exec("select coalesce(sum(greatest(incoming - present, 0)), 0),"
                         " coalesce(sum(least(incoming, present)), 0) from import_count");
        counts.RecordsAdded = std::stol(sums.Text(0, 0));
        counts.RecordsPresent = std::stol(sums.Text(0, 1));
        session.Exec(std::string("insert into t_issuecardrecord(") + RecordColumns + ") select " +
                     RecordColumns +
                     " from import_count, generate_series(1, incoming - present)"
                     " where incoming > present order by opratingtime, checkintime");
        if (session.ExecScript("commit").Command() != "COMMIT")
            throw TImportError("the transaction was rolled back");
    } catch (...) {
        session.RollbackQuietly();
        throw;
    }
    return counts;
}

} // namespace

int ImportClientDb(const std::string& clientDbPath, const std::string& databaseUrl,
                   std::ostream& out, std::ostream& err) {
    std::string failure;
    try {
        if (!IsDatabaseUrlSet(databaseUrl))
            throw TImportError("Option.ini [DoorlockOption] DatabaseUrl is empty: it must name "
                               "the PostgreSQL database to import into");
        const TDatabaseUrl url = ParseDatabaseUrl(databaseUrl);
        const TCounts counts = Import(clientDbPath, url);
        WriteLog("已将 " + clientDbPath + " 导入 PostgreSQL " + url.Display + "：" + counts.Line());
        out << counts.Line() << std::endl;
        return 0;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    while (!failure.empty() && (failure.back() == '\n' || failure.back() == ' '))
        failure.pop_back();
    WriteLog("导入 " + clientDbPath + " 失败：" + failure);
    err << "halvane: --import-db " << clientDbPath << ": " << failure << std::endl;
    return 1;
}
